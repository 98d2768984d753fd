#include "Misc/LogMgr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Misc/Logs.h"

#include <unistd.h>

#include "Platform/DataPath.h"
#include "Platform/NewFile.h"

LogMgr* g_LogMgr = nullptr;

const char* LogLevelColour(int level) {
  static const char* const kColours[5] = {"#aaaaff", "#ffffaa", "#aaffaa", "#ffaaaa", "#ff0000"};
  return (level >= 0 && level <= 4) ? kColours[level] : "#ffffff";
}

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string LogSourceName(const char* file) {
  std::string s = file ? file : "";
  // The build maps the source root to "." (see -fmacro-prefix-map), so __FILE__
  // reads "./Misc/LogMgr.cpp"; rows show it with backslashes. Under ccache with
  // a base folder the compiler is handed the source relative to the build
  // folder inside the tree ("../Misc/LogMgr.cpp"), which the map does not
  // match: the leading steps up are taken off, so that both builds name the
  // file from the tree's root.
  size_t up = 0;
  while (s.compare(up, 3, "../") == 0) up += 3;
  if (up != 0) s = "./" + s.substr(up);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

LogMgr* SetLogMgr(LogMgr* mgr) {
  // The manager replaced goes while it is still the global one, so that it
  // writes its "Destroying Log manager" row before its closing tags.
  LogMgr* previous = g_LogMgr;
  if (previous && previous != mgr) delete previous;
  g_LogMgr = mgr;
  return mgr;
}

LogMgr::LogMgr(const std::string& fileName) : fileName_(fileName) {
  // The log is made anew (a link or a pipe planted under its name is removed,
  // never written through or waited on) and the stream opened on the file made,
  // whatever has the name by then.
  const int fd = CreateFreshFile(fileName_);
  if (fd >= 0) {
    stream_.open("/proc/self/fd/" + std::to_string(fd), std::ios::out | std::ios::trunc | std::ios::binary);
    ::close(fd);
  }
  if (!stream_.is_open())
    std::fprintf(stderr, "Can't write the log \"%s\" (%s): errors go to standard error\n", fileName_.c_str(),
                 std::strerror(errno));
  stream_ << "<html>\n\n<head>\n\t<title>" << "Velmor" << " " << BUILD_REVISION
          << " Log</title>\n</head>\n\n";
  stream_ << "<body bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#0000ff\" vlink=\"#0000aa\" "
             "alink=\"#00ffff\" leftmargin=\"10\" topmargin=\"10\" marginwidth=\"10\" "
             "marginheight=\"10\">\n";
  stream_ << "\t<table width=100% cellpadding=\"2\" cellspacing=\"0\">\n";
  stream_.flush();
  Log(2, "Log manager created", __FILE__, __LINE__, true);
}

LogMgr::~LogMgr() {
  if (g_LogMgr == this) {
    Log(2, "Destroying Log manager", __FILE__, __LINE__, true);
    g_LogMgr = nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  TellAllCounts();
  stream_ << "\t</table>\n</body>\n\n</html>\n";
  stream_.close();
}

namespace {

// Whether a count has reached the next tenfold since the last count row.
bool CountDue(uint64_t seen, uint64_t told, uint64_t shown) {
  uint64_t next = told == 0 ? shown * 10 : told * 10;
  return seen >= next;
}

}  // namespace

void LogMgr::TellCount(Repeats& r, uint64_t shownCopies) {
  if (r.seen <= shownCopies || r.seen == r.told) return;
  r.told = r.seen;
  std::string text = r.message.empty()
                         ? "Rows from this line came " + std::to_string(r.seen) +
                               " times in all (after the first " + std::to_string(shownCopies) +
                               " they are counted, not written)"
                         : "The row came " + std::to_string(r.seen) + " times in all (after the first " +
                               std::to_string(shownCopies) + " it is counted, not written): " + r.message;
  WriteRow(r.level, text, r.sourceFile.c_str(), r.line, r.withSource);
}

void LogMgr::TellAllCounts() {
  for (auto& entry : rows_) TellCount(entry.second, kRowCopies);
  for (auto& entry : lines_) TellCount(entry.second, kLineRows);
}

void LogMgr::Log(int level, const std::string& message, const char* sourceFile, int line,
                 bool withSource) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string file = sourceFile ? sourceFile : "";
  const std::string lineKey = std::to_string(level) + '\n' + (withSource ? "1" : "0") + file + ':' + std::to_string(line);
  const std::string rowKey = lineKey + '\n' + message;
  // The table of rows stays small: a log of ever new texts starts it afresh,
  // after telling what it had counted.
  if (rows_.size() >= 4096 && rows_.find(rowKey) == rows_.end()) {
    for (auto& entry : rows_) TellCount(entry.second, kRowCopies);
    rows_.clear();
  }
  auto count = [&](Repeats& r) {
    if (r.seen++ != 0) return;
    r.level = level;
    r.withSource = withSource;
    r.sourceFile = file;
    r.line = line;
  };
  Repeats& row = rows_[rowKey];
  count(row);
  if (row.seen == 1) row.message = message;
  if (row.seen > kRowCopies) {
    if (CountDue(row.seen, row.told, kRowCopies)) TellCount(row, kRowCopies);
    return;
  }
  // Rows of one line with ever other texts.
  Repeats& from = lines_[lineKey];
  count(from);
  if (from.seen > kLineRows) {
    if (CountDue(from.seen, from.told, kLineRows)) TellCount(from, kLineRows);
    return;
  }
  WriteRow(level, message, sourceFile, line, withSource);
}

void LogMgr::WriteRow(int level, const std::string& message, const char* sourceFile, int line,
                      bool withSource) {
  std::string attrs = std::string("valign=top align=left bgcolor=\"") + LogLevelColour(level) + "\"";
  std::string source;
  if (withSource && level != 2) {
    char buf[64];
    std::snprintf(buf, sizeof buf, ":%d", line);
    source = "<font face=\"verdana\" size=0>" + HtmlEscape(LogSourceName(sourceFile)) + buf +
             "</font>";
  }
  std::string row = "\t\t<tr><td width=200 " + attrs + ">" + source + "</td><td " + attrs +
                    "><font face=\"verdana\" size=1>&nbsp;&nbsp;&nbsp;" + HtmlEscape(message) +
                    "</font></td></tr>\n";
  stream_ << row;
  stream_.flush();
  // A log that was opened but can no longer be written (a full disk) says so
  // once; errors must reach someone even then.
  if (!stream_.good() && stream_.is_open() && !toldUnwritable_) {
    toldUnwritable_ = true;
    std::fprintf(stderr, "The log \"%s\" cannot be written (%s): errors go to standard error\n",
                 fileName_.c_str(), std::strerror(errno ? errno : EIO));
  }
  if (!stream_.good() && level >= 3) std::fprintf(stderr, "%s\n", message.c_str());
}

void LogMessage(const char* sourceFile, int line, int level, const std::string& message, LogSource source) {
  if (g_LogMgr) g_LogMgr->Log(level, message, sourceFile, line, source == LogSource::Shown);
}
