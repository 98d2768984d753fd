// The code lock and its lock-code game: digit counts, the panel's states and
// animation, entering a code through the keypad actions, the wrong key's
// damage and alarm, the spread of the random digits, and the lock's record.
#include <gtest/gtest.h>

#include <boost/archive/binary_oarchive.hpp>

#include <array>
#include <cstdio>
#include <sstream>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Corvath/Lock.h"
#include "Entity/Misc/AIObjDoor.h"
#include "Misc/Services.h"
#include "persons/NakModel.h"
#include "tests/ScopedServices.h"
#include "Hero/HeroState.h"
#include "Misc/GameConfig.h"
#include "Misc/SharedState.h"
#include "Platform/MsRand.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "Render/RenderDevice.h"
#include "tests/DeviceTestUtil.h"
#include "tests/entity/EntityFixture.h"
#include "tests/tex/TexFixture.h"

namespace {

using entitytest::EntityTest;
using entitytest::MakePerson;
using entitytest::RecordingBrain;

constexpr uint8_t kEnterKey = 0x9C;  // keypad Enter

// Stands in for the hero's handheld and keeps the last name given to SetAlarmLock, so a test can
// see which lock raised the alarm.
class FakeDevice : public HandheldDevice {
 public:
  void SetAlarmLock(const std::string& name) override { alarm = name; }
  std::string alarm;
};

// Sets up what a lock reaches through globals: a render device, the script interface, the hero
// with his handheld, and the key table. Tests drive the lock through Lock::Update, or its game
// alone through Frame, which leaves the lock's own state as it was.
class LockTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    // The lock's sprites need their textures and a device to load them.
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(256, 256, true, &d3d_, &dev_, &pp_));
    RenderDevice = dev_;
    for (const char* texture : {"textures/corvath/UnlockGame2.dds", "textures/corvath/titles.dds",
                                "TEXTURES/corvath/UnlockGame.dds"})
      TexFixture::WriteImage(texture, 0xFF3CA03Cu, 256, 256);
    manager_si = new ScripInterfaceManager();
    // The siElement calls in the tests and the locks' panels work on this manager, so it must be
    // in place before a lock is made.
    g_Game.scriptInterface = manager_si;
    soldier_ = Add(MakePerson("persons/s0.per", 10));
    hero_ = Add(MakePerson("persons/hero.per", 0));
    Make(hero_);
    auto hero = std::make_unique<Person>();
    hero->slotUsed = 1;
    // The danger event of a wrong key is checked against this position, x 100 and z 50.
    hero->position = Vec3(100, 0, 50);
    g_Persons.persons[0] = std::move(hero);
    g_Persons.count = 1;
    savedHero_ = MainHeroIndex;
    MainHeroIndex = 0;
    heroState_ = std::make_unique<HeroStateAbilities>();
    g_HeroState = heroState_.get();
    g_HeroState->handheld = &device_;
    savedKey_ = ActionKeyTable[80];
    ActionKeyTable[80] = kEnterKey;
    // Digit d is action 70 + d, bound here to key codes 0x47 to 0x50. The comma operator saves the
    // old binding before it is overwritten, so TearDown can restore it.
    for (int d = 0; d <= 9; ++d) saved_digits_[size_t(d)] = ActionKeyTable[70 + d], ActionKeyTable[70 + d] = uint8_t(0x47 + d);
    ClearKeys();
  }
  void TearDown() override {
    ClearKeys();
    ActionKeyTable[80] = savedKey_;
    for (int d = 0; d <= 9; ++d) ActionKeyTable[70 + d] = saved_digits_[size_t(d)];
    // The test's device is not the hero state's to delete.
    heroState_->handheld = nullptr;
    g_HeroState = nullptr;
    heroState_.reset();
    // Events still waiting are dropped before the persons and the script interface go away.
    CEventDispatcher::Get().DeleteAll();
    g_Persons.persons[0].reset();
    g_Persons.count = 0;
    MainHeroIndex = savedHero_;
    // The global is cleared before the delete so that it does not point at a freed manager.
    g_Game.scriptInterface = nullptr;
    delete manager_si;
    TexFixture::ClearTables();
    RenderDevice = nullptr;
    if (dev_) CloseTestDevice(d3d_, dev_);
    EntityTest::TearDown();
  }
  // Covers both ways a key reaches the lock: Enter is read as held from KeyboardState, the digits
  // as presses from ActionPressed at 70 to 79.
  static void ClearKeys() {
    KeyboardState[kEnterKey] = 0;
    for (int a = 70; a <= 79; ++a) ActionPressed[a] = 0;
  }
  // One frame with the given keypad digit pressed (-1: none).
  static bool Frame(UnlockGame& g, float dt, int digit = -1) {
    // Keys are cleared before and after the update, so a press lasts exactly one frame and one
    // left by an earlier step does not join it.
    ClearKeys();
    if (digit >= 0) ActionPressed[70 + digit] = 1;
    const bool done = g.Update(dt);
    ClearKeys();
    return done;
  }
  static void WriteSettings(const std::string& file, const std::string& attributes) {
    TestDir::Write(file, "<?xml version=\"1.0\"?>\n<lock " + attributes + "/>\n");
  }
  // Brings a lock from closed to its game's first playing frame.
  void OpenAndStart(Lock& lock) {
    lock.Show();
    // Half a second is the whole opening time, so one update takes the panel from closed to
    // waiting.
    lock.Update(0.5f);
    ASSERT_EQ(lock.GetState(), CodeLock::WAITING);
    KeyboardState[kEnterKey] = 0x80;
    // With no time passing, Enter alone makes the change to PLAYING, and the digit timers do not
    // move.
    lock.Update(0.0f);
    KeyboardState[kEnterKey] = 0;
    ASSERT_EQ(lock.GetState(), CodeLock::PLAYING);
    lock.Update(0.0f);  // starting: the cells show
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_EQ(lock.game->phase, UnlockGame::Playing);
  }
  // The panel's right edge measures how far it is open: it runs from 0 to 0.2 of the screen width.
  static float Right(const std::string& element) {
    float l, t, r, b;
    siElementGetPosition(element, l, t, r, b);
    return r;
  }

  ScripInterfaceManager* manager_si = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  D3DPRESENT_PARAMETERS pp_{};
  std::unique_ptr<HeroStateAbilities> heroState_;
  FakeDevice device_;
  int32_t soldier_ = -1, hero_ = -1, savedHero_ = -1;
  uint8_t savedKey_ = 0;
  std::array<uint8_t, 10> saved_digits_{};
};

