// The in-process demo game repeats itself: the demo level run twice from the
// same start (the game's random sequence at its first value, a fresh copy of
// the game folder; the game is run in this test's process, forked once for each
// run, since one process holds one game) with the same keys through the key map and
// one thirtieth of a second a frame gives, frame by frame, the same persons
// where they were, facing and playing what they were, with the same health, and
// the same state of the game's random sequence. Whatever the wall clock or the
// mixer says (the machine's load, whether a sound has ended yet) must not reach
// any of it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Hero/HeroController.h"
#include "Sound/SoundRandom.h"
#include "Hero/HeroMotionController.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

constexpr uint8_t kFireKey = 57;  // space, bound to the fire action for the test

struct PersonState {
  int32_t index;
  float x, y, z, yaw, health;
  uint32_t motion;
  bool operator==(const PersonState& o) const {
    return index == o.index && x == o.x && y == o.y && z == o.z && yaw == o.yaw && health == o.health &&
           motion == o.motion;
  }
};

struct FrameState {
  uint32_t random = 0;
  std::vector<PersonState> persons;
};

std::string Describe(const FrameState& f) {
  std::ostringstream s;
  s << "random state " << f.random;
  for (const PersonState& p : f.persons)
    s << "\n  person " << p.index << " at (" << p.x << ", " << p.y << ", " << p.z << ") yaw " << p.yaw
      << " health " << p.health << " motion " << p.motion;
  return s.str();
}

// The demo level for `frames` frames: from frame 10 the hero walks forward
// while the view turns slowly, stops at frame 60 and holds fire from frame 80
// to 90.
// The state after each frame.
std::vector<FrameState> RunOnce(int frames) {
  std::vector<FrameState> trace;
  TestDir dir;
  DemoFrameClock clock;
  OpenDemoGame(dir);
  if (::testing::Test::HasFatalFailure()) return trace;
  ms_srand(1);
  SoundSrand(1);
  int frame = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 10) Key(SDL_SCANCODE_UP, true);
      if (frame >= 10 && frame < 60) g_ViewAngles.yaw += 0.01f;
      if (frame == 60) Key(SDL_SCANCODE_UP, false);
      if (frame == 1) ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
      if (frame == 80) Key(SDL_SCANCODE_SPACE, true);
      if (frame == 90) Key(SDL_SCANCODE_SPACE, false);
      if (render) render();
      FixFrameTime();
      FrameState f;
      f.random = ms_rand_state();
      for (int32_t i = 0; i < g_Persons.count; ++i)
        if (const Person* p = GetPerson(i); p && p->slotUsed)
          f.persons.push_back({i, p->position.x, p->position.y, p->position.z, p->yaw, p->health, p->trackA.motion});
      trace.push_back(std::move(f));
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  EXPECT_EQ(RunDemoLevel(frames), 0) << TestDir::Read("startup_log.txt");
  return trace;
}

// RunOnce in a child of this process (a copy of it as it is now, with no game
// started yet); the trace comes back through a file. Empty when the run failed.
std::vector<FrameState> RunInChild(int frames, const std::string& file) {
  std::vector<FrameState> trace;
  const pid_t child = fork();
  if (child == 0) {
    const std::vector<FrameState> run = RunOnce(frames);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out || ::testing::Test::HasFailure()) _exit(1);
    for (const FrameState& f : run) {
      const uint32_t count = uint32_t(f.persons.size());
      std::fwrite(&f.random, sizeof f.random, 1, out);
      std::fwrite(&count, sizeof count, 1, out);
      std::fwrite(f.persons.data(), sizeof(PersonState), count, out);
    }
    _exit(std::fclose(out) == 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the run failed (status " << status << ")";
    return trace;
  }
  FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return trace;
  FrameState f;
  uint32_t count = 0;
  while (std::fread(&f.random, sizeof f.random, 1, in) == 1 && std::fread(&count, sizeof count, 1, in) == 1) {
    f.persons.resize(count);
    if (std::fread(f.persons.data(), sizeof(PersonState), count, in) != count) break;
    trace.push_back(f);
  }
  std::fclose(in);
  return trace;
}

TEST(DemoRepeat, TheSameKeysGiveTheSameFramesTwice) {
  constexpr int kFrames = 240;
  TestDir traces;
  const std::vector<FrameState> first = RunInChild(kFrames, traces.path() + "/first.trace");
  const std::vector<FrameState> second = RunInChild(kFrames, traces.path() + "/second.trace");
  ASSERT_EQ(first.size(), size_t(kFrames));
  ASSERT_EQ(second.size(), first.size());
  ASSERT_FALSE(first.back().persons.empty());
  for (size_t i = 0; i < first.size(); ++i) {
    const bool same = first[i].random == second[i].random && first[i].persons == second[i].persons;
    ASSERT_TRUE(same) << "the runs part at frame " << i + 1 << "\nfirst run: " << Describe(first[i])
                      << "\nsecond run: " << Describe(second[i]);
  }
  // The hero walked and the persons moved: the runs had something to repeat.
  bool moved = false;
  for (size_t k = 0; k < first.front().persons.size() && k < first.back().persons.size(); ++k) {
    const PersonState &a = first.front().persons[k], &b = first.back().persons[k];
    moved = moved || std::hypot(a.x - b.x, a.z - b.z) > 50.0f;
  }
  EXPECT_TRUE(moved);
}

}  // namespace
#endif
