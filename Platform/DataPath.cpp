#include "Platform/DataPath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

std::string SlashPath(const std::string& path) {
  std::string s = path;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

static bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Finds `name` in folder `dir` ignoring case; empty when absent.
static std::string FindNoCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string ResolveDataPath(const std::string& path) {
  std::string p = SlashPath(path);
  if (p.empty() || Exists(p)) return p;

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    parts.push_back(p.substr(start, slash - start));
    start = slash + 1;
  }

  std::string out;  // resolved so far, without trailing slash ("" = current folder)
  bool absolute = !p.empty() && p[0] == '/';
  bool matching = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (i == 0 && absolute) {  // the empty component before the leading slash
      out = "";
      continue;
    }
    std::string next_prefix = (i == 0) ? "" : (absolute && out.empty() ? "/" : out + "/");
    if (part.empty() || part == "." || part == "..") {
      out = next_prefix + part;
      continue;
    }
    std::string name = part;
    if (matching && !Exists(next_prefix + part)) {
      std::string folder = next_prefix.empty() ? "" : next_prefix.substr(0, next_prefix.size() - 1);
      if (folder.empty() && absolute) folder = "/";
      std::string hit = FindNoCase(folder, part);
      if (hit.empty())
        matching = false;
      else
        name = hit;
    }
    out = next_prefix + name;
  }
  return out;
}

bool IsInsideGameFolder(const std::string& path) {
  std::string p = SlashPath(path);
  if (p.empty()) return true;
  if (p[0] == '/') return false;
  if (p.size() >= 2 && p[1] == ':') return false;
  int depth = 0;
  size_t start = 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    std::string part = p.substr(start, slash - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return true;
}

FILE* OpenDataFile(const std::string& path, const char* mode) {
  return std::fopen(ResolveDataPath(path).c_str(), mode);
}

std::string NormalizeLevelName(const std::string& levelFile) {
  std::string s = levelFile;
  for (char& c : s) {
    if (c == '\\') c = '/';
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  const size_t at = s.find("levels");
  if (at != std::string::npos) s = s.substr(std::min(s.size(), at + 7));
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.empty() || s.front() == '/' || s.find(':') != std::string::npos) return std::string();
  size_t p = 0;
  while (p <= s.size()) {
    const size_t e = std::min(s.find('/', p), s.size());
    if (s.compare(p, e - p, "..") == 0) return std::string();
    p = e + 1;
  }
  return s;
}
