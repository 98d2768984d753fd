/*
 * Runs a code lock on the screen: a panel slides open, a key starts a mini-game, and the player
 * must press each digit of the code while the current cell shows it. Lock is the outer state
 * machine, CLOSED, OPENING, WAITING, PLAYING, UNLOCKED, with CLOSING as the way back; it owns an
 * UnlockGame and drives it from its own Update, so Lock::Update has to be called every frame.
 * Screen elements are reached by fixed names and reused if they already exist, while sound slots
 * are loaded per object. Saved play is read into temporaries, checked, and only then copied into
 * the live objects.
 */
#include "Corvath/Lock.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <memory>
#include <ostream>

#include "App/Input.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Hero/HeroState.h"
#include "Misc/CheckedArchive.h"
#include "Misc/ConfigNode.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Platform/DataPath.h"
#include "Platform/MsRand.h"
#include "ScriptInterface/SIFunctions.h"
#include "Sound/Sound.h"
#include "persons/Persons.h"

namespace {

constexpr const char* kGameTexture = "TEXTURES/corvath/UnlockGame.dds";
// Seconds a random digit and the code's own digit stay up. They serve for a missing file, a
// missing attribute and a value that is not finite.
constexpr float kDefaultShowDigit = 0.1f, kDefaultShowRightDigit = 0.7f;

std::string Numbered(const char* pattern, int n) {
  // snprintf cuts a longer result at 95 characters; the patterns used here stay far below that.
  char text[96];
  std::snprintf(text, sizeof text, pattern, std::to_string(n).c_str());
  return text;
}

int32_t LoadLockSound(const char* file) {
  const Vec3 origin(0, 0, 0);
  return LoadSound(file, 10, 5000, 0, true, &origin, 0, false, true);
}

// Every lock sound plays at the main hero.
void PlayAtHero(int32_t slot, bool loop, bool restart) {
  // A negative slot means there is no sound to play. Without a hero the sound is placed at the
  // world origin.
  if (slot < 0 || !GameConfig.soundOn) return;
  const Person* hero = GetPerson(MainHeroIndex);
  const Vec3 at = hero ? hero->position : Vec3(0, 0, 0);
  PlaySound3D(slot, loop ? 1 : 0, restart, &at);
}

void ShowElement(const std::string& name, bool on) {
  if (on)
    siElementShow(name);
  else
    siElementHide(name);
}

}  // namespace

// Counts decimal digits by growing a power of ten until it exceeds the code: 407 passes 10 and
// 100, stops at 1000 and gives 3. Code 0 gives 1, so a lock has at least one cell. The count stops
// at UNLOCK_GAME_MAX_DIGITS.
int32_t CodeDigitCount(uint32_t code) {
  // 64 bits, because a ten-digit code is compared with 10000000000, which does not fit in 32.
  uint64_t limit = 10;
  int32_t n = 1;
  while (n < UNLOCK_GAME_MAX_DIGITS && uint64_t(code) >= limit) {
    limit *= 10;
    ++n;
  }
  return n;
}

// Without a hero state the call does nothing. Lock::Update repeats it every frame in which the
// lock is not closed.
void BlockCorvathThisFrame(bool on) {
  if (g_HeroState) g_HeroState->corvathBlocked = on ? 1 : 0;
}

// ---- UnlockGame ------------------------------------------------------------------------------

UnlockGame::UnlockGame(const std::string& file) : settingsFile(file) {
  LoadSettings();
  Build();
}

UnlockGame::UnlockGame(int32_t digits, float showDigit, float showRightDigit, uint32_t c)
    : digitCount(digits), showDigitTime(showDigit), showRightDigitTime(showRightDigit), code(c) {
  // The count follows the code: a count that disagrees with it cannot be played.
  if (digitCount != CodeDigitCount(code)) {
    LOG_MSG(3, "UnlockGame: " + std::to_string(digits) + " digits for code " + std::to_string(code) +
                   "; the code's own count is used");
    // Must be settled before Build, which makes the cells and splits the code by this count.
    digitCount = CodeDigitCount(code);
  }
  Build();
}

