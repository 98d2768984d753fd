/*
 * Checks the profiler's start and stop bookkeeping and the shared-storage text helpers through
 * their visible results. The profiler tests work on one global manager, which GetProfilerManager
 * makes again after a release, so each test releases it first and last to keep its records apart.
 * The first also installs a log, since the release reports samples still running there. The text
 * tests depend on call order, because later calls reuse earlier results' storage.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Boxes/Profiler/profilerManager.h"
#include "Misc/LogMgr.h"
#include "Misc/StringUtils.h"
#include "tests/TestDir.h"

namespace {

// The search goes on one character after each match's start, so overlapping matches count too:
// "aa" is found twice in "aaa".
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(Profiler, ReleaseReportsOpenSamplesAndStartsAfresh) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  ReleaseProfilerManager();  // whatever earlier tests left

  {
    ProfileSample finished("Game::update", 0);
  }
  // Made with new so that its end can come after the release; a scoped sample would stop too
  // early.
  auto* open = new ProfileSample("App_Render", 0);
  ReleaseProfilerManager();
  ReleaseProfilerManager();  // nothing left: nothing happens

  // The sample's end after the release is a stop without a start in a new manager.
  delete open;
  const ProfileRecord* r = GetProfilerManager()->Find("App_Render");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->startCount, 0);
  EXPECT_EQ(r->stopCount, 1);
  EXPECT_EQ(r->sampleCount, 0);
  EXPECT_FALSE(r->running);
  EXPECT_EQ(GetProfilerManager()->Find("Game::update"), nullptr);
  EXPECT_EQ(GetProfilerManager()->Records().size(), 1u);
  ReleaseProfilerManager();

  delete log;
  const std::string html = TestDir::Read(LOG_FILE_NAME);
  EXPECT_EQ(Count(html, "App_Render started </font>"), 1u);
  EXPECT_EQ(Count(html, "Game::update started"), 0u);
  // A level-1 row with its source cell.
  const size_t row = html.find("App_Render started ");
  // Searching back to the row's opening tag keeps the colour and source checks to this row's
  // cells.
  const size_t rowStart = html.rfind("<tr>", row);
  const std::string cells = html.substr(rowStart, row - rowStart);
  EXPECT_NE(cells.find("#ffffaa"), std::string::npos);
  EXPECT_NE(cells.find("profilerManager.cpp:"), std::string::npos);
}

TEST(Profiler, RunningStatisticsInsteadOfGrowingLists) {
  ReleaseProfilerManager();
  for (int i = 0; i < 1000; ++i) {
    ProfileSample s("Physics::simulate()");
    if (i == 500) {
      ProfileSample nested("Physics::simulate()");  // nesting restarts the sample
    }
  }
  const ProfileRecord* r = GetProfilerManager()->Find("Physics::simulate()");
  ASSERT_NE(r, nullptr);
  // 1000 outer starts and one nested. In round 500 the nested stop completes a sample and the
  // outer stop completes none, hence 1001 stops but 1000 samples.
  EXPECT_EQ(r->startCount, 1001);
  EXPECT_EQ(r->stopCount, 1001);
  EXPECT_EQ(r->sampleCount, 1000);  // the outer stop after a nested one has no start left
  EXPECT_FALSE(r->running);
  EXPECT_GE(r->minTicks, 0);
  EXPECT_LE(r->minTicks, r->lastTicks);
  EXPECT_LE(r->lastTicks, r->maxTicks);
  EXPECT_GE(r->totalTicks, r->maxTicks);
  EXPECT_GE(r->stop, r->start);
  EXPECT_GT(GetProfilerManager()->Frequency(), 0);
  ReleaseProfilerManager();
}

TEST(TextHelpers, FormatTempStringRotatesSixteenBuffers) {
  const char* first = FormatTempString("%s %d", "call", 1);
  EXPECT_STREQ(first, "call 1");
  const char* keep[16];
  keep[0] = first;
  for (int i = 1; i < 16; ++i) {
    keep[i] = FormatTempString("call %d", i + 1);
    EXPECT_NE(keep[i], keep[i - 1]);
  }
  EXPECT_STREQ(keep[15], "call 16");
  EXPECT_STREQ(first, "call 1");  // still valid after 15 further calls
  const char* seventeenth = FormatTempString("call %d", 17);
  EXPECT_EQ(seventeenth, first);
  EXPECT_STREQ(first, "call 17");

  // Longer than one buffer: the text is cut to leave room for the closing NUL.
  const std::string big(5000, 'y');
  const char* cut = FormatTempString("%s", big.c_str());
  EXPECT_EQ(std::strlen(cut), size_t(TEMP_STRING_SIZE - 1));
}

TEST(TextHelpers, LowerLeftAndMid) {
  char text[] = "Textures\\WALL.Dds";
  StringToLower(text);
  EXPECT_STREQ(text, "textures\\wall.dds");
  StringToLower(nullptr);

  const std::string s = "abcdef";
  // A count outside 0 to the length gives an empty string; it is not clamped.
  EXPECT_EQ(StringLeft(s, 3), "abc");
  EXPECT_EQ(StringLeft(s, 0), "");
  EXPECT_EQ(StringLeft(s, 6), "abcdef");
  EXPECT_EQ(StringLeft(s, 7), "");
  EXPECT_EQ(StringLeft(s, -1), "");
  // The last argument is an end index, not a length: 1 to 4 takes characters 1, 2 and 3.
  EXPECT_EQ(StringMid(s, 1, 4), "bcd");
  EXPECT_EQ(StringMid(s, 2, 2), "");
  EXPECT_EQ(StringMid(s, 0, 6), "abcdef");
  EXPECT_EQ(StringMid(s, 2, 1), "");
  EXPECT_EQ(StringMid(s, -1, 2), "");
  EXPECT_EQ(StringMid(s, 4, 7), "");
  // One shared result: a later call replaces the earlier text.
  const std::string& left = StringLeft(s, 2);
  StringMid(s, 3, 5);
  EXPECT_EQ(left, "de");
}

}  // namespace
