// UTF-16 text tables and the material table.
#include "Render/TextTables.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Misc/LogMgr.h"
#include "Platform/DataPath.h"
#include "file_system/file_system.h"

MaterialName MaterialNames[MATERIAL_COUNT];
MaterialInfoRecord MaterialInfo[MATERIAL_COUNT];

namespace {

constexpr size_t kLinePiece = 9999;  // characters of one line read at a time
constexpr int kTextLimit = 4096;     // characters copied, the last then cut

// A table's stream read a piece at a time: asked for two bytes per character
// the stream's own reads cost more than the table's parsing.
class PieceReader {
 public:
  explicit PieceReader(FILE* f) : f_(f) {}
  // The next two bytes; false when fewer than two are left.
  bool Pair(unsigned char b[2]) {
    for (int k = 0; k < 2; ++k) {
      if (pos_ == size_) {
        size_ = std::fread(piece_, 1, sizeof piece_, f_);
        pos_ = 0;
        if (size_ == 0) return false;
      }
      b[k] = piece_[pos_++];
    }
    return true;
  }

 private:
  FILE* f_;
  unsigned char piece_[16384];
  size_t size_ = 0, pos_ = 0;
};

// Reads up to kLinePiece characters of one line (its line feed included) into
// `line`, NUL-terminated. False at end of file with nothing read.
bool ReadLine(PieceReader& in, std::vector<char16_t>& line) {
  line.clear();
  unsigned char b[2];
  while (line.size() < kLinePiece && in.Pair(b)) {
    char16_t c = char16_t(b[0] | (b[1] << 8));
    line.push_back(c);
    if (c == u'\n') break;
  }
  if (line.empty()) return false;
  line.push_back(0);
  return true;
}

// The leading decimal number of a line, as "%d" reads it.
bool ParseId(const std::vector<char16_t>& line, int32_t& id) {
  size_t i = 0;
  while (line[i] == u' ' || line[i] == u'\t' || line[i] == u'\r' || line[i] == u'\n' || line[i] == u'\v' ||
         line[i] == u'\f')
    ++i;
  bool negative = false;
  if (line[i] == u'-' || line[i] == u'+') negative = line[i++] == u'-';
  if (line[i] < u'0' || line[i] > u'9') return false;
  int64_t v = 0;
  while (line[i] >= u'0' && line[i] <= u'9') {
    v = v * 10 + (line[i++] - u'0');
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  }
  id = int32_t(negative ? -v : v);
  return true;
}

char16_t MapTypographic(char16_t c) {
  switch (c) {
    case 0x00AB:
    case 0x00BB:
      return u'"';
    case 0x2013:
      return u'-';
    case 0x2026:
      return u'.';
    default:
      return c;
  }
}

// One last character of code 32 or less (bytes taken as signed) is cut.
void TrimLast(char* name) {
  size_t n = std::strlen(name);
  if (n && static_cast<signed char>(name[n - 1]) <= 32) name[n - 1] = 0;
}

void Copy(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }

// A header line: a material id and a one-word name. The id must stand alone
// as a word, so that a keyword starting with digits ("3DPART") is not taken
// for the header of material 3.
bool ParseHeader(const char* line, int& id, char* name) {
  int end = 0;
  if (std::sscanf(line, "%d%n", &id, &end) != 1) return false;
  if (line[end] != ' ' && line[end] != '\t') return false;
  return std::sscanf(line, "%d %127s", &id, name) == 2;
}

}  // namespace

void LoadTextById(const char* path, int32_t id, char16_t* out) {
  FILE* f = ResFOpen(path, "rb");
  if (!f) return;
  PieceReader in(f);
  unsigned char mark[2];
  if (!in.Pair(mark)) {
    std::fclose(f);
    return;
  }
  std::vector<char16_t> line;
  line.reserve(kLinePiece + 1);
  bool found = false;
  while (ReadLine(in, line)) {
    int32_t lineId;
    if (!ParseId(line, lineId)) continue;
    if (lineId != id) {
      out[0] = 0;
      continue;
    }
    found = true;
    break;
  }
  std::fclose(f);
  if (!found) return;

  // The text starts after the first space from the line's second character on.
  size_t start = 1;
  while (line[start] != 0 && line[start] != u' ') ++start;
  if (line[start] == 0) {
    out[0] = 0;
    return;
  }
  ++start;
  int n = 0;
  for (size_t i = start;; ++i) {
    char16_t c = MapTypographic(line[i]);
    out[n++] = c;
    if (c == u'\r' || c == u'\n' || c == 0 || n == kTextLimit) break;
  }
  out[n - 1] = 0;
  out[n] = 0;
}