UnlockGame::~UnlockGame() = default;

// Puts every value at its default first, then overwrites those the file supplies, so a refused,
// unreadable or partial file still gives a playable game with code 0 and one cell. Runs before
// Build, which needs digitCount.
void UnlockGame::LoadSettings() {
  code = 0;
  damage = 0;
  alarmRadius = 0;
  showDigitTime = kDefaultShowDigit;
  showRightDigitTime = kDefaultShowRightDigit;
  ConfigNode* root = nullptr;
  // The folder check comes first, so a path that leaves the game folder is never opened; root then
  // stays null and the defaults hold.
  if (!IsInsideGameFolder(settingsFile))
    LOG_MSG(3, "UnlockGame: the settings file [" + settingsFile + "] leaves the game folder; code 0, 0.1 s, 0.7 s");
  else if (!(root = LoadXmlConfig(settingsFile.c_str())))
    LOG_MSG(3, "UnlockGame: the settings file [" + settingsFile + "] cannot be loaded; code 0, 0.1 s, 0.7 s");
  // Takes ownership of the parsed tree and frees it on return; holding null is fine.
  std::unique_ptr<ConfigNode> owned(root);
  if (root) {
    bool partial = false;
    // Applies one attribute if it is there. A missing one leaves its default alone and only sets
    // the flag for the single warning below.
    auto read = [&](const char* name, auto apply) {
      if (ConfigAttribute* a = root->GetAttribute(name))
        apply(a->value.c_str());
      else
        partial = true;
    };
    read("code", [&](const char* v) { code = uint32_t(std::atoi(v)); });
    read("time_to_show_digit", [&](const char* v) { showDigitTime = float(std::atof(v)); });
    read("time_to_show_right_digit", [&](const char* v) { showRightDigitTime = float(std::atof(v)); });
    read("damage", [&](const char* v) { damage = float(std::atof(v)); });
    read("sound_radius", [&](const char* v) { alarmRadius = float(std::atof(v)); });
    // atof also accepts "nan" and "inf". A NaN limit would make the timer test in Step false for
    // ever, so the digit would never change.
    if (!std::isfinite(showDigitTime)) showDigitTime = kDefaultShowDigit;
    if (!std::isfinite(showRightDigitTime)) showRightDigitTime = kDefaultShowRightDigit;
    if (!std::isfinite(damage)) damage = 0;
    if (!std::isfinite(alarmRadius)) alarmRadius = 0;
    if (partial)
      LOG_MSG(2, "UnlockGame: the settings file [" + settingsFile +
                     "] leaves values out; they stay at code 0, 0.1 s, 0.7 s, no damage, no alarm");
  }
  digitCount = CodeDigitCount(code);
}

