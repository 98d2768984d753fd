/*
 * Loads branching conversations from XML and plays one at a time through a single manager. A
 * dialog holds named phrases, which refer to their replies by name; Start accepts it only if those
 * names resolve, and begins at Phrase_start. From there Update alternates between two states: a
 * phrase with its list of replies, then the chosen reply until its time runs out or it is skipped,
 * after which the first name in the reply's own list gives the next phrase. The manager's phrase
 * pointers lead into the current dialog, so they are valid only as long as it is.
 */
#include "Corvath/quillornDialogs.h"

#include <algorithm>

#include "App/Input.h"
#include "Hero/HeroScripts.h"
#include "Misc/ConfigNode.h"
#include "Misc/Conversions.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/TextTables.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "Sound/SoundObject.h"
#include "persons/Persons.h"

namespace {

constexpr const char* kAnswerBackground = "quillornDialogAnswerBackground";
constexpr const char* kPhraseBackground = "quillornDialogPhraseBackground";
constexpr const char* kBackgroundTexture = "Textures/Interface/dialogs/dialogsBackground.dds";
constexpr uint32_t kWhite = 0xFFFFFFFFu, kYellow = 0xFFFFFF00u;

// Sprites and elements are shared by name: existing ones are reused, so loading a dialog again
// makes no duplicates. The image is left hidden until ShowElements.
void MakeImage(const std::string& element, const std::string& sprite, const std::string& texture, int l, int t, int r,
               int b, float x0, float y0, float x1, float y1, bool onTop) {
  if (!SISpriteExists(sprite)) addScriptSprite(sprite, texture, l, t, r, b);
  if (!SIElementExists(element)) addStaticImage(element, sprite, "");
  siElementSetPosition(element, x0, y0, x1, y1);
  siElementSetBlendType(element, 1);
  if (onTop) siElementSetOnTop(element, true);
  siElementHide(element);
}

}  // namespace

DialogPhrase::DialogPhrase(int32_t t, const std::string& n, const std::string& textFile, uint32_t line,
                           const std::vector<std::string>& a, const std::string& sound)
    : type(t), name(n), text(loadUniTextFromFile(textFile, int32_t(line))), answers(a), soundFile(sound) {}

QuillornDialog::QuillornDialog(const std::string& file) : fileName(file) {
  std::unique_ptr<ConfigNode> root(LoadXmlConfig(file.c_str()));
  // A dialog without its file stays without phrases, so Validate fails for want of Phrase_start
  // and Start refuses it.
  if (!root) {
    LOG_MSG(2, "Not found dialog " + file);
    return;
  }
  // The settings have to be read before the phrases, since each phrase loads its text from
  // textFile as it is constructed.
  if (ConfigNode* s = root->GetChild("DialogSettings")) {
    auto text = [&](const char* name, std::string& field) {
      if (ConfigAttribute* a = s->GetAttribute(name)) field = a->value;
    };
    auto number = [&](const char* name, float& field) {
      if (ConfigAttribute* a = s->GetAttribute(name)) field = ToFloatDef(a->value, 0);
    };
    text("fileName", textFile);
    text("fontName", fontName);
    if (ConfigAttribute* a = s->GetAttribute("fontSize")) fontSize = int32_t(ToUIntDef(a->value, 8));
    text("phraseIcon", phraseIcon);
    text("answerIcon", answerIcon);
    float background = 0;
    number("showBackground", background);
    showBackgrounds = background != 0;
    number("phraseTop", layout.phraseTop);
    number("phraseLeft", layout.phraseLeft);
    number("phraseWidth", layout.phraseWidth);
    number("phraseHeight", layout.phraseHeight);
    number("answerTop", layout.answerTop);
    number("answerLeft", layout.answerLeft);
    number("answerWidth", layout.answerWidth);
    number("answerHeight", layout.answerHeight);
  }
  // A phrase element without a line number or a known type takes those of the
  // one before it; the first one's are line 1 and a phrase of the character.
  uint32_t line = 1;
  int32_t type = PHRASE_PHRASE;
  if (ConfigNode* list = root->GetChild("Phrases")) {
    for (ConfigNode* p : list->children) {
      std::string start, end, sound;
      // Each attribute whose name contains answerName adds one entry, in attribute order. The
      // order matters for a reply, which leads on to its first entry.
      std::vector<std::string> answers;
      for (ConfigAttribute* a : p->attributes) {
        if (a->name == "lineNumber")
          line = ToUIntDef(a->value, 1);
        else if (a->name == "PhraseType") {
          if (a->value == "Phrase") type = PHRASE_PHRASE;
          if (a->value == "Answer") type = PHRASE_ANSWER;
        } else if (a->name == "startCommand")
          start = a->value;
        else if (a->name == "soundFile")
          sound = a->value;
        else if (a->name == "endCommand")
          end = a->value;
        else if (a->name.find("answerName") != std::string::npos)
          answers.push_back(a->value);
      }
      // Built only after all attributes are read, so their order within the element does not
      // affect the line or type used.
      auto phrase = std::make_unique<DialogPhrase>(type, p->name, textFile, line, answers, sound);
      phrase->startCommand = start;
      phrase->endCommand = end;
      // Names are the keys: a later phrase with the same name replaces the earlier one.
      phrases[p->name] = std::move(phrase);
    }
  }
  root.reset();
  if (!answerIcon.empty())
    MakeImage(answerIcon, answerIcon + "sprite", answerIcon, 0, 0, 256, 256, 0.01328125f, 0.720703125f, 0.20859375f,
              0.9619140625f, true);
  if (!phraseIcon.empty())
    MakeImage(phraseIcon, phraseIcon + "sprite", phraseIcon, 0, 0, 256, 256, 0.79375f, 0.0341796875f, 0.9859375f,
              0.2734375f, true);
  if (showBackgrounds) {
    answerBackground = kAnswerBackground;
    phraseBackground = kPhraseBackground;
    MakeImage(answerBackground, "dialogAnswerBackGroundSprite", kBackgroundTexture, 0, 366, 1280, 686, 0, 0, 1, 0.3125f,
              false);
    MakeImage(phraseBackground, "dialogPhraseBackGroundSprite", kBackgroundTexture, 0, 0, 1280, 320, 0, 0.6875f, 1, 1,
              false);
  }
  LOG_MSG(2, "Start Validating dialog " + file);
  // The result is not used here, the call only logs; Start validates again and acts on it.
  Validate();
  LOG_MSG(2, "End Validating dialog " + file);
}

