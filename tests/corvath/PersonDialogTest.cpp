// The dialogs: the reply list in the order of the phrase names, the choice with
// the up, down and confirm actions, the commands, the voice's duration without
// sound, the refusals, and the hero standing still while a dialog runs; the
// text reader's line breaks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Corvath/quillornDialogs.h"
#include "Hero/HeroState.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/RenderDevice.h"
#include "Render/TextTables.h"
#include "ScriptInterface/SIManager.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/TestImages.h"

namespace {

using testimages::WriteTable;

// Three phrases of the character and two replies whose attributes name the
// later one by name first.
const char* const kDialog = R"xml(<?xml version="1.0"?>
<dialog>
  <DialogSettings fileName="talk.txt" fontName="no_font.ttf" fontSize="12" answerTop="0.5"/>
  <Phrases>
    <Phrase_start lineNumber="1" PhraseType="Phrase" startCommand="started = 1" answerName1="Reply_b" answerName2="Reply_a"/>
    <Reply_a lineNumber="2" PhraseType="Answer" endCommand="chose('a')" answerName="Phrase_a"/>
    <Reply_b lineNumber="3" PhraseType="Answer" endCommand="chose('b')" answerName="Phrase_b"/>
    <Phrase_a lineNumber="4" PhraseType="Phrase" endCommand="bye('a')"/>
    <Phrase_b lineNumber="5" PhraseType="Phrase"/>
  </Phrases>
</dialog>
)xml";

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogMgr(new LogMgr("dialog_log.html"));
    WriteTable("talk.txt", u"1 Who are you?\r\n2 Nobody.\r\n3 A friend\\nof yours.\r\n4 Go away.\r\n5 Welcome.\r\n");
    TestDir::Write("talk.xml", kDialog);
    g_Game.scriptInterface = &si_;
    heroState_ = std::make_unique<HeroStateAbilities>();
    g_HeroState = heroState_.get();
    savedSound_ = GameConfig.soundOn;
    GameConfig.soundOn = 0;
    ScreenWidth = 1000, ScreenHeight = 500;
    for (int a : {0, 1, 8}) savedKeys_.push_back(ActionKeyTable[a]), ActionKeyTable[a] = uint8_t(10 + a);
  }
  void TearDown() override {
    GetDialogManager().End();
    Press();
    for (int a : {0, 1, 8}) ActionKeyTable[a] = savedKeys_[size_t(a == 8 ? 2 : a)];
    GameConfig.soundOn = savedSound_;
    g_HeroState = nullptr;
    heroState_.reset();
    g_Game.scriptInterface = nullptr;
    delete SetLogMgr(nullptr);
  }
  // One frame with the given actions pressed.
  void Frame(std::initializer_list<int> actions = {}, float dt = 1 / 30.0f) {
    Press(actions);
    si_.queue.clear();
    GetDialogManager().Update(dt);
    Press();
  }
  static void Press(std::initializer_list<int> actions = {}) {
    for (int a : {0, 1, 8}) ActionPressed[a] = 0;
    for (int a : actions) ActionPressed[a] = 1;
  }
  std::vector<std::u16string> Queued() const {
    std::vector<std::u16string> texts;
    for (const QueuedText& q : si_.queue) texts.push_back(q.text);
    return texts;
  }
  uint32_t ColourOf(const std::u16string& text) const {
    for (const QueuedText& q : si_.queue)
      if (q.text == text) return q.colour;
    return 0;
  }
  static std::string Log() { return TestDir::Read("dialog_log.html"); }

  TestDir dir_;
  ScripInterfaceManager si_;
  std::unique_ptr<HeroStateAbilities> heroState_;
  int32_t savedSound_ = 0;
  std::vector<uint8_t> savedKeys_;
  std::vector<std::string> chunks_;
  ScopedService<decltype(g_App.script.runScriptChunk)> chunks{
      g_App.script.runScriptChunk, [this](const std::string& chunk) { chunks_.push_back(chunk); }};
};