// Resets the play to its start and makes or reuses the sprites and cells, all hidden. It
// overwrites phase, position and digits, so saved play has to be copied in after it, as FromRecord
// does.
void UnlockGame::Build() {
  originX = originY = 0;
  cellWidth = 0.0390625f;
  cellHeight = 0.048828125f;
  timer = 0;
  position = 1;
  phase = Idle;
  // The left sprite stands for the whole set: all thirteen are added together, once.
  if (!SISpriteExists("UnlockGameLeftSprite")) {
    addScriptSprite("UnlockGameLeftSprite", kGameTexture, 47, 0, 97, 50);
    addScriptSprite("UnlockGameCenterSprite", kGameTexture, 97, 0, 147, 50);
    addScriptSprite("UnlockGameRightSprite", kGameTexture, 147, 0, 197, 50);
    for (int d = 0; d <= 9; ++d) {
      const int row = d / 3, column = d % 3;
      // Digits 0 to 8 lie in rows of three below the frame pieces, and 9 sits alone in a fourth
      // row. Digit 5 is row 1, column 2, so its corner is (147, 100); digit 9 starts at (47, 200).
      const int left = d == 9 ? 47 : 47 + 50 * column, top = d == 9 ? 200 : 50 + 50 * row;
      addScriptSprite(Numbered("UnlockGameDigit%s", d), kGameTexture, left, top, left + 50, top + 50);
    }
  }
  cellNames.clear();
  shownDigits.clear();
  cellBackgroundNames.clear();
  codeDigits.clear();
  for (int i = 1; i <= digitCount; ++i) {
    const std::string name = Numbered("UnlockGameDigitCounter%s", i);
    // The name holds only the cell number, so a later game finds and reuses the cells of an
    // earlier one. The digit sprites are added only with a new counter, which keeps an existing
    // one from getting them twice.
    if (!SIElementExists(name)) {
      addDigitCounter(name, 1, "", originX + (i - 1) * cellWidth, originY, originX + i * cellWidth,
                      originY + cellHeight);
      for (int d = 0; d <= 9; ++d) digitCounterAddSprite(name, Numbered("UnlockGameDigit%s", d));
    }
    digitCounterSetValue(name, 0);
    siElementHide(name);
    cellNames.push_back(name);
    shownDigits.push_back(0);
  }
  for (int i = 1; i <= digitCount; ++i) {
    // The last cell is tested first, so a one-digit code gets the right-hand piece.
    const char* sprite = i == digitCount ? "UnlockGameRightSprite" : i == 1 ? "UnlockGameLeftSprite" : "UnlockGameCenterSprite";
    const std::string name = Numbered("UnlockGameDigitBacground%s", i);
    if (!SIElementExists(name)) addStaticImage(name, sprite, "");
    siElementSetPosition(name, originX + (i - 1) * cellWidth, originY, originX + i * cellWidth, originY + cellHeight);
    siElementSetColor(name, ARGBColor(255, 255, 255, 255));
    siElementSetBlendType(name, 1);
    siElementHide(name);
    cellBackgroundNames.push_back(name);
  }
  uint32_t rest = code;
  // Splits the code from its leading digit: 407 with three cells gives 407 / 100 = 4, then 7 / 10
  // = 0, then 7 / 1 = 7. A count below the code's own length would make the first quotient larger
  // than 9.
  for (int k = 1; k <= digitCount; ++k) {
    uint32_t power = 1;
    for (int j = 0; j < digitCount - k; ++j) power *= 10;
    const uint32_t digit = rest / power;
    rest -= digit * power;
    codeDigits.push_back(uint8_t(digit));
  }
  newDigitSound = LoadLockSound("SOUNDS/objects/corvath/showNewDigit.wav");
  rightDigitSound = LoadLockSound("SOUNDS/objects/corvath/showRightDigit.wav");
  unlockSound = LoadLockSound("SOUNDS/objects/corvath/unlockCode.wav");
  correctKeySound = LoadLockSound("SOUNDS/objects/corvath/pushCorrectDigit.wav");
  wrongKeySound = LoadLockSound("SOUNDS/objects/corvath/pushNoCorrectDigit.wav");
}

// Only asks for the start: the next Update shows the cells, and the one after it runs the first
// Step. Position and rolled digits are kept, so a game stopped halfway goes on at the same cell.
void UnlockGame::Start() { phase = Starting; }

// Brings the elements in line with loaded play. With position 3 of 4, the first two cells show
// their code digits, the third its last rolled digit, and the fourth stays hidden until Step rolls
// a digit for it. In a phase other than Playing it changes nothing.
void UnlockGame::ShowRestoredCells() {
  if (phase != Playing) return;
  for (size_t i = 0; i < cellNames.size(); ++i) {
    const bool entered = int32_t(i) < position - 1;
    digitCounterSetValue(cellNames[i], entered ? codeDigits[i] : shownDigits[i]);
    ShowElement(cellNames[i], int32_t(i) < position);
  }
  for (const std::string& n : cellBackgroundNames) siElementShow(n);
}

