#include "Boxes/ConfigUtils.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "Misc/Conversions.h"
#include "Platform/DataPath.h"
#include "file_system/file_system.h"

namespace ConfigUtils {

bool LoadIni(IniSectionMap& ini, const std::string& path, const std::string& separators,
             bool trim) {
  ClearIni(ini);
  IniSection* current = &ini[""];
  // Through the checked reader: a link to a device, a pipe, a folder or a
  // file beyond the size bound is refused with a row naming it.
  std::vector<uint8_t> bytes;
  if (!ResReadFile(path.c_str(), bytes)) return false;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  while (std::getline(in, line)) {
    // Text files may have CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#' || line[0] == '@') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      current = &ini[line.substr(1, line.size() - 2)];
      continue;
    }
    size_t sep = line.find_first_of(separators);
    if (sep == std::string::npos) continue;
    std::string key = line.substr(0, sep);
    size_t valueStart = line.find_first_not_of(separators, sep);
    std::string value = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
    if (trim) {
      Trim(key);
      Trim(value);
    }
    current->emplace(std::move(key), std::move(value));  // goes after equal keys
  }
  return true;
}

void ClearIni(IniSectionMap& ini) { ini.clear(); }

const std::string* FindValue(const IniSection& section, const std::string& key) {
  auto it = section.lower_bound(key);
  return (it != section.end() && it->first == key) ? &it->second : nullptr;
}

const std::string* FindValue(const IniSectionMap& ini, const std::string& section,
                             const std::string& key) {
  auto it = ini.find(section);
  return it == ini.end() ? nullptr : FindValue(it->second, key);
}

void Trim(std::string& s, bool left, bool right) {
  static const char* const kWhite = " \t\r";
  if (right) {
    size_t last = s.find_last_not_of(kWhite);
    s.erase(last == std::string::npos ? 0 : last + 1);
  }
  if (left) {
    size_t first = s.find_first_not_of(kWhite);
    s.erase(0, first == std::string::npos ? s.size() : first);
  }
}

void SplitList(const std::string& key, const std::string& value, std::vector<std::string>& out) {
  out.clear();
  if (key.empty() || value.empty()) return;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    std::string token = value.substr(start, end - start);
    if (!token.empty()) {
      Trim(token);
      out.push_back(token);
    }
    start = end + 1;
  }
}

namespace {
// Tokens separated by spaces and commas; true when there are exactly `count`.
bool ParseFloats(const std::string& text, float* out, size_t count) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = text.find_first_not_of(" ,", i);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of(" ,", start);
    if (end == std::string::npos) end = text.size();
    tokens.push_back(text.substr(start, end - start));
    i = end;
  }
  if (tokens.size() != count) return false;
  for (size_t k = 0; k < count; ++k) out[k] = ToFloatDef(tokens[k], 0.0f);
  return true;
}
}  // namespace

D3DXVECTOR2 ParseVec2(const std::string& text) {
  float v[2] = {0, 0};
  if (!ParseFloats(text, v, 2)) return D3DXVECTOR2(0, 0);
  return D3DXVECTOR2(v[0], v[1]);
}

Vec3 ParseVec3(const std::string& text) {
  float v[3] = {0, 0, 0};
  if (!ParseFloats(text, v, 3)) return Vec3(0, 0, 0);
  return Vec3(v[0], v[1], v[2]);
}

D3DXVECTOR4 ParseVec4(const std::string& text) {
  float v[4] = {0, 0, 0, 0};
  if (!ParseFloats(text, v, 4)) return D3DXVECTOR4(0, 0, 0, 0);
  return D3DXVECTOR4(v[0], v[1], v[2], v[3]);
}

int ListDirectory(const char* folder, std::vector<std::string>& paths,
                  std::vector<std::string>& names) {
  namespace fs = std::filesystem;
  paths.clear();
  names.clear();
  if (!folder) return 0;
  std::error_code ec;
  const fs::path dir = ResolveDataPath(folder);
  if (dir.empty() || !fs::is_directory(dir, ec)) return 0;
  // Each file's full path: the folder made absolute against the current
  // folder, "/" and the name (the checked reader takes it while it lies inside
  // the game folder).
  std::string whole = fs::absolute(dir, ec).string();
  if (ec) return 0;
  while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
  int count = 0;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    std::string name = it->path().filename().string();
    if (it->is_directory(entryError) || entryError) {
      // A folder under a file's name (one with an extension) is a damaged
      // file to whoever reads the folder's files: it is named, once.
      const size_t dot = name.find('.', 1);
      if (!entryError && dot != std::string::npos && dot + 1 < name.size())
        ResFileExists((dir.string() + "/" + name).c_str());
      continue;
    }
    paths.push_back(whole + "/" + name);
    names.push_back(name);
    ++count;
  }
  return count;
}

}  // namespace ConfigUtils