TEST_F(LockTest, DigitCountsAndCodeDigits) {
  struct Case {
    const char* code;
    int32_t digits;
    // The code is read as a number, so leading zeros are lost: 0042 becomes 42 with two cells,
    // while 0 still has one. The last case is the largest 32-bit value and, like 1000000000, needs
    // ten cells, the most a code can have.
    std::vector<uint8_t> codeDigits;
  } cases[] = {{"0", 1, {0}},
               {"10", 2, {1, 0}},
               {"1000000000", 10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
               {"0042", 2, {4, 2}},
               {"4294967295", 10, {4, 2, 9, 4, 9, 6, 7, 2, 9, 5}}};
  for (const Case& c : cases) {
    WriteSettings("lock.xml", std::string("code=\"") + c.code + "\" time_to_show_digit=\"0.2\" time_to_show_right_digit=\"1\"");
    UnlockGame g("lock.xml");
    EXPECT_EQ(g.digitCount, c.digits) << c.code;
    EXPECT_EQ(g.codeDigits, c.codeDigits) << c.code;
    EXPECT_EQ(g.cellNames.size(), size_t(c.digits));
    EXPECT_EQ(g.phase, UnlockGame::Idle);
  }
  // Cells are numbered from 1 in the element names, so a ten-digit code must have made the one
  // ending in 10.
  EXPECT_TRUE(SIElementExists("UnlockGameDigitCounter10"));
  EXPECT_TRUE(SIElementExists("UnlockGameDigitBacground10"));
  // A missing file and a partial one: code 0 and the default times, logged.
  UnlockGame missing("no_such_lock.xml");
  EXPECT_EQ(missing.digitCount, 1);
  EXPECT_FLOAT_EQ(missing.showDigitTime, 0.1f);
  EXPECT_FLOAT_EQ(missing.showRightDigitTime, 0.7f);
  WriteSettings("partial.xml", "code=\"77\"");
  UnlockGame partial("partial.xml");
  EXPECT_EQ(partial.digitCount, 2);
  EXPECT_FLOAT_EQ(partial.showRightDigitTime, 0.7f);
  // A settings path out of the game folder is not read.
  UnlockGame outside("../lock.xml");
  // A file that is merely missing gives code 0 as well; the log line about leaving the game folder
  // is what tells the refusal apart.
  EXPECT_EQ(outside.code, 0u);
  const std::string log = entitytest::LogText();
  EXPECT_NE(log.find("[no_such_lock.xml] cannot be loaded"), std::string::npos);
  EXPECT_NE(log.find("[partial.xml] leaves values out"), std::string::npos);
  EXPECT_NE(log.find("[../lock.xml] leaves the game folder"), std::string::npos);
}

TEST_F(LockTest, PanelOpensWaitsAndCodeZeroEntersOnTheFirstPlayingFrame) {
  // The arguments are the two display times and the code. Code 0 has a single cell, so one right
  // key opens the lock.
  Lock lock(0.1f, 0.7f, 0);
  EXPECT_EQ(lock.GetState(), CodeLock::CLOSED);
  EXPECT_FALSE(lock.Update(0.1f));
  EXPECT_EQ(g_HeroState->corvathBlocked, 0);
  // Nor does it clear the block another screen set for the frame.
  g_HeroState->corvathBlocked = 1;
  EXPECT_FALSE(lock.Update(0.1f));
  EXPECT_EQ(g_HeroState->corvathBlocked, 1);
  g_HeroState->corvathBlocked = 0;
  lock.Show();
  EXPECT_EQ(g_HeroState->corvathBlocked, 1);
  lock.Update(0.25f);
  EXPECT_EQ(lock.GetState(), CodeLock::OPENING);
  // Half of the 0.5 s has passed, so the edge stands at half of 0.2.
  EXPECT_NEAR(Right("LockGameBackground"), 0.1f, 1e-6);
  lock.Update(0.25f);
  EXPECT_EQ(lock.GetState(), CodeLock::WAITING);
  EXPECT_EQ(siElementIsVisible("LockGameTitle"), 1);
  // Action 80 held starts the game; the panel goes.
  KeyboardState[kEnterKey] = 0x80;
  // Enter is held for this one update only. The cells appear with the next update, not with the
  // one that leaves WAITING.
  lock.Update(0.03f);
  KeyboardState[kEnterKey] = 0;
  EXPECT_EQ(lock.GetState(), CodeLock::PLAYING);
  EXPECT_EQ(siElementIsVisible("LockGameBackground"), 0);
  lock.Update(0.03f);
  EXPECT_EQ(siElementIsVisible("UnlockGameDigitBacground1"), 1);
  // The first cell shows 0, the code's digit: keypad 0 enters it at once.
  ActionPressed[70] = 1;
  // The update that takes the last digit still returns false although the lock is already
  // UNLOCKED; the next one returns true.
  EXPECT_FALSE(lock.Update(0.03f));
  ClearKeys();
  EXPECT_EQ(lock.GetState(), CodeLock::UNLOCKED);
  EXPECT_FALSE(lock.IsLocked());
  // Cleared by hand to show that an unlocked lock sets the block again in its own update.
  g_HeroState->corvathBlocked = 0;
  EXPECT_TRUE(lock.Update(0.03f));
  EXPECT_EQ(g_HeroState->corvathBlocked, 1);
  // UNLOCKED is final for the panel: neither Hide nor Show moves the lock out of it.
  lock.Hide();
  lock.Show();
  EXPECT_EQ(lock.GetState(), CodeLock::UNLOCKED);
}

TEST_F(LockTest, HideWhileOpeningMirrorsTheSizeAndShowWaitsForTheClose) {
  Lock lock(0.1f, 0.7f, 12);
  lock.Show();
  lock.Update(0.2f);  // 40 % open
  EXPECT_NEAR(Right("LockGameBackground"), 0.08f, 1e-6);
  lock.Hide();
  EXPECT_EQ(lock.GetState(), CodeLock::CLOSING);
  lock.Update(0.0f);  // the elapsed time carries over: 40 % closed
  // Closing takes over the 0.2 s already elapsed instead of turning it round: 40 % closed leaves
  // 60 % of 0.2, which is 0.12, so the panel jumps wider than the 0.08 it had.
  EXPECT_NEAR(Right("LockGameBackground"), 0.12f, 1e-6);
  // Show is ignored while the panel closes. The 0.2 s carried over and the 0.3 s below make up the
  // full 0.5 s, and the lock ends CLOSED rather than opening again.
  lock.Show();
  EXPECT_EQ(lock.GetState(), CodeLock::CLOSING);
  lock.Update(0.3f);
  EXPECT_EQ(lock.GetState(), CodeLock::CLOSED);
  EXPECT_EQ(siElementIsVisible("LockGameBackground"), 0);
}

TEST_F(LockTest, AStoppedGameResumesWhereItStopped) {
  Lock lock(0.1f, 0.7f, 30);
  OpenAndStart(lock);
  // The cells show random digits, so the test puts the code's digit on display itself. A key is
  // right when it matches the code's digit while the cell shows it; here that is the 3 of code 30.
  lock.game->shownDigits[0] = 3;
  ActionPressed[73] = 1;
  lock.Update(0.03f);
  ClearKeys();
  ASSERT_EQ(lock.game->position, 2);
  lock.Hide();
  // Hiding a game in play closes over the same 0.5 s and takes the cells off the screen, but the
  // position is kept for the next start.
  lock.Update(0.5f);
  EXPECT_EQ(lock.GetState(), CodeLock::CLOSED);
  EXPECT_EQ(siElementIsVisible("UnlockGameDigitCounter1"), 0);
  OpenAndStart(lock);
  EXPECT_EQ(lock.game->position, 2);
}

TEST_F(LockTest, AWrongKeyHurtsAlarmsAndStartsOver) {
  WriteSettings("demo_lock.xml",
                "code=\"305\" time_to_show_digit=\"0.2\" time_to_show_right_digit=\"1.0\" damage=\"10\" sound_radius=\"500\"");
  auto* playerBrain = Brain(hero_);
  auto* soldierBrain = Brain(soldier_);
  std::vector<DamageDesc> damage;
  std::vector<PointRadius> danger;
  // Both handlers only collect what arrives. The player's brain should get the damage and the
  // soldier's the danger, so each filters for its own event type.
  playerBrain->onEvent = [&](CEvent* e) {
    if (e->type == EVENT_DAMAGE) damage.push_back(static_cast<CDamageEvent*>(e)->desc);
  };
  soldierBrain->onEvent = [&](CEvent* e) {
    if (e->type == EVENT_DANGEROUS) danger.push_back(static_cast<CDangerousEvent*>(e)->desc);
  };
  Lock lock("demo_lock.xml");
  OpenAndStart(lock);
  UnlockGame& g = *lock.game;
  // 3 entered; then 0 pressed while the second cell shows a digit that is not 0.
  g.shownDigits[0] = 3;
  // Frame updates the game without the lock, which is enough for the position and the alarm; the
  // lock's state is looked at further down.
  ASSERT_FALSE(Frame(g, 0.01f, 3));
  ASSERT_EQ(g.position, 2);
  g.shownDigits[1] = 7;
  ASSERT_FALSE(Frame(g, 0.05f, 7));  // the digit shown, not the code's: wrong
  // A wrong key sends the player back to the first cell and restarts the timer, but the digits on
  // display stay as they were and the cells stay visible.
  EXPECT_EQ(g.position, 1);
  EXPECT_FLOAT_EQ(g.timer, 0);
  EXPECT_EQ(g.shownDigits[1], 7);
  EXPECT_EQ(siElementIsVisible("UnlockGameDigitCounter3"), 1);
  // The alarm carries the name of the settings file, which is how the handheld learns which lock
  // it was.
  EXPECT_EQ(device_.alarm, "demo_lock.xml");
  // Damage and danger reach the brains through the dispatcher, so it has to run before the two
  // lists are counted.
  CEventDispatcher::Get().Dispatch();
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_FLOAT_EQ(damage[0].amount, 10);
  EXPECT_EQ(damage[0].kind, 8);
  ASSERT_EQ(danger.size(), 1u);
  EXPECT_FLOAT_EQ(danger[0].radius, 500);
  // The danger is centred on the hero's position set in SetUp, with the settings' sound_radius as
  // its reach.
  EXPECT_FLOAT_EQ(danger[0].point.x, 100);
  EXPECT_FLOAT_EQ(danger[0].point.z, 50);
  // The whole code: 3, 0, 5 while each is on display.
  for (int d : {3, 0, 5}) {
    // The position moves on with every right digit, so 3, 0 and 5 go into cells 0, 1 and 2 of the
    // array in turn.
    g.shownDigits[size_t(g.position - 1)] = uint8_t(d);
    ActionPressed[70 + d] = 1;
    // The lock is updated here, not just its game, because the lock has to notice the finished
    // game to become UNLOCKED.
    lock.Update(0.01f);
    ClearKeys();
  }
  EXPECT_EQ(g.phase, UnlockGame::Finished);
  EXPECT_EQ(lock.GetState(), CodeLock::UNLOCKED);
  EXPECT_EQ(siElementIsVisible("UnlockGameDigitCounter1"), 0);
}

TEST_F(LockTest, RandomDigitsAreUniform) {
  UnlockGame g(1, 0.1f, 0.1f, 4);
  g.Start();
  // The first update after Start only brings the game to Playing; taking no time, it keeps that
  // step out of the count.
  Frame(g, 0);
  // A fixed seed gives the same digits in every run, so the bounds below either hold each time or
  // fail each time.
  ms_srand(12345);
  std::array<int, 10> seen{};
  const int draws = 100000;
  for (int i = 0; i < draws; ++i) {
    // Each step of 0.2 s is longer than both display times of 0.1 s, so every frame ends on a new
    // digit, even after the code's own digit was shown.
    Frame(g, 0.2f);
    ++seen[g.shownDigits[0]];
  }
  for (int d = 0; d <= 9; ++d) {
    // Of 100000 draws each digit should get about 10000, and the bounds allow 9000 to 11000.
    // Chance alone strays by roughly 95, so a miss means a skewed generator.
    EXPECT_GT(seen[size_t(d)], draws / 10 - draws / 100) << d;
    EXPECT_LT(seen[size_t(d)], draws / 10 + draws / 100) << d;
  }
}

// The record of a lock: written as values, read into a lock made again from
// the same settings.
TEST_F(LockTest, RecordKeepsTheGameAndRefusesDamagedOnes) {
  WriteSettings("demo_lock.xml",
                "code=\"305\" time_to_show_digit=\"0.2\" time_to_show_right_digit=\"1.0\" damage=\"10\" sound_radius=\"500\"");
  Lock lock("demo_lock.xml");
  OpenAndStart(lock);
  lock.game->shownDigits[0] = 3;
  Frame(*lock.game, 0.01f, 3);
  ASSERT_EQ(lock.game->position, 2);
  std::stringstream saved;
  ASSERT_TRUE(lock.Save(saved));

  // A lock fresh from the same file is closed at position 1, so PLAYING and position 2 below can
  // only come from the record.
  Lock loaded("demo_lock.xml");
  std::istringstream in(saved.str());
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_EQ(loaded.GetState(), CodeLock::PLAYING);
  EXPECT_EQ(loaded.game->position, 2);
  EXPECT_EQ(loaded.game->phase, UnlockGame::Playing);
  EXPECT_EQ(loaded.game->codeDigits, (std::vector<uint8_t>{3, 0, 5}));
  EXPECT_FLOAT_EQ(loaded.game->damage, 10);
  EXPECT_FLOAT_EQ(loaded.game->alarmRadius, 500);
  EXPECT_EQ(siElementIsVisible("UnlockGameDigitCounter2"), 1);

  // Forged records: an unknown kind of game, eleven cells, a cut list, a cut file.
  auto forged = [&](uint8_t kind, int32_t cells, uint32_t listCount, int32_t phase = UnlockGame::Playing,
                    int32_t position = 1, int32_t state = CodeLock::PLAYING) {
    // Writes the fields one by one in the order of a lock's record: the panel, the kind of game,
    // the game's values, then four lists. A change to the record's order or types has to be made
    // here too, or the cases fail for the wrong reason.
    std::ostringstream out;
    boost::archive::binary_oarchive a(out);
    const std::string bg = "LockGameBackground", title = "LockGameTitle";
    const float duration = 0.5f, elapsed = 0, zero = 0;
    const int32_t slot = -1;
    const uint8_t flag = 0;
    a << state << bg << title << duration << elapsed;
    for (int i = 0; i < 8; ++i) a << zero;
    // Kind 1 is the lock-code game, 0 means no game, and other values are unknown.
    a << slot << flag << slot << flag << kind;
    const float t = 0.2f, w = 0.04f;
    a << cells << t << t << phase << zero << position << zero << zero << w << w;
    // Each list carries its own length apart from the cell count, which lets a case claim three
    // cells and deliver two names.
    a << listCount;
    for (uint32_t i = 0; i < listCount; ++i) a << std::string("UnlockGameDigitCounter" + std::to_string(i + 1));
    // The digits shown and the code's (3, 0, 5), then the cell backgrounds.
    a << listCount;
    for (uint32_t i = 0; i < listCount; ++i) a << uint8_t(0);
    a << listCount;
    for (uint32_t i = 0; i < listCount; ++i) a << uint8_t(i == 0 ? 3 : i == 1 ? 0 : 5);
    a << listCount;
    for (uint32_t i = 0; i < listCount; ++i) a << std::string("UnlockGameCellBackground" + std::to_string(i + 1));
    return out.str();
  };
  // A lock left unlocked keeps its finished game; a locked one whose code was
  // entered whole (finished, or past its last digit) could never open.
  {
    Lock unlocked("demo_lock.xml");
    // Position 4 of 3 cells means the last digit is entered. The same game is refused further down
    // when the state says PLAYING.
    std::istringstream in(forged(1, 3, 3, UnlockGame::Finished, 4, CodeLock::UNLOCKED));
    EXPECT_TRUE(unlocked.Load(in));
    EXPECT_EQ(unlocked.GetState(), CodeLock::UNLOCKED);
  }
  struct Case {
    // The text is looked for in the log, so each case must fail for its own reason and not merely
    // fail. The last case is a real record short of its final four bytes.
    std::string bytes, why;
  } cases[] = {{forged(2, 3, 3), "unknown mini-game kind 2"},
               {forged(0, 3, 3), "no mini-game for a lock that has one"},
               {forged(1, 11, 11), "11 cells"},
               {forged(1, 3, 2), "a list of cell names of 2 for 3 cells"},
               {forged(1, 3, 3, UnlockGame::Finished, 3), "a locked lock whose code was entered whole"},
               {forged(1, 3, 3, UnlockGame::Playing, 4), "a locked lock whose code was entered whole"},
               {saved.str().substr(0, saved.str().size() - 4), "Lock: the saved code lock is refused"}};
  for (const Case& c : cases) {
    Lock target("demo_lock.xml");
    std::istringstream bad(c.bytes);
    EXPECT_FALSE(target.Load(bad)) << c.why;
    // A refused record must leave the lock as it was made, closed and at the first cell, with
    // nothing half read into it.
    EXPECT_EQ(target.GetState(), CodeLock::CLOSED) << c.why;
    EXPECT_EQ(target.game->position, 1) << c.why;
    EXPECT_NE(entitytest::LogText().find(c.why), std::string::npos) << c.why;
  }
}


// A door named after its lock settings keeps its lock's play in its record: a
// door of the level made again reads it into the lock it makes from the same
// file; a damaged lock block refuses the door's whole record.
TEST_F(LockTest, TheDoorsRecordCarriesItsLock) {
  WriteSettings("scripts/objects/demo_lock.xml",
                "code=\"305\" time_to_show_digit=\"0.2\" time_to_show_right_digit=\"1.0\" damage=\"10\" sound_radius=\"500\"");
  // The door asks this service for its lock, so it has to be in place before the first door is
  // made. The door takes ownership of the new lock.
  ScopedService<decltype(g_App.handheld.makeCodeLock)> maker(
      g_App.handheld.makeCodeLock, [](const std::string& file) -> CodeLock* { return new Lock(file); });
  NakModel model = NewNakModel();
  model.active = 1;
  model.position = Vec3(500, 0, 0);
  // The instance name is the path of the lock's settings; through it the door comes to have a lock
  // and starts out Locked.
  std::snprintf(model.instanceName, sizeof model.instanceName, "%s", "scripts/objects/demo_lock.xml");
  g_NakModels.models.push_back(model);
  const int32_t instance = int32_t(g_NakModels.models.size()) - 1;
  std::string record;
  {
    AIObjDoor door(instance, AIObjDoor::Hinged);
    ASSERT_EQ(door.state, AIObjDoor::Locked);
    Lock* lock = dynamic_cast<Lock*>(door.lock.get());
    ASSERT_NE(lock, nullptr);
    OpenAndStart(*lock);
    lock->game->shownDigits[0] = 3;
    Frame(*lock->game, 0.01f, 3);
    ASSERT_EQ(lock->game->position, 2);
    std::ostringstream out;
    door.Save(out);
    ASSERT_TRUE(out.good());
    // The record is copied out of the block, so the first door and its lock are gone before the
    // second door reads it.
    record = out.str();
  }
  AIObjDoor again(instance, AIObjDoor::Hinged);
  std::istringstream in(record);
  again.Load(in);
  ASSERT_FALSE(in.fail());
  Lock* loaded = dynamic_cast<Lock*>(again.lock.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetState(), CodeLock::PLAYING);
  EXPECT_EQ(loaded->game->position, 2);
  EXPECT_FLOAT_EQ(loaded->game->damage, 10);
  // The lock block's last byte gone (its length still says the whole).
  AIObjDoor third(instance, AIObjDoor::Hinged);
  // Kept to show that a refused record leaves the very same lock object in the door, not a new one
  // in the same state.
  const CodeLock* before = third.lock.get();
  std::string cut = record;
  cut.pop_back();
  std::istringstream damaged(cut);
  third.Load(damaged);
  // Load reports the refusal through the stream's fail state, so a caller has to check the stream
  // afterwards.
  EXPECT_TRUE(damaged.fail());
  EXPECT_EQ(third.lock.get(), before);
  EXPECT_EQ(third.lock->GetState(), CodeLock::CLOSED);
  g_NakModels.models.pop_back();
}

}  // namespace