void UnlockGame::ShowCells(bool on) {
  for (const std::string& n : cellNames) ShowElement(n, on);
  for (const std::string& n : cellBackgroundNames) ShowElement(n, on);
}

void UnlockGame::Stop() {
  // This sound is started as a loop in Step, so it would go on playing if it were not stopped
  // here.
  if (newDigitSound >= 0 && GameConfig.soundOn) StopSound(newDigitSound);
  ShowCells(false);
}

// Returns true once, in the frame that completes the code. After that the phase is Finished and
// further calls return false, so the caller has to remember the result, as Lock does with
// UNLOCKED.
bool UnlockGame::Update(float dt) {
  switch (phase) {
    case Starting:
      phase = Playing;
      ShowCells(true);
      return false;
    case Playing:
      if (!Step(dt)) return false;
      phase = Finished;
      ShowCells(false);
      if (newDigitSound >= 0 && GameConfig.soundOn) StopSound(newDigitSound);
      return true;
    default:
      return false;
  }
}

// Actions 70 to 79 stand for the digits 0 to 9, so action 74 gives 4. If several are pressed in
// one frame the lowest digit wins; -1 means none.
int UnlockGame::PressedDigit() {
  for (int d = 0; d <= 9; ++d)
    if (IsActionPressed(70 + d)) return d;
  return -1;
}

// Punishes a wrong or badly timed key and sends the player back to the first cell. Damage and
// alarm each happen only when their setting is not zero.
void UnlockGame::WrongKey() {
  PlayAtHero(wrongKeySound, false, true);
  CEntityManager* entities = GetEntityManager();
  if (damage != 0 && entities && entities->GetPlayer()) {
    CDamageEvent::TDesc desc;
    desc.amount = damage;
    desc.kind = 8;
    auto* event = new CDamageEvent();
    event->SetDesc(desc);
    event->target = entities->GetPlayer();
    // The event is handed to the dispatcher and not deleted here.
    CEventDispatcher::Get().PostEvent(event);
  }
  if (alarmRadius != 0) {
    const Person* hero = GetPerson(MainHeroIndex);
    auto* event = new CDangerousEvent();
    event->SetDesc(hero ? hero->position : Vec3(0, 0, 0), alarmRadius);
    CEventDispatcher::Get().PostEvent(event);
    // The handheld is told which lock raised the alarm by the name of its settings file.
    if (g_HeroState && g_HeroState->handheld) g_HeroState->handheld->SetAlarmLock(settingsFile);
  }
  for (const std::string& n : cellNames) {
    digitCounterSetValue(n, 0);
    siElementShow(n);
  }
  if (!cellNames.empty()) digitCounterSetValue(cellNames[0], codeDigits[0]);
  // shownDigits is left as it was. A cell is passed only while it shows its code digit, so after a
  // miss on a later cell the first one still matches and can be answered at once.
  position = 1;
  timer = 0;
}