void LoadMaterialNames() {
  for (int i = 0; i < MATERIAL_COUNT; ++i) {
    MaterialNames[i].name[0] = 0;
    MaterialNames[i].id = -1;
    MaterialInfo[i].physParams[0] = 0.5f;
    MaterialInfo[i].physParams[1] = 1.0f;
    MaterialInfo[i].physParams[2] = 1.0f;
  }
  FILE* f = ResFOpenKept(MATERIAL_FILE);  // read once, kept for the many reads of a load
  if (!f) return;
  char line[256], name[128];
  int id;
  while (std::fgets(line, sizeof line, f)) {
    if (!ParseHeader(line, id, name) || id < 0 || id >= MATERIAL_COUNT) continue;
    TrimLast(name);
    Copy(MaterialNames[id].name, MATERIAL_NAME_SIZE, name);
    MaterialNames[id].id = id;
  }
  std::fclose(f);
}

void ClearMaterialUsedFlags() {
  for (MaterialInfoRecord& m : MaterialInfo) m.usedInLevel = 0;
}

void MarkMaterialUsed(int32_t material) {
  if (material >= 0 && material < MATERIAL_COUNT) MaterialInfo[material].usedInLevel = 1;
}

bool IsMaterialUsed(int32_t material) {
  return material >= 0 && material < MATERIAL_COUNT && MaterialInfo[material].usedInLevel != 0;
}

void LoadMaterialProperties() {
  for (auto& m : MaterialNames) {
    m.name[0] = 0;
    m.id = -1;
  }
  FILE* f = ResFOpenKept(MATERIAL_FILE);  // read once, kept for the many reads of a load
  if (!f) return;
  char line[256], word[128];
  int id;
  bool pending = false;  // `line` holds a header still to be handled
  for (;;) {
    if (!pending && !std::fgets(line, sizeof line, f)) break;
    pending = false;
    if (!ParseHeader(line, id, word) || id < 0 || id >= MATERIAL_COUNT) continue;
    TrimLast(word);
    Copy(MaterialNames[id].name, MATERIAL_NAME_SIZE, word);
    MaterialNames[id].id = id;
    MaterialInfoRecord& m = MaterialInfo[id];
    if (!m.usedInLevel) continue;
    m.stepMaterial = uint8_t(id);
    m.particleName[0] = 0;
    while (std::fgets(line, sizeof line, f)) {
      int next;
      if (ParseHeader(line, next, word) && next != -1) {
        pending = next >= 0 && next < MATERIAL_COUNT;
        break;
      }
      if (std::sscanf(line, "SHOOT_EMT1 %127s", word) == 1) {
        Copy(m.shootEmitter1, sizeof m.shootEmitter1, word);
      } else if (std::sscanf(line, "SHOOT_EMT2 %127s", word) == 1) {
        Copy(m.shootEmitter2, sizeof m.shootEmitter2, word);
      } else if (std::sscanf(line, "GRANATA_EMT1 %127s", word) == 1) {
        Copy(m.grenadeEmitter1, sizeof m.grenadeEmitter1, word);
      } else if (std::sscanf(line, "GRANATA_EMT2 %127s", word) == 1) {
        Copy(m.grenadeEmitter2, sizeof m.grenadeEmitter2, word);
      } else if (std::sscanf(line, "3DPART %127s", word) == 1) {
        Copy(m.particleName, sizeof m.particleName, word);
      } else if (std::sscanf(line, "STEP_SOUND %127s", word) == 1) {
        int step = FindMaterialByName(word);
        if (step >= 0) m.stepMaterial = uint8_t(step);
      } else {
        std::sscanf(line, "PHYS_PARAMS %f %f %f", &m.physParams[0], &m.physParams[1], &m.physParams[2]);
      }
    }
  }
  std::fclose(f);
}

int FindMaterialByName(char* name) {
  if (!name || std::strlen(name) < 2) return -1;
  TrimLast(name);
  size_t n = std::strlen(name);
  for (int i = 0; i < MATERIAL_COUNT; ++i)
    if (std::strlen(MaterialNames[i].name) == n && strcasecmp(MaterialNames[i].name, name) == 0) return i;
  return -1;
}

SoundMaterialInfo SoundMaterialOf(int material) {
  if (material < 0 || material >= MATERIAL_COUNT) return SoundMaterialInfo{false, nullptr, 0};
  // Only a used material has its properties read; any other plays its own row.
  const bool loaded = IsMaterialUsed(material) && MaterialNames[material].id != -1;
  return SoundMaterialInfo{loaded, MaterialNames[material].name,
                           loaded ? int(MaterialInfo[material].stepMaterial) : material};
}

std::u16string loadUniTextFromFile(const std::string& file, int32_t line) {
  std::vector<char16_t> buffer(TEXT_BUFFER_CHARS, 0);
  LoadTextById(file.c_str(), line, buffer.data());
  buffer.back() = 0;
  std::u16string text(buffer.data());
  if (text.empty()) {
    LOG_MSG(3, "loadUniTextFromFile(...) file[" + file + "] or line [" + std::to_string(line) + "] not found");
    return text;
  }
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
      out.push_back(u'\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}
