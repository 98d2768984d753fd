#pragma once
// The demo level run in the test's process as the game runs it: in a private
// copy of the game folder (tests running side by side keep their logs, start-up
// lines and saves apart), with a headless device of the given size, every
// subsystem wired (the hero's mover left out), the one-time start's shader
// tables and tool table, and the "Not wired" start-up line written. Close releases what the level and the
// frames made, goes back to the test's folder and returns the start-up log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Misc/Services.h"
#include "Platform/Window/ManualClock.h"
#include "load3d/LoadLevel.h"
#include "tests/DemoSession.h"
#include "tests/PrivateGameFolder.h"
#include "tests/ScopedServices.h"

class DemoInProcess {
 public:
  // Whether the build has the compiled demo map (the test is skipped without).
  static bool Available() { return std::filesystem::exists(std::filesystem::path(KAVEL_GAME_DIR) / "maps/demo/demo.map"); }

  // Call inside ASSERT_NO_FATAL_FAILURE.
  void Open(const char* htmlLog, UINT width, UINT height, const GameConfigData& config = GameConfigData()) {
    ASSERT_TRUE(folder_.ok());
    ASSERT_TRUE(session_.Open(folder_.path(), htmlLog, width, height, config));
  }

  std::string Close() { return session_.Close(); }

  // The start-up log's "Not wired" line (empty when it has none).
  static std::string NotWired(const std::string& startup) {
    const size_t at = startup.find("Not wired");
    return at == std::string::npos ? std::string() : startup.substr(at, startup.find('\n', at) - at);
  }
  // Expects none of `entries` in the "Not wired" line.
  static void ExpectWired(const std::string& startup, std::initializer_list<const char*> entries) {
    const std::string line = NotWired(startup);
    ASSERT_FALSE(line.empty()) << startup;
    for (const char* entry : entries)
      for (const char* end : {",", "}"})
        EXPECT_EQ(line.find(std::string(entry) + end), std::string::npos) << entry << " in " << line;
  }

 private:
  PrivateGameFolder folder_{KAVEL_GAME_DIR};
  DemoSession session_;
};

// The demo level loaded in this process on the hand-driven clock, for a whole
// test suite: Start in SetUpTestSuite (inside ASSERT_NO_FATAL_FAILURE), Stop in
// TearDownTestSuite. `open` tells whether the level loaded.
struct ManualClockDemoLevel {
  ScopedServices* services = nullptr;
  DemoInProcess* demo = nullptr;
  bool open = false;

  // `level`: the player's level, or "levels/demo_checks.txt" (the same map
  // with the checks' scene and its scripted turns).
  void Start(const char* htmlLog, const char* level = "levels/demo.txt") {
    services = new ScopedServices();
    SetManualClock(true);
    demo = new DemoInProcess();
    ASSERT_NO_FATAL_FAILURE(demo->Open(htmlLog, 320, 240));
    open = LoadLevel(level, 0);
    ASSERT_TRUE(open);
  }
  void Stop() {
    if (demo) demo->Close();
    delete demo;
    demo = nullptr;
    SetManualClock(false);
    delete services;
    services = nullptr;
  }
};