// Plays one frame of the current cell and returns true when the last digit has been entered. A key
// counts only while the rolled digit equals the code digit; pressing the right number at another
// moment is a wrong key too.
bool UnlockGame::Step(float dt) {
  if (position < 1 || position > digitCount) return false;
  const size_t p = size_t(position - 1);
  timer += dt;
  float limit = showDigitTime;
  // Rolled digits start at 0, so a cell whose code digit is 0 matches before its first roll.
  if (shownDigits[p] == codeDigits[p]) {
    limit = showRightDigitTime;
    digitCounterSetValue(cellNames[p], codeDigits[p]);
    PlayAtHero(rightDigitSound, false, true);
    // Flips the visibility each frame, which makes the matching digit flicker. The correct-key
    // path and the next roll show the cell again.
    ShowElement(cellNames[p], siElementIsVisible(cellNames[p]) != 1);
    const int pressed = PressedDigit();
    if (pressed == codeDigits[p]) {
      PlayAtHero(correctKeySound, false, true);
      siElementShow(cellNames[p]);
      // The timer is not reset here. With the default times, a key hit 0.4 s into the 0.7 s window
      // leaves 0.4 on the timer, so a next cell that does not match yet is past its 0.1 s limit
      // and rolls in the following frame.
      ++position;
      if (position > digitCount) {
        PlayAtHero(unlockSound, false, true);
        return true;
      }
    } else if (pressed >= 0) {
      WrongKey();
      return false;
    }
  } else if (PressedDigit() >= 0) {
    WrongKey();
    return false;
  }
  if (timer >= limit) {
    // Read again because a correct key may have moved position on in this call; it still lies
    // within the cells, since passing the last one has returned above.
    const size_t q = size_t(position - 1);
    // Looped and not restarted, so repeated rolls keep one sound running.
    PlayAtHero(newDigitSound, true, false);
    // Every digit equally often: the code's digit comes up one time in ten.
    const uint8_t digit = uint8_t(ms_rand() * 10 / 32768);
    shownDigits[q] = digit;
    siElementShow(cellNames[q]);
    digitCounterSetValue(cellNames[q], digit);
    timer = 0;
  }
  return false;
}

// The field order and the 32-bit count before each list are the record format, and Read must
// follow them exactly. The code goes in only as its digits; settings name, damage, alarm radius
// and sounds are not written.
template <class A>
void UnlockGame::Write(A& a) const {
  a << digitCount << showDigitTime << showRightDigitTime << phase << timer << position << originX << originY
    << cellWidth << cellHeight;
  auto strings = [&](const std::vector<std::string>& list) {
    const uint32_t n = uint32_t(list.size());
    a << n;
    for (const std::string& s : list) a << s;
  };
  auto bytes = [&](const std::vector<uint8_t>& list) {
    const uint32_t n = uint32_t(list.size());
    a << n;
    for (uint8_t b : list) a << b;
  };
  strings(cellNames);
  bytes(shownDigits);
  bytes(codeDigits);
  strings(cellBackgroundNames);
}

// Reads everything into locals and assigns only after the last check, so a refused record leaves
// the object unchanged. Each false return fills `why`, which Lock::Load relies on. Archive errors
// leave as exceptions.
template <class A>
bool UnlockGame::Read(A& a, std::string& why) {
  int32_t n, ph, pos;
  float show, showRight, t, ox, oy, w, h;
  a >> n >> show >> showRight >> ph >> t >> pos >> ox >> oy >> w >> h;
  // Checked before the vectors are sized, so a corrupt count cannot ask for a huge allocation.
  if (n < 1 || n > UNLOCK_GAME_MAX_DIGITS) {
    why = std::to_string(n) + " cells";
    return false;
  }
  for (float f : {show, showRight, t, ox, oy, w, h})
    if (!std::isfinite(f)) {
      why = "a time or a size is no number";
      return false;
    }
  // Position n + 1 is allowed: it is where Step leaves a game whose last digit was entered.
  if (ph < Starting || ph > Idle || pos < 1 || pos > n + 1) {
    why = "phase " + std::to_string(ph) + ", position " + std::to_string(pos);
    return false;
  }
  auto count = [&](const char* what) {
    uint32_t c;
    a >> c;
    // All four lists need exactly one entry per cell, because Step and ShowRestoredCells use the
    // same index in several of them.
    if (c != uint32_t(n)) {
      why = std::string("a list of ") + what + " of " + std::to_string(c) + " for " + std::to_string(n) + " cells";
      return false;
    }
    return true;
  };
  std::vector<std::string> names(static_cast<size_t>(n)), backgrounds(static_cast<size_t>(n));
  std::vector<uint8_t> shown(static_cast<size_t>(n)), digits(static_cast<size_t>(n));
  if (!count("cell names")) return false;
  for (std::string& s : names) a >> s;
  if (!count("shown digits")) return false;
  for (uint8_t& d : shown) a >> d;
  if (!count("code digits")) return false;
  for (uint8_t& d : digits) a >> d;
  if (!count("cell backgrounds")) return false;
  for (std::string& s : backgrounds) a >> s;
  // The counters have sprites for 0 to 9 only, and PressedDigit cannot return more, so a larger
  // code digit could never be entered.
  for (size_t i = 0; i < size_t(n); ++i)
    if (shown[i] > 9 || digits[i] > 9) {
      why = "a digit above 9";
      return false;
    }
  digitCount = n;
  showDigitTime = show;
  showRightDigitTime = showRight;
  phase = ph;
  timer = t;
  position = pos;
  originX = ox, originY = oy, cellWidth = w, cellHeight = h;
  cellNames = std::move(names);
  shownDigits = std::move(shown);
  codeDigits = std::move(digits);
  cellBackgroundNames = std::move(backgrounds);
  return true;
}

