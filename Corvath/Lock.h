#pragma once
// The code lock and its lock-code game. The game is a row of one-digit cells
// along the top edge of the screen: the current cell shows random digits one
// after another, and the keypad digit of the code must be pressed while the
// code's own digit is on display; any other digit key costs the hero health,
// may alarm the AI around and sends the game back to the first cell. The lock
// wraps the game in a framed panel that grows out of the top-left corner when
// the hero comes near and waits for the use action (80, keypad Enter).
//
// Doors and robots own a Lock (made through the services handheld.makeCodeLock
// and handheld.makeRobotLock); the data containers own an UnlockGame. All of
// it is drawn with named script-interface elements that the first lock and
// the first game of a level create and every later one reuses.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "Misc/HandheldLinks.h"

namespace boost {
namespace archive {
class binary_oarchive;
}  // namespace archive
}  // namespace boost
class CheckedBinaryIArchive;

// The digit count of a code: the smallest n (1 to 10) with code < 10^n.
int32_t CodeDigitCount(uint32_t code);

// The most cells a game has (a 32-bit code has at most ten digits).
constexpr int32_t UNLOCK_GAME_MAX_DIGITS = 10;

class UnlockGame {
 public:
  enum Phase : int32_t { Starting = 0, Playing = 1, Finished = 2, Idle = 3 };

  // From a lock settings file (an XML file whose root element carries "code",
  // "time_to_show_digit", "time_to_show_right_digit", "damage",
  // "sound_radius"). A missing file, or one that leaves a value out, gives
  // code 0 and the display times 0.1 s and 0.7 s (logged).
  explicit UnlockGame(const std::string& settingsFile);
  // From the values (robots, data containers); `digits` as CodeDigitCount.
  UnlockGame(int32_t digits, float showDigitTime, float showRightDigitTime, uint32_t code);
  ~UnlockGame();
  UnlockGame(const UnlockGame&) = delete;
  UnlockGame& operator=(const UnlockGame&) = delete;

  // Starting from any phase; the position, the timer and the cells stay.
  void Start();
  // True on the one frame the last digit is entered.
  bool Update(float dt);
  // Stops the new-digit sound and hides every cell and its background.
  void Stop();

  // The record (archive order); Read refuses (false) more than ten cells,
  // lists not of the digit count, digits above 9, a phase or a position out
  // of range, times that are no finite numbers, and leaves the game as it
  // was then.
  template <class A>
  void Write(A& a) const;
  template <class A>
  bool Read(A& a, std::string& why);

  int32_t digitCount = 1;
  float showDigitTime = 0.1f;
  float showRightDigitTime = 0.7f;
  uint32_t code = 0;
  int32_t phase = Idle;
  float timer = 0;
  int32_t position = 1;
  float originX = 0, originY = 0;
  float cellWidth = 0.0390625f, cellHeight = 0.048828125f;
  std::vector<std::string> cellNames;
  std::vector<uint8_t> shownDigits;
  std::vector<uint8_t> codeDigits;
  std::vector<std::string> cellBackgroundNames;
  int32_t newDigitSound = -1, rightDigitSound = -1, unlockSound = -1, correctKeySound = -1, wrongKeySound = -1;
  std::string settingsFile;
  float damage = 0;
  float alarmRadius = 0;

  // The whole code has been entered (the game finished, or its position past
  // the last digit): a lock still locked cannot hold such a game.
  bool CodeEntered() const { return phase == Finished || position > digitCount; }

  // After a load: the cells of a running game shown as they were played.
  void ShowRestoredCells();

  // A data container's game in the handheld's saved device: the record as
  // above. ReadRecord reads one into a game without elements or sounds; it
  // refuses (null, `why` set) what Read refuses and code digits that no
  // 32-bit code of that digit count has. FromRecord makes the playable game of
  // such a record: the code from its digits, the cells and sounds as every
  // new game makes them, then the play as it was saved.
  void WriteRecord(boost::archive::binary_oarchive& a) const;
  static std::unique_ptr<UnlockGame> ReadRecord(CheckedBinaryIArchive& a, std::string& why);
  static std::unique_ptr<UnlockGame> FromRecord(const UnlockGame& record);

 private:
  friend class Lock;
  // A record to read into: no elements, no sounds.
  struct Blank {};
  // The play of a read record: phase, timer, position, the cells' place, size
  // and names, the digits shown and the code's.
  void TakePlay(const UnlockGame& record);
  explicit UnlockGame(Blank) {}
  void LoadSettings();
  void Build();
  // Shows or hides every cell and cell background.
  void ShowCells(bool on);
  // One frame of the rules: true once the whole code is entered.
  bool Step(float dt);
  // The first keypad digit pressed this frame (actions 70 to 79), or -1.
  static int PressedDigit();
  void WrongKey();
};

class Lock : public CodeLock {
 public:
  // The door's lock, from its settings file.
  explicit Lock(const std::string& settingsFile);
  // The robot's lock: the two display times and the code.
  Lock(float showDigitTime, float showRightDigitTime, uint32_t code);
  ~Lock() override;

  int32_t GetState() const override { return state; }
  bool IsLocked() const override { return state != UNLOCKED; }
  void Show() override;
  void Hide() override;
  bool Update(float dt) override;
  // One binary archive: the lock's fields, then a kind byte (0 no game, 1 the
  // lock-code game) and the game's record.
  bool Save(std::ostream& out) const override;
  bool Load(std::istream& in) override;

  // The states; Shown is CodeLock::WAITING.
  int32_t state = CLOSED;
  std::unique_ptr<UnlockGame> game;
  std::string backgroundElement = "LockGameBackground";
  std::string titleElement = "LockGameTitle";
  float animationTime = 0.5f;
  float animationElapsed = 0;
  float closedRect[4] = {0, 0, 0, 0};
  float openRect[4] = {0, 0, 0.2f, 0.138671875f};
  int32_t showSound = -1;
  uint8_t showSoundPlayed = 0;
  int32_t hideSound = -1;
  uint8_t hideSoundPlayed = 0;

 private:
  void Init();
  // One frame of the panel's growing (opening) or shrinking: true when done.
  bool Animate(float dt, bool opening);
};

// The code lock in use this frame (true) or not: the hero state's handheld
// device skips its next update while it is set.
void BlockCorvathThisFrame(bool on);

// Fills the services group `handheld`.
void WireHandheldServices();
