// A test program often ends with the game's device still made (it is kept for
// the program's cases): before the program's exit handlers run, the driver's
// thread is made to finish what was queued to it (see FinishQueuedDriverWork).
// Test programs that do not link the device skip it.
#include <gtest/gtest.h>

void FinishQueuedDriverWork() __attribute__((weak));

namespace {
class FinishDriverWork : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (FinishQueuedDriverWork) FinishQueuedDriverWork();
  }
};
const bool kAppended = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FinishDriverWork);
  return true;
}();
}  // namespace