// Stops at the first reply name that has no phrase, so one run logs at most one problem.
bool QuillornDialog::Validate() const {
  for (const auto& [name, phrase] : phrases)
    for (const std::string& answer : phrase->answers)
      if (!phrases.count(answer)) {
        LOG_MSG(3, "Not found phrase with name " + answer);
        return false;
      }
  if (!phrases.count("Phrase_start")) {
    LOG_MSG(3, "The dialog " + fileName + " has no phrase Phrase_start");
    return false;
  }
  return true;
}

void QuillornDialog::ShowElements() {
  for (const std::string* e : {&answerIcon, &phraseIcon, &answerBackground, &phraseBackground})
    if (!e->empty()) siElementShow(*e);
}

void QuillornDialog::HideElements() {
  for (const std::string* e : {&answerIcon, &phraseIcon, &answerBackground, &phraseBackground})
    if (!e->empty()) siElementHide(*e);
}

// ---- the manager -----------------------------------------------------------------------------

QuillornDialogs& GetDialogManager() {
  static QuillornDialogs manager;
  return manager;
}

void QuillornDialogs::Start(std::unique_ptr<QuillornDialog> dialog) {
  if (!dialog || !dialog->Validate()) {
    LOG_MSG(3, "try start not valid dialog");
    return;
  }
  layout = dialog->layout;
  current = std::move(dialog);  // a dialog that ran is replaced without its end commands
  answerChosen = false;
  chosen = nullptr;
  timer = 0;
  // The images have to exist by now; the dialog's constructor made them hidden.
  current->ShowElements();
  font = addGameFont(current->fontName.c_str(), current->fontSize, 0, 0);
  if (font < 0) {
    LOG_MSG(3, "The dialog font [" + current->fontName + "] cannot be made; font 0 shows the dialog");
    font = 0;
  }
  heroscript::SetMainHeroDisableMove(true);
  // at() cannot throw here, because Validate has confirmed that Phrase_start exists. Its start
  // command is left to the first Update.
  phrase = current->phrases.at("Phrase_start").get();
}

void QuillornDialogs::End() {
  // Without a running dialog nothing is changed, so the hero's movement is not given back on
  // behalf of something else that blocked it.
  if (!current) return;
  current->HideElements();
  heroscript::SetMainHeroDisableMove(false);
  // The elements are hidden before this, as their names belong to the dialog. The pointers are
  // cleared after it, because the phrases they lead to are destroyed with it.
  current.reset();
  phrase = nullptr;
  chosen = nullptr;
  answerChosen = false;
}

// Enters the named phrase with no reply chosen; a name that is not found ends the dialog.
void QuillornDialogs::MoveTo(const std::string& name) {
  auto it = current->phrases.find(name);
  chosen = nullptr;
  answerChosen = false;
  if (it == current->phrases.end()) {
    End();
    return;
  }
  phrase = it->second.get();
}

bool QuillornDialogs::RunCommand(std::string& command) {
  if (command.empty()) return false;
  const std::string text = command;
  // Copied and cleared before it runs: Update asks for the same command on every frame, and the
  // empty string makes it run once. The copy also outlives the phrase if the script ends or
  // replaces the dialog.
  command.clear();
  CallService(g_App.script.runScriptChunk, text);
  return true;
}

void QuillornDialogs::QueuePhrase(const std::u16string& text, float x, float y, float right, float spacing,
                                  uint32_t colour) {
  ScripInterfaceManager* si = GetScriptInterface();
  if (!si || text.empty()) return;
  si->QueueWrappedText(uint8_t(font & 0xFF), x * ScreenWidth, y * ScreenHeight, text, colour, right * ScreenWidth,
                       spacing * ScreenHeight, 128);
}

