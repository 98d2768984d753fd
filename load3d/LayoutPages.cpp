/*
 * Fills the page table, indexed by kind, from a level description. The reader empties the table,
 * then passes the text behind each LAYOUT keyword to the parser. The parser builds a local page
 * and writes its outputs after the whole line has passed, so a refused line cannot disturb a page
 * set by an earlier one.
 */
#include "load3d/LayoutPages.h"

#include <cstdlib>
#include <cstring>

#include "Misc/LogMgr.h"
#include "load3d/LevelSettings.h"

LayoutPage g_LayoutPages[LAYOUT_KINDS];

namespace {
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

bool ParseLayoutLine(const std::string& values, int32_t* kind, LayoutPage* page) {
  const char* p = values.c_str();
  const char* end = p + values.size();
  while (p < end && Blank(*p)) ++p;
  char* after = nullptr;
  const long k = std::strtol(p, &after, 10);
  if (after == p || k < 1 || k >= LAYOUT_KINDS) return false;
  p = after;
  while (p < end && Blank(*p)) ++p;
  std::string picture;
  if (p < end && *p == '"') {
    // A quoted path may contain blanks; an unquoted one ends at the first blank.
    const char* close = static_cast<const char*>(std::memchr(p + 1, '"', size_t(end - p - 1)));
    if (!close) return false;
    picture.assign(p + 1, close);
    p = close + 1;
  } else {
    const char* s = p;
    while (p < end && !Blank(*p)) ++p;
    picture.assign(s, p);
  }
  if (picture.empty() || picture.size() >= LEVEL_PATH_SIZE) return false;
  LayoutPage out;
  out.picture = picture;
  for (;;) {
    while (p < end && Blank(*p)) ++p;
    if (p >= end) break;
    const long tile = std::strtol(p, &after, 10);
    // A sixth tile refuses the whole line instead of being dropped. A line without tiles passes
    // with codeLength 0.
    if (after == p || tile < 300 || tile > 327 || out.codeLength >= LAYOUT_CODE_MAX) return false;
    out.code[out.codeLength++] = int32_t(tile);
    p = after;
  }
  *kind = int32_t(k);
  *page = out;
  return true;
}

void ReadLayoutPages(const LevelDescription& d) {
  for (LayoutPage& p : g_LayoutPages) p = LayoutPage();
  static const char kKeyword[] = "LAYOUT";
  const size_t n = sizeof kKeyword - 1;
  for (size_t i = 0; i < d.LineCount(); ++i) {
    const std::string& line = d.Line(i);
    // A blank or the line's end must follow the keyword, so a longer word starting with LAYOUT
    // does not match.
    if (line.compare(0, n, kKeyword) != 0 || (line.size() > n && !Blank(line[n]))) continue;
    int32_t kind = 0;
    LayoutPage page;
    if (!ParseLayoutLine(line.substr(n), &kind, &page)) {
      LOG_MSG(2, "Level file line " + std::to_string(i + 1) + ": a LAYOUT line that is not \"LAYOUT k picture tiles\" is skipped");
      continue;
    }
    g_LayoutPages[kind] = page;
  }
}