TEST_F(DialogTest, RepliesInNameOrderChosenWithTheKeysAndCommandsRunOnce) {
  startDialog("talk.xml");
  ASSERT_TRUE(isMainHeroInDialog());
  EXPECT_EQ(g_HeroControl.movementDisabled, 1);
  EXPECT_EQ(g_HeroState->moveDisabled, 1);
  GetDialogManager().selectedAnswer = 1;
  Frame();
  // The character's phrase, then Reply_a before Reply_b although the
  // attributes name Reply_b first; the first one is highlighted.
  EXPECT_EQ(Queued(), (std::vector<std::u16string>{u"Who are you?", u"Nobody.", u"A friend\nof yours."}));
  EXPECT_EQ(ColourOf(u"Nobody."), 0xFFFFFF00u);
  EXPECT_EQ(ColourOf(u"A friend\nof yours."), 0xFFFFFFFFu);
  EXPECT_EQ(si_.queue[2].y, 0.5f * ScreenHeight + 0.1f * ScreenHeight);
  EXPECT_EQ(chunks_, (std::vector<std::string>{"started = 1"}));
  // Without sound the voice lasts characters / 5.
  EXPECT_FLOAT_EQ(GetDialogManager().duration, 12 / 5.0f);
  // Down, and the second reply is highlighted; down again stays on it.
  Frame({1});
  Frame({1});
  EXPECT_EQ(GetDialogManager().selectedAnswer, 2);
  Frame({8});
  EXPECT_TRUE(GetDialogManager().answerChosen);
  EXPECT_EQ(GetDialogManager().chosen->name, "Reply_b");
  Frame();
  EXPECT_EQ(Queued(), (std::vector<std::u16string>{u"Who are you?", u"A friend\nof yours."}));
  // Confirm again after 0.2 s: the reply's end command, then its next phrase.
  Frame({8}, 0.25f);
  EXPECT_EQ(chunks_, (std::vector<std::string>{"started = 1", "chose('b')"}));
  ASSERT_TRUE(isMainHeroInDialog());
  EXPECT_EQ(GetDialogManager().phrase->name, "Phrase_b");
  EXPECT_EQ(GetDialogManager().chosen, nullptr);
  // A phrase without replies: confirm ends the dialog and the hero moves again.
  Frame();
  Frame({8});
  EXPECT_FALSE(isMainHeroInDialog());
  EXPECT_EQ(g_HeroControl.movementDisabled, 0);
  EXPECT_EQ(g_HeroState->moveDisabled, 0);
  EXPECT_EQ(chunks_.size(), 2u);
  // The font did not load: font 0 shows the dialog.
  EXPECT_NE(Log().find("font 0 shows the dialog"), std::string::npos);
}

TEST_F(DialogTest, TheReplyMovesOnWhenItsVoiceIsOver) {
  startDialog("talk.xml");
  GetDialogManager().selectedAnswer = 1;
  Frame();
  Frame({8});
  ASSERT_EQ(GetDialogManager().chosen->name, "Reply_a");
  // "Nobody." has 7 characters: 1.4 s.
  for (int i = 0; i < 50; ++i) Frame();
  EXPECT_EQ(chunks_.back(), "chose('a')");
  EXPECT_EQ(GetDialogManager().phrase->name, "Phrase_a");
  Frame({8});
  EXPECT_EQ(chunks_.back(), "bye('a')");
  EXPECT_FALSE(isMainHeroInDialog());
}

TEST_F(DialogTest, RefusedDialogsDoNotStart) {
  struct Case {
    const char* file;
    std::string xml;
    const char* why;
  } cases[] = {
      {"missing_answer.xml",
       R"(<d><DialogSettings fileName="talk.txt"/><Phrases><Phrase_start lineNumber="1" PhraseType="Phrase" answerName="Nowhere"/></Phrases></d>)",
       "Not found phrase with name Nowhere"},
      {"no_start.xml",
       R"(<d><DialogSettings fileName="talk.txt"/><Phrases><Phrase_one lineNumber="1" PhraseType="Phrase"/></Phrases></d>)",
       "has no phrase Phrase_start"},
      {"absent.xml", "", "Not found dialog absent.xml"},
  };
  for (const Case& c : cases) {
    if (!c.xml.empty()) TestDir::Write(c.file, c.xml);
    startDialog(c.file);
    EXPECT_FALSE(isMainHeroInDialog()) << c.file;
    EXPECT_NE(Log().find(c.why), std::string::npos) << c.file;
  }
  EXPECT_NE(Log().find("try start not valid dialog"), std::string::npos);
  EXPECT_EQ(g_HeroControl.movementDisabled, 0);
  // A running dialog stays when another is refused.
  startDialog("talk.xml");
  startDialog("no_start.xml");
  EXPECT_TRUE(isMainHeroInDialog());
}

TEST_F(DialogTest, APhraseOfTheHeroAsTheCurrentOneEndsTheDialog) {
  TestDir::Write("answer_first.xml",
                 R"(<d><DialogSettings fileName="talk.txt"/><Phrases><Phrase_start lineNumber="2" PhraseType="Answer"/></Phrases></d>)");
  startDialog("answer_first.xml");
  ASSERT_TRUE(isMainHeroInDialog());
  Frame();
  EXPECT_FALSE(isMainHeroInDialog());
  EXPECT_EQ(g_HeroControl.movementDisabled, 0);
}

TEST_F(DialogTest, TextLinesWithBreaksAndMissingOnes) {
  EXPECT_EQ(loadUniTextFromFile("talk.txt", 3), u"A friend\nof yours.");
  EXPECT_EQ(loadUniTextFromFile("talk.txt", 9), u"");
  EXPECT_NE(Log().find("loadUniTextFromFile(...) file[talk.txt] or line [9] not found"), std::string::npos);
}

}  // namespace
