/*
 * Walks Lua text character by character, without parsing it, and fills a ScriptNamedFiles with
 * what it finds. Scan skips comments and long bracket strings, remembers the latest identifier and
 * hands each quoted string to Literal. That identifier decides whether the string is a file to
 * scan recursively or a possible image name. One Scanner serves a whole collection, so nested
 * files share its seen sets and its output.
 */
#include "LUA/ScriptNamedFiles.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsGrenadeSetter(const std::string& name) {
  return name == "setGrenadeToolNum" || name == "setGrenadeToolNum2" || name == "setMainHeroGrenadeToolNum" ||
         name == "setMainHeroGrenadeToolNum2";
}

bool IsImageName(const std::string& s) {
  // The last dot counts, so "a.b.PNG" gives "png" and passes, while ".png" has no stem and is
  // refused.
  const size_t dot = s.rfind('.');
  if (dot == std::string::npos || dot == 0 || s.find_first_of("\n\r\"'") != std::string::npos) return false;
  std::string ext = s.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* e : {"dds", "ddc", "tga", "bmp", "png", "jpg", "jpeg"})
    if (ext == e) return true;
  return false;
}

// The level of a long bracket opening at `i` ("[[" 0, "[=[" 1 ...), or -1.
int LongBracketLevel(const std::string& t, size_t i) {
  if (i >= t.size() || t[i] != '[') return -1;
  size_t j = i + 1;
  while (j < t.size() && t[j] == '=') ++j;
  // For "[==[" at 0, j stops at 3 and the level is 3 - 0 - 1 = 2.
  return j < t.size() && t[j] == '[' ? int(j - i - 1) : -1;
}

// The position after the long bracket of `level` closing from `i` on.
size_t SkipLongBracket(const std::string& t, size_t i, int level) {
  const std::string close = "]" + std::string(size_t(level), '=') + "]";
  const size_t end = t.find(close, i);
  // An unclosed bracket runs to the end of the text, which ends the scan.
  return end == std::string::npos ? t.size() : end + close.size();
}

struct Scanner {
  const std::function<std::string(const std::string&)>& read;
  ScriptNamedFiles& out;
  std::set<std::string> seenImages, seenFiles;

  void Scan(const std::string& t) {
    std::string lastName;  // the identifier just before, for dofile and calls
    size_t i = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
        const int level = LongBracketLevel(t, i + 2);
        if (level >= 0) {
          // Steps over two dashes, two brackets and the equals signs: 5 characters for "--[=[".
          // lastName survives a comment, so a name still applies to a literal after it.
          i = SkipLongBracket(t, i + 4 + size_t(level), level);
        } else {
          const size_t eol = t.find('\n', i);
          i = eol == std::string::npos ? t.size() : eol + 1;
        }
        continue;
      }
      if (c == '"' || c == '\'') {
        std::string literal;
        size_t j = i + 1;
        for (; j < t.size() && t[j] != c && t[j] != '\n'; ++j) {
          if (t[j] == '\\' && j + 1 < t.size()) {
            ++j;
            literal += t[j] == 'n' ? '\n' : t[j];
          } else {
            literal += t[j];
          }
        }
        // After an unclosed string at the end of the text this is one past the size; the loop
        // condition ends the scan there.
        i = j + 1;
        Literal(literal, lastName);
        lastName.clear();
        continue;
      }
      if (c == '[') {
        const int level = LongBracketLevel(t, i);
        if (level >= 0) {
          i = SkipLongBracket(t, i + 2 + size_t(level), level);
          lastName.clear();
          continue;
        }
      }
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t j = i;
        while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
        lastName = t.substr(i, j - i);
        if (lastName == "activateCorvath") out.activatesHandheld = true;
        // Only looks ahead: j is passed by value, and scanning resumes right after the name.
        if (IsGrenadeSetter(lastName)) GrenadeTool(t, j);
        i = j;
        continue;
      }
      // "dofile(" and "dofile " keep the name for the literal that follows.
      if (c != '(' && !std::isspace(static_cast<unsigned char>(c))) lastName.clear();
      ++i;
    }
  }

  // The number a grenade kind's setter is called with, when it is written out.
  void GrenadeTool(const std::string& t, size_t j) {
    auto space = [&t](size_t k) {
      while (k < t.size() && std::isspace(static_cast<unsigned char>(t[k]))) ++k;
      return k;
    };
    j = space(j);
    if (j >= t.size() || t[j] != '(') return;
    j = space(j + 1);
    size_t end = j;
    while (end < t.size() && end - j < 9 && std::isdigit(static_cast<unsigned char>(t[end]))) ++end;
    // At most 9 digits are taken, so stoi cannot overflow an int. A tenth digit, "12.5" or "0x10"
    // is refused here rather than cut short.
    if (end == j || (end < t.size() && (std::isalnum(static_cast<unsigned char>(t[end])) || t[end] == '.'))) return;
    const int tool = std::stoi(t.substr(j, end - j));
    if (std::find(out.grenadeTools.begin(), out.grenadeTools.end(), tool) == out.grenadeTools.end())
      out.grenadeTools.push_back(tool);
  }

  void Literal(const std::string& s, const std::string& before) {
    if (before == "dofile") {
      // The name is inserted before the recursive scan, so files that run each other in a circle
      // end.
      if (seenFiles.size() < 64 && seenFiles.insert(s).second) Scan(read(s));
      return;
    }
    if (IsImageName(s) && seenImages.insert(s).second) out.images.push_back(s);
  }
};

}  // namespace

void CollectScriptNamedFiles(const std::string& text, const std::function<std::string(const std::string&)>& read,
                             ScriptNamedFiles& out) {
  Scanner s{read, out, {}, {}};
  // Images already in the output count as seen, so repeated calls can add to one result without
  // duplicates.
  for (const std::string& image : out.images) s.seenImages.insert(image);
  s.Scan(text);
}
