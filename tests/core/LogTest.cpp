#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Misc/Logs.h"
#include "Misc/LogMgr.h"
#include "tests/TestDir.h"

namespace {
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}
}  // namespace

TEST(PlainLogs, HeadersThenAppendedLines) {
  TestDir dir;
  TestDir::Write("startup_log.txt", "old contents\n");
  WriteLogHeaders();
  StartupLog("LoadLevel Start");
  DebugLog("debug line");
  const std::string header =
      ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>\nBUILD REVISION 359\n>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n";
  EXPECT_EQ(TestDir::Read("startup_log.txt"), header + "LoadLevel Start\n");
  EXPECT_EQ(TestDir::Read("debug_log.txt"), header + "debug line\n");
}

// Each line goes to the file its name leads to at that line: after the file
// was removed, replaced by another, cut short or the working folder changed,
// no line goes to the old file and none is lost.
TEST(PlainLogs, LinesFollowTheFileTheNameLeadsTo) {
  TestDir dir;
  WriteLogHeaders();
  StartupLog("one");
  std::filesystem::remove("startup_log.txt");
  StartupLog("two");
  EXPECT_EQ(TestDir::Read("startup_log.txt"), "two\n");
  TestDir::Write("other.txt", "other\n");
  std::filesystem::rename("startup_log.txt", "moved.txt");
  std::filesystem::rename("other.txt", "startup_log.txt");
  StartupLog("three");
  EXPECT_EQ(TestDir::Read("moved.txt"), "two\n");
  EXPECT_EQ(TestDir::Read("startup_log.txt"), "other\nthree\n");
  std::filesystem::resize_file("startup_log.txt", 2);
  StartupLog("four");
  EXPECT_EQ(TestDir::Read("startup_log.txt"), std::string("ot") + "four\n");
  const std::filesystem::path first = std::filesystem::current_path();
  {
    TestDir second;
    StartupLog("five");
    EXPECT_EQ(TestDir::Read("startup_log.txt"), "five\n");
    EXPECT_EQ(TestDir::Read((first / "startup_log.txt").string()), "otfour\n");
  }
}

TEST(LogMgr, WritesColouredRowsEscapesAndClosesTags) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  ASSERT_EQ(g_LogMgr, log);
  LogMessage("./file_system/file_system.cpp", 508, 3, "bad <b>thing</b> & more");
  LogMessage("./x.cpp", 1, 2, "progress");   // level 2: never a source cell
  LogMessage("./x.cpp", 2, 7, "odd level", LogSource::Hidden);
  LogMessage("./y.cpp", 3, 4, "severe");

  std::string mid = TestDir::Read(LOG_FILE_NAME);
  EXPECT_EQ(mid.find("</html>"), std::string::npos);  // complete rows, no closing tags yet
  EXPECT_EQ(mid.rfind("</tr>\n"), mid.size() - 6);
  delete log;
  EXPECT_EQ(g_LogMgr, nullptr);

  std::string html = TestDir::Read(LOG_FILE_NAME);
  EXPECT_EQ(html.rfind("<html>\n\n<head>\n\t<title>Velmor 359 Log</title>\n</head>\n\n", 0), 0u);
  EXPECT_NE(html.find("\t<table width=100% cellpadding=\"2\" cellspacing=\"0\">\n"),
            std::string::npos);
  // The error row: pink cells, source file with backslashes and the line, escaped message.
  EXPECT_NE(html.find("<tr><td width=200 valign=top align=left bgcolor=\"#ffaaaa\">"
                      "<font face=\"verdana\" size=0>.\\file_system\\file_system.cpp:508</font>"
                      "</td><td valign=top align=left bgcolor=\"#ffaaaa\"><font face=\"verdana\" "
                      "size=1>&nbsp;&nbsp;&nbsp;bad &lt;b&gt;thing&lt;/b&gt; &amp; more</font></td></tr>\n"),
            std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("bgcolor=\"#aaffaa\"></td>"), std::string::npos);  // level 2, empty cell
  EXPECT_EQ(Count(html, "bgcolor=\"#aaffaa\"><font face=\"verdana\" size=0>"), 0u);
  EXPECT_NE(html.find("bgcolor=\"#ffffff\"></td>"), std::string::npos);  // level 7, white
  EXPECT_NE(html.find("bgcolor=\"#ff0000\"><font face=\"verdana\" size=0>.\\y.cpp:3"),
            std::string::npos);
  EXPECT_NE(html.find("Log manager created"), std::string::npos);
  EXPECT_NE(html.find("Destroying Log manager"), std::string::npos);
  const std::string tail = "</font></td></tr>\n\t</table>\n</body>\n\n</html>\n";
  EXPECT_EQ(html.substr(html.size() - tail.size()), tail);
}