void UnlockGame::WriteRecord(boost::archive::binary_oarchive& a) const { Write(a); }

// Reads a record on its own, with no lock to compare it to, and rebuilds the code number from its
// digits. On a bad record it returns null with the reason in `why`; archive exceptions pass
// through to the caller.
std::unique_ptr<UnlockGame> UnlockGame::ReadRecord(CheckedBinaryIArchive& a, std::string& why) {
  std::unique_ptr<UnlockGame> record(new UnlockGame(Blank{}));
  if (!record->Read(a, why)) return nullptr;
  uint64_t value = 0;
  for (uint8_t d : record->codeDigits) value = value * 10 + d;
  // The digits must give back the same count, which rules out a leading zero: 0, 4, 7 makes 47,
  // two digits for three cells. The sum is 64-bit because ten digits can exceed a 32-bit code.
  if (value > UINT32_MAX || CodeDigitCount(uint32_t(value)) != record->digitCount) {
    why = "code digits that make no code of " + std::to_string(record->digitCount) + " digits";
    return nullptr;
  }
  record->code = uint32_t(value);
  return record;
}

// Builds a full game with elements and sounds from the record's code and times, then lays the
// saved play over it; the other order would lose the play to Build. Settings name, damage and
// alarm radius are not taken over.
std::unique_ptr<UnlockGame> UnlockGame::FromRecord(const UnlockGame& record) {
  auto game = std::make_unique<UnlockGame>(record.digitCount, record.showDigitTime, record.showRightDigitTime,
                                           record.code);
  game->TakePlay(record);
  return game;
}

// Copies the running play only. The caller must already have matched digitCount to the record's
// lists, since Step checks position against that count before indexing them. codeDigits, which
// Step compares the keys with, comes from the record as well.
void UnlockGame::TakePlay(const UnlockGame& record) {
  phase = record.phase;
  timer = record.timer;
  position = record.position;
  originX = record.originX, originY = record.originY;
  cellWidth = record.cellWidth, cellHeight = record.cellHeight;
  cellNames = record.cellNames;
  shownDigits = record.shownDigits;
  codeDigits = record.codeDigits;
  cellBackgroundNames = record.cellBackgroundNames;
}

// ---- Lock ------------------------------------------------------------------------------------

Lock::Lock(const std::string& settingsFile) : game(std::make_unique<UnlockGame>(settingsFile)) {
  Init();
  LOG_MSG(2, "Code lock [" + settingsFile + "]: " + std::to_string(game->digitCount) + " digits, damage " +
                 std::to_string(int(game->damage)) + ", alarm radius " + std::to_string(int(game->alarmRadius)));
}

Lock::Lock(float showDigitTime, float showRightDigitTime, uint32_t code)
    : game(std::make_unique<UnlockGame>(CodeDigitCount(code), showDigitTime, showRightDigitTime, code)) {
  Init();
}

Lock::~Lock() = default;

