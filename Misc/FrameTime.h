#pragma once
// The frame time every subsystem reads.

// The last frame's duration in seconds, measured by the frame renderer (or by
// the main loop when no renderer is wired in).
extern float FrameTime;

// The frame time handed to the game's per-second code: the last frame's
// duration clamped to 0.0001..0.1 s.
float getFrameTime();

// The frame's time step in units of 1/30 second (the frame renderer sets both;
// the level loader resets them to 1).
extern float FrameStep;
extern float InstantFrameStep;

// An automated run ("-frames N") steps a fixed clock: every frame is exactly
// 1/30 s of game time, as with the console variable "movie" but without its
// pictures, and the main loop advances the hand-driven clock
// (Platform/Window/ManualClock.h) by FIXED_FRAME_MS before each frame, so that
// everything timed by the clock sees the same frames on a loaded machine as on
// an idle one.
extern unsigned char FixedFrameStep;
constexpr double FIXED_FRAME_MS = 1000.0 / 30.0;

// The longest frame the game's per-second code takes whole (a longer stall
// counts as this long): a fifth of a second, a frame at 5 frames a second,
// with room to spare.
constexpr float LONGEST_FRAME_SECONDS = 0.25f;

// A frame longer than GAME_STEP_SECONDS is played as several equal game steps
// of at most that length (at most four with LONGEST_FRAME_SECONDS): the main
// loop draws the first and runs the others without pictures, so that every
// per-frame motion (whose frame factor stops at 2, i.e. GAME_STEP_SECONDS)
// keeps pace with the game's clock. The number of steps a frame of `seconds`
// takes, at least 1.
constexpr float GAME_STEP_SECONDS = 2.0f / 30.0f;
int GameStepsOfFrame(float seconds);
// The steps of the frame timed last (the frame timing sets it with the frame
// times; 1 on the fixed clock).
extern int GameStepsInFrame;
// FrameTime, FrameStep and InstantFrameStep become one of `steps` equal steps
// of the frame they time (slow motion kept): what the world moves by in each.
void CutFrameIntoGameSteps(int steps);
// Set by the main loop while a game step that is not drawn runs: the frame
// renderer then moves the world without reading input, drawing, presenting or
// timing the frame.
extern unsigned char UndrawnGameStep;

// An automated run may play on an uneven clock instead, to see what a player's
// machine makes of the game: with the environment variable "KAVEL_UNEVEN_CLOCK"
// set to a seed (a whole number), "-frames N" runs until the game's own clock
// (a long frame counts up to its cap) shows N/30 s, cut into frames of a
// random length between UNEVEN_SHORTEST_MS and UNEVEN_LONGEST_MS drawn from the
// seed, with a stall of UNEVEN_STALL_MS as the first measured frame after the
// load and another halfway. The frame factors and frame times follow each
// frame's own length, as on the wall clock.
constexpr const char* UNEVEN_CLOCK_VARIABLE = "KAVEL_UNEVEN_CLOCK";
constexpr double UNEVEN_SHORTEST_MS = 1000.0 / 200.0;
constexpr double UNEVEN_LONGEST_MS = 1000.0 / 5.0;
constexpr double UNEVEN_STALL_MS = 1000.0;

class UnevenClock {
 public:
  // Starts a run of `totalMs` of game time from `seed`.
  void Start(unsigned long long seed, double totalMs);
  void Stop() { on_ = false; }
  bool On() const { return on_; }
  // The length of the next frame in milliseconds (the main loop cuts the
  // last one to the game time left).
  double NextFrameMs();
  // Whether the frames so far took as much clock time as the run plays.
  bool Done() const { return on_ && elapsedMs_ >= totalMs_; }

 private:
  bool on_ = false;
  unsigned long long state_ = 0;
  double totalMs_ = 0;
  double elapsedMs_ = 0;
  int frames_ = 0;
  bool middleStalled_ = false;
};
extern UnevenClock g_UnevenClock;

// Reads a seed ("KAVEL_UNEVEN_CLOCK"'s value): a whole number of at most 19
// digits; false for anything else.
bool ParseUnevenClockSeed(const char* text, unsigned long long* seed);