// LOG_MSG fills in the file and line it is written on; with LogSource::Hidden
// the source cell stays empty.
TEST(LogMgr, LogCallFillsInItsOwnSource) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  const int line = __LINE__ + 1;
  LOG_MSG(3, "with source");
  LOG_MSG(3, "without source", LogSource::Hidden);
  delete log;
  const std::string html = TestDir::Read(LOG_FILE_NAME);
  // This file as the build names it, from the tree's root, with or without ccache.
  const std::string source = LogSourceName(__FILE__);
  ASSERT_EQ(source, ".\\tests\\core\\LogTest.cpp");
  EXPECT_NE(html.find("size=0>" + source + ":" + std::to_string(line) +
                      "</font></td><td valign=top align=left bgcolor=\"#ffaaaa\"><font face=\"verdana\" "
                      "size=1>&nbsp;&nbsp;&nbsp;with source<"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("bgcolor=\"#ffaaaa\"></td><td valign=top align=left bgcolor=\"#ffaaaa\"><font "
                      "face=\"verdana\" size=1>&nbsp;&nbsp;&nbsp;without source<"),
            std::string::npos)
      << html;
}

// The file column names a source from the tree's root whichever way the
// compiler was handed its path: absolute and mapped to ".", or relative to a
// build folder inside the tree (ccache with a base folder).
TEST(LogMgr, SourceNamesStartAtTheTreesRoot) {
  const struct {
    const char* file;
    const char* shown;
  } cases[] = {
      {"./Misc/LogMgr.cpp", ".\\Misc\\LogMgr.cpp"},
      {"../Misc/LogMgr.cpp", ".\\Misc\\LogMgr.cpp"},
      {"../../load3d/LoadMap.cpp", ".\\load3d\\LoadMap.cpp"},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LogSourceName(c.file), c.shown) << (c.file ? c.file : "null");
}

TEST(LogMgr, UnopenableFileAndNoManagerAreHarmless) {
  TestDir dir;  // no "scripts" folder
  LOG_MSG(3, "nobody listens");
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  LOG_MSG(3, "lost");
  delete log;
  EXPECT_EQ(TestDir::Read(LOG_FILE_NAME), "");
}

// A log manager is in use only once its creator installs it; installing another
// closes the one before.
TEST(LogMgr, OnlyTheInstalledManagerIsInUse) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  auto* first = new LogMgr("scripts/first.html");
  EXPECT_EQ(g_LogMgr, nullptr);
  LOG_MSG(3, "nobody yet");
  EXPECT_EQ(SetLogMgr(first), first);
  LOG_MSG(3, "to the first");
  auto* second = SetLogMgr(new LogMgr("scripts/second.html"));  // the first is closed
  EXPECT_EQ(g_LogMgr, second);
  LOG_MSG(3, "to the second");
  delete second;
  EXPECT_EQ(g_LogMgr, nullptr);
  const std::string a = TestDir::Read("scripts/first.html"), b = TestDir::Read("scripts/second.html");
  EXPECT_EQ(a.find("nobody yet"), std::string::npos);
  EXPECT_NE(a.find("to the first"), std::string::npos);
  EXPECT_NE(a.find("</html>"), std::string::npos);
  // The replaced manager writes its last row before its closing tags.
  const size_t destroying = a.find("Destroying Log manager");
  ASSERT_NE(destroying, std::string::npos);
  EXPECT_LT(destroying, a.find("</table>"));
  EXPECT_EQ(a.find("to the second"), std::string::npos);
  EXPECT_NE(b.find("to the second"), std::string::npos);
}