void Lock::Init() {
  // The background stands for the title too, as both are made together. Locks that use the same
  // names share the two elements, but each loads its own sound slots below.
  if (!SIElementExists(backgroundElement)) {
    addScriptSprite("LockGameBackgroundSprite", "textures/corvath/UnlockGame2.dds", 0, 0, 256, 142);
    addScriptSprite("LockGameTitleSprite", "textures/corvath/titles.dds", 0, 120, 142, 135);
    addStaticImage(backgroundElement, "LockGameBackgroundSprite", "");
    siElementHide(backgroundElement);
    siElementSetBlendType(backgroundElement, 1);
    addStaticImage(titleElement, "LockGameTitleSprite", "");
    siElementHide(titleElement);
    siElementSetBlendType(titleElement, 1);
    siElementSetPosition(titleElement, 0.0234375f, 0.05859375f, 0.134375f, 0.0732421875f);
  }
  showSound = LoadLockSound("SOUNDS/objects/corvath/showCode.wav");
  hideSound = LoadLockSound("SOUNDS/objects/corvath/hideCode.wav");
}

// Only a closed lock starts to open; in other states the call just renews this frame's block.
void Lock::Show() {
  if (state == CLOSED) state = OPENING;
  BlockCorvathThisFrame(true);
}

void Lock::Hide() {
  // An unlocked lock stays unlocked, and a closed one has nothing to close.
  if (state != CLOSED && state != UNLOCKED) state = CLOSING;
}

// Moves the panel one frame between its closed and open rectangles and returns true when it has
// arrived. Closing first stops the game, which clears the cells and the looping sound.
bool Lock::Animate(float dt, bool opening) {
  if (!opening) {
    if (game) game->Stop();
    siElementHide(titleElement);
  }
  // A reference, so that the reset at the end clears the same flag. The sound thus plays once per
  // animation although this runs every frame.
  uint8_t& played = opening ? showSoundPlayed : hideSoundPlayed;
  if (!played) {
    PlayAtHero(opening ? showSound : hideSound, false, false);
    played = 1;
  }
  animationElapsed += dt;
  float t = animationTime > 0 ? animationElapsed / animationTime : 1.0f;
  // Written as a negation so that a NaN also ends the animation. A duration of zero or less
  // finishes in the first frame.
  if (!(t < 1.0f)) t = 1.0f;
  const float* from = opening ? closedRect : openRect;
  const float* to = opening ? openRect : closedRect;
  float r[4];
  // Each edge moves linearly: from 0.2 to 0.8, after 0.5 s of 2 s, t is 0.25 and the edge is at
  // 0.35.
  for (int i = 0; i < 4; ++i) r[i] = from[i] + (to[i] - from[i]) * t;
  siElementShow(backgroundElement);
  siElementSetPosition(backgroundElement, r[0], r[1], r[2], r[3]);
  if (t < 1.0f) return false;
  if (opening) {
    siElementShow(titleElement);
  } else {
    siElementHide(backgroundElement);
    siElementHide(titleElement);
  }
  // Both directions share this clock, so it must be back at zero before the next animation.
  animationElapsed = 0;
  played = 0;
  return true;
}

bool Lock::Update(float dt) {
  // A closed lock holds nothing, and leaves alone the block another screen
  // (a hint, a second lock) set for this frame: robots update their closed
  // lock every frame.
  if (state == CLOSED) return false;
  BlockCorvathThisFrame(true);
  switch (state) {
    case UNLOCKED:
      // Repeated every frame while unlocked, beginning with the frame after the last digit,
      // because the PLAYING case itself returns false.
      return true;
    case PLAYING:
      if (game && game->Update(dt)) state = UNLOCKED;
      return false;
    case OPENING:
      if (Animate(dt, true)) state = WAITING;
      return false;
    case CLOSING:
      if (Animate(dt, false)) state = CLOSED;
      return false;
    case WAITING:
      if (IsActionDown(80)) {
        // The panel gives way to the cells during play; closing from there shows it again through
        // Animate.
        siElementHide(backgroundElement);
        siElementHide(titleElement);
        state = PLAYING;
        if (game) game->Start();
      }
      return false;
    default:
      return false;
  }
}

