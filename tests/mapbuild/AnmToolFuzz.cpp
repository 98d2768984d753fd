// Fuzz target: an animation file taken the way "-anmtool FILE" takes it: the
// file dialog's answer, the compaction and the rewrite. A file the tool
// refuses stays as it was; a file it rewrites reads back and does not change
// when compacted again.
#include <cstdint>
#include <string>

#include "MapBuild/AnmTool.h"
#include "Platform/Window/Window.h"
#include "persons/AnimationFile.h"
#include "tests/TestDir.h"
#include "tests/ScratchFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The working folder for the whole run, in memory: every input writes files.
  static const bool scratch = EnterScratchFolder("kavel_fuzz_anm_tool");
  (void)scratch;
  const char* path = "models/animation/x.anm";
  const std::string input(reinterpret_cast<const char*>(data), size);
  TestDir::Write(path, input);
  const bool done = mapbuild::RunAnmTool(path);
  const std::string once = TestDir::Read(path);
  if (!done) {
    if (once != input) __builtin_trap();
    return 0;
  }
  AnimationSet set;
  std::string error;
  if (!ReadAnimationFile(reinterpret_cast<const uint8_t*>(once.data()), once.size(), set, error)) __builtin_trap();
  mapbuild::AnimationCompaction counts;
  if (!mapbuild::CompactAnimationFile(path, counts, error)) __builtin_trap();
  if (TestDir::Read(path) != once) __builtin_trap();
  return 0;
}