// A log that cannot be written says so once, and its errors (not its progress
// rows) go to standard error instead of nowhere.
TEST(LogMgr, UnwritableLogSendsErrorsToStandardError) {
  TestDir dir;  // no "scripts" folder
  ::testing::internal::CaptureStderr();
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  LOG_MSG(1, "progress");
  LOG_MSG(3, "the settings were not saved");
  delete log;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Can't write the log \"scripts/scripts.html\""), std::string::npos) << err;
  EXPECT_NE(err.find("the settings were not saved\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("progress"), std::string::npos) << err;
}

// On a full disk every log says once on standard error that it cannot be
// written, instead of staying silently empty. The disk that takes no more is
// the process's file size limit here (a link to /dev/full is no longer written
// through: a planted link under a log's name is replaced by a file of its own).
TEST(Logs, AFullDiskIsToldOnceForEachLog) {
  TestDir dir;
  std::filesystem::create_directories("scripts");
  for (const char* file : {STARTUP_LOG_FILE, DEBUG_LOG_FILE, LOG_FILE_NAME})
    std::filesystem::create_symlink("/dev/full", file);
  // Standard error into a pipe (a captured file would meet the limit too).
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int savedErr = ::dup(2);
  ::dup2(pipeFds[1], 2);
  struct rlimit old;
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 24;  // less than any log's first lines
  auto* previousSignal = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  WriteLogHeaders();
  StartupLog("first");
  StartupLog("second");
  DebugLog("third");
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  LOG_MSG(2, "progress");
  LOG_MSG(2, "more progress");
  delete log;
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousSignal);
  std::fflush(stderr);
  ::dup2(savedErr, 2);
  ::close(savedErr);
  ::close(pipeFds[1]);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
  ::close(pipeFds[0]);
  // The links were replaced, never written through.
  for (const char* file : {STARTUP_LOG_FILE, DEBUG_LOG_FILE, LOG_FILE_NAME})
    EXPECT_FALSE(std::filesystem::is_symlink(file)) << file;
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("The log \"startup_log.txt\" cannot be written ("), 1u) << err;
  EXPECT_EQ(count("The log \"debug_log.txt\" cannot be written ("), 1u) << err;
  EXPECT_EQ(count("The log \"scripts/scripts.html\" cannot be written"), 1u) << err;
}

// A line that repeats is written 100 times and then counted, with a line that
// gives the count at every tenfold; a new file starts the counts afresh.
TEST(PlainLogs, RepeatedLinesAreCounted) {
  TestDir dir;
  WriteLogHeaders();
  for (int i = 0; i < 100000; ++i) {
    StartupLog("SaveNewGame Start");
    StartupLog("SaveNewGame Ok");
  }
  const std::string log = TestDir::Read("startup_log.txt");
  EXPECT_LT(log.size(), size_t(16) << 10);
  EXPECT_EQ(Count(log, "\nSaveNewGame Start\n"), 100u);
  EXPECT_EQ(Count(log, "SaveNewGame Ok\n"), 103u);  // 100 lines and the counts at 1000, 10000 and 100000
  EXPECT_EQ(Count(log, "The line came 100000 times in all (after the first 100 it is counted, not written): "
                       "SaveNewGame Ok\n"), 1u);
  WriteLogHeaders();
  StartupLog("SaveNewGame Start");
  EXPECT_EQ(Count(TestDir::Read("startup_log.txt"), "SaveNewGame Start\n"), 1u);
}