// Writes the fields in the order Load reads them. The kind byte says whether a game record
// follows. An archive exception is logged and gives false, and so does a stream that has failed by
// the end.
bool Lock::Save(std::ostream& out) const {
  try {
    boost::archive::binary_oarchive a(out);
    a << state << backgroundElement << titleElement << animationTime << animationElapsed;
    for (float f : closedRect) a << f;
    for (float f : openRect) a << f;
    a << showSound << showSoundPlayed << hideSound << hideSoundPlayed;
    const uint8_t kind = game ? 1 : 0;
    a << kind;
    if (game) game->Write(a);
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("Lock: the record cannot be written: ") + e.what());
    return false;
  }
  return bool(out);
}

// Restores a lock that has already been constructed. All values go into locals first, and the
// first failed check sets `why`; a refused record is logged and the lock keeps its present state.
bool Lock::Load(std::istream& in) {
  std::string why;
  try {
    CheckedBinaryIArchive a(in);
    int32_t st;
    std::string background, title;
    float duration, elapsed, closed[4], open[4];
    int32_t show, hide;
    uint8_t showPlayed, hidePlayed, kind;
    a >> st >> background >> title >> duration >> elapsed;
    for (float& f : closed) a >> f;
    for (float& f : open) a >> f;
    // The two sound slots are read only to keep the stream in step; their values are dropped.
    a >> show >> showPlayed >> hide >> hidePlayed >> kind;
    bool finite = std::isfinite(duration) && std::isfinite(elapsed);
    for (int i = 0; i < 4; ++i) finite = finite && std::isfinite(closed[i]) && std::isfinite(open[i]);
    if (st < CLOSED || st > WAITING)
      why = "state " + std::to_string(st);
    else if (!finite)
      why = "a time or a rectangle is no number";
    else if (showPlayed > 1 || hidePlayed > 1)
      why = "a sound flag is neither 0 nor 1";
    else if (kind > 1)
      why = "unknown mini-game kind " + std::to_string(kind);
    else if (kind == 1 && !game)
      why = "a mini-game for a lock without one";
    else if (kind == 0 && game)
      why = "no mini-game for a lock that has one";
    if (why.empty() && kind == 1) {
      // The game's code, sounds, settings name, damage and alarm radius are
      // the ones this lock was made with; the record brings the play.
      UnlockGame copy{UnlockGame::Blank{}};
      // If Read fails it has set `why`, so the second test is skipped and the first reason is the
      // one logged.
      if (copy.Read(a, why) && copy.digitCount != game->digitCount)
        why = std::to_string(copy.digitCount) + " cells for a code of " + std::to_string(game->digitCount) + " digits";
      // The code entered whole while the lock stays locked: it could never open.
      else if (why.empty() && st != UNLOCKED && copy.CodeEntered())
        why = "a locked lock whose code was entered whole (phase " + std::to_string(copy.phase) + ", position " +
              std::to_string(copy.position) + ")";
      if (why.empty()) {
        game->digitCount = copy.digitCount;
        // The saved times replace those from the lock's own settings. digitCount is already equal
        // at this point.
        game->showDigitTime = copy.showDigitTime;
        game->showRightDigitTime = copy.showRightDigitTime;
        game->TakePlay(copy);
      }
    }
    if (why.empty()) {
      state = st;
      backgroundElement = background;
      titleElement = title;
      animationTime = duration;
      animationElapsed = elapsed;
      for (int i = 0; i < 4; ++i) closedRect[i] = closed[i], openRect[i] = open[i];
      showSoundPlayed = showPlayed;
      hideSoundPlayed = hidePlayed;
      // The sound slots are this session's (the lock loaded them when made).
      if (game) game->ShowRestoredCells();
      return true;
    }
  } catch (const std::exception& e) {
    why = e.what();
  }
  LOG_MSG(3, "Lock: the saved code lock is refused: " + why);
  return false;
}
