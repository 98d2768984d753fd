#pragma once
// The program's diagnostic log: an HTML page with one coloured table row per
// message, flushed after every row so that it is complete up to the last
// message even after a crash.
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

// Levels: 1 and 2 progress, 3 errors, 4 severe errors. Level 2 rows never carry
// the source cell.
class LogMgr {
 public:
  // Opens the file anew and writes the page head. An unopenable file leaves
  // every later write doing nothing. The new manager is not the one in use until
  // its creator installs it (SetLogMgr).
  explicit LogMgr(const std::string& fileName);
  ~LogMgr();
  LogMgr(const LogMgr&) = delete;
  LogMgr& operator=(const LogMgr&) = delete;

  // A row that repeats (the same level, source and text) is written
  // kRowCopies times and then counted; a row with the count follows at every
  // tenfold of it and when the log closes. Rows from one source line with
  // changing texts are written kLineRows times, then counted the same way. So
  // no script or peer can fill the disk through the log.
  void Log(int level, const std::string& message, const char* sourceFile, int line,
           bool withSource);

  static constexpr uint64_t kRowCopies = 100;
  static constexpr uint64_t kLineRows = 4000;

  const std::string& fileName() const { return fileName_; }

 private:
  std::string fileName_;
  std::ofstream stream_;
  std::mutex mutex_;  // rows may come from tool workers and the network thread
  bool toldUnwritable_ = false;

  // How often a row, or rows from one source line, came; written or not.
  struct Repeats {
    int level = 0;
    bool withSource = false;
    std::string sourceFile;
    int line = 0;
    std::string message;  // the row's text (empty for a source line's count)
    uint64_t seen = 0;
    uint64_t told = 0;  // the count the last count row gave
  };
  std::unordered_map<std::string, Repeats> rows_;   // by level, source and text
  std::unordered_map<std::string, Repeats> lines_;  // by level and source line
  void WriteRow(int level, const std::string& message, const char* sourceFile, int line, bool withSource);
  void TellCount(Repeats& r, uint64_t shownCopies);
  void TellAllCounts();
};

constexpr const char* LOG_FILE_NAME = "scripts/scripts.html";

// The log manager in use, or null while none exists.
extern LogMgr* g_LogMgr;

// Makes `mgr` (made with new) the log manager in use and deletes the one that
// was in use before; returns `mgr`. Deleting the manager in use clears g_LogMgr.
LogMgr* SetLogMgr(LogMgr* mgr);

// Whether a row shows its source cell, the file and line it was written from
// (rows of level 2 never do).
enum class LogSource { Shown, Hidden };

// Writes a row through the manager in use; does nothing while there is none.
// Code logs with LOG_MSG, which fills in its own file and line.
void LogMessage(const char* sourceFile, int line, int level, const std::string& message,
                LogSource source = LogSource::Shown);

// The row colour of a level ("#ffffff" for levels outside 0..4).
const char* LogLevelColour(int level);

// Escapes the characters that HTML treats as markup.
std::string HtmlEscape(const std::string& text);

// The source name as rows show it: ".\Folder\File.cpp" for a file of this tree.
std::string LogSourceName(const char* file);

// The one logging call: LOG_MSG(level, text) writes a row with the source cell
// of the calling line; LOG_MSG(level, text, LogSource::Hidden) one without.
#define LOG_MSG(level, ...) LogMessage(__FILE__, __LINE__, (level), __VA_ARGS__)