void QuillornDialogs::PlayPhraseSound(const DialogPhrase& p) {
  // Without a sound the text stays for a fifth of a second per character, so 50 characters give 10
  // seconds.
  const float byLength = float(p.text.size()) / 5.0f;
  if (!GameConfig.soundOn) {
    duration = byLength;
    return;
  }
  // Update calls this on each frame; the same file as last time means that the sound was already
  // started, and the duration set then still holds.
  if (p.soundFile == lastSoundFile) return;
  const int index = p.soundFile.empty() ? -1 : CreateSoundObject(p.soundFile.c_str(), true);
  if (index >= 0 && size_t(index) < SoundObjectTable.size()) {
    SoundObject& o = *SoundObjectTable[size_t(index)];
    const Person* hero = GetPerson(MainHeroIndex);
    o.SetPosition(hero ? hero->position : Vec3(0, 0, 0), o.minDistance, 1000.0f, 1.0f);
    o.Play(0, true);
    // Two seconds are added to the length of the sound before a reply moves on by itself.
    duration = o.duration + 2.0f;
  } else {
    duration = byLength;
  }
  if (!lastSoundFile.empty()) StopSoundObject(lastSoundFile.c_str());
  lastSoundFile = p.soundFile;
}

void QuillornDialogs::Update(float dt) {
  if (!current || !phrase) return;
  DialogPhrase& p = *phrase;
  // A command may end the dialog or start another one: then this frame stops.
  QuillornDialog* const running = current.get();
  auto run = [&](std::string& command) {
    // After a false result the caller has to return at once, as its phrase references may point
    // into a destroyed dialog.
    RunCommand(command);
    return current.get() == running;
  };
  // Only a phrase of the character waits for a reply: any other ends the dialog.
  if (p.type != PHRASE_PHRASE) {
    LOG_MSG(3, "The dialog " + current->fileName + " stands at [" + p.name + "], which is no phrase; it ends");
    End();
    return;
  }
  QueuePhrase(p.text, layout.phraseLeft, layout.phraseTop, layout.phraseWidth, layout.phraseHeight, kWhite);
  // The phrase stays on the screen while the reply is shown, but its sound is not requested then;
  // the two files would otherwise replace each other on every frame.
  if (!answerChosen) PlayPhraseSound(p);
  if (!run(p.startCommand)) return;
  if (!answerChosen) {
    int32_t listed = 0;
    DialogPhrase* highlighted = nullptr;
    for (auto& [name, reply] : current->phrases) {
      // Replies are listed in the order of the phrases container, not in that of the phrase's own
      // answer list.
      if (std::find(p.answers.begin(), p.answers.end(), name) == p.answers.end()) continue;
      // selectedAnswer counts from 1 and listed from 0: with selectedAnswer 2, the second reply
      // drawn is the yellow one.
      const bool lit = listed == selectedAnswer - 1;
      if (lit) highlighted = reply.get();
      QueuePhrase(reply->text, layout.answerLeft, layout.answerTop + float(listed) * layout.answerSpacing,
                  layout.answerWidth, layout.answerHeight, lit ? kYellow : kWhite);
      ++listed;
    }
    chosen = highlighted;
    if (IsActionPressed(0)) --selectedAnswer;
    if (IsActionPressed(1)) ++selectedAnswer;
    // Keeps the selection within the list: with 3 replies, 4 goes back to 3. An empty list counts
    // as 1, so the selection never falls to 0.
    if (selectedAnswer <= 1)
      selectedAnswer = 1;
    else if (selectedAnswer > std::max(listed, 1))
      selectedAnswer = std::max(listed, 1);
    if (IsActionPressed(8)) {
      // The end command of the phrase runs on confirmation, before the reply is taken, and may
      // itself end the dialog.
      if (!run(p.endCommand)) return;
      if (p.HasNoAnswers()) {
        End();
        return;
      }
      // The reply confirmed is the one highlighted in this frame's list.
      if (chosen) {
        answerChosen = true;
        timer = 0;
      }
    }
    return;
  }
  // Not null here: answerChosen is set only when chosen is, and End and MoveTo clear the two
  // together.
  DialogPhrase& a = *chosen;
  if (!run(a.startCommand)) return;
  timer += dt;
  QueuePhrase(a.text, layout.answerLeft, layout.answerTop, layout.answerWidth, layout.answerHeight, kYellow);
  PlayPhraseSound(a);
  // The confirm action is ignored for the first 0.2 s, so that the press which chose the reply
  // does not also skip it.
  if (timer > duration || (IsActionPressed(8) && timer > 0.2f)) {
    timer = 0;
    answerChosen = false;
    if (!run(a.endCommand)) return;
    if (a.HasNoAnswers()) {
      End();
      return;
    }
    // A reply offers no choice of its own: only its first entry is followed, and that should name
    // a phrase of type PHRASE_PHRASE, since Update ends the dialog at any other.
    MoveTo(a.answers.front());
  }
}

void startDialog(const std::string& file) { GetDialogManager().Start(std::make_unique<QuillornDialog>(file)); }

bool isMainHeroInDialog() { return GetDialogManager().Running(); }
