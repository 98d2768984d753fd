#include "tools/ToolTable.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Effects/Emitters.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/ToolAiming.h"
#include "Platform/DataPath.h"
#include "Render/TextureTables.h"
#include "Sound/Sound.h"
#include "file_system/file_system.h"
#include "persons/Model.h"

std::array<int32_t, MAX_TOOL_ID + 1> ToolIndex{};
std::vector<ToolDesc> ToolRecords(1);

namespace {

constexpr float kDegToRad = 0.017453292f;
const char* const kDefaultIcon = "tools/icons/global_icon.dds";
const char* const kCommonPickupSound = "sounds\\predmet\\pickup\\mag4.wav";

uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The definition file's images over the record: N bytes of the record, then two
// M-byte weapon parts over zeroed parts. Sizes beyond the record or the file
// are refused and nothing is copied.
bool ReadDefinition(const char* path, ToolDesc& t) {
  std::vector<uint8_t> b;
  auto refuse = [path](const std::string& why) {
    LOG_MSG(3, std::string("Tool definition ") + path + ": " + why);
    return false;
  };
  if (!ResReadFile(path, b)) return refuse("the file cannot be read");
  if (b.size() < 4) return refuse("no record size");
  const uint32_t n = ReadU32(b, 0);
  if (n > TOOL_DESC_SIZE) return refuse("record size " + std::to_string(n) + " exceeds the record");
  if (b.size() - 4 < size_t(n) + 4) return refuse("the file ends inside the record");
  const uint32_t m = ReadU32(b, 4 + n);
  if (m > WEAPON_PART_SIZE) return refuse("weapon part size " + std::to_string(m) + " exceeds the part");
  if (b.size() - 8 - n < size_t(m) * 2) return refuse("the file ends inside the weapon parts");
  std::memcpy(t.bytes.data(), b.data() + 4, n);
  // The image's own texts are cut to 127 units and terminated, as the text
  // file's are: a full field would run into the next one.
  for (size_t text : {tool::DisplayName, tool::Description}) t.setU16(text + 2 * (TOOL_TEXT_UNITS - 1), 0);
  // The parts are their own images; the record's bytes of them stay zero.
  std::memset(t.bytes.data() + tool::PrimaryPart, 0, 2 * WEAPON_PART_SIZE);
  for (size_t k = 0; k < 2; ++k) {
    t.parts[k].clear();
    std::memcpy(t.parts[k].bytes.data(), b.data() + 8 + n + k * m, m);
  }
  return true;
}

void ScaleVec3(WeaponPart& p, size_t at, float f) { p.setVec3(at, p.vec3(at) * f); }

// Flash model and muzzle emitters of the parts with a flash; the emitters wait
// finished until a shot uses them.
void LoadPartEmitters(WeaponPart& p) {
  p.emitter1 = LoadEmitterReusingSlot(p.text(wpart::Emitter1File, wpart::FileNameSize).c_str());
  p.emitter2 = LoadEmitterReusingSlot(p.text(wpart::Emitter2File, wpart::FileNameSize).c_str());
  for (int32_t e : {p.emitter1, p.emitter2})
    if (EmitterInstance* em = GetEmitter(e)) em->setU8(emt::Finished, 1);
}

void PrepareWeaponParts(ToolDesc& t, uint8_t flag) {
  for (WeaponPart& p : t.parts) {
    if (!p.u8(wpart::Flash)) continue;
    p.flashModel = LoadMeshSlotEx(p.text(wpart::FlashModelFile, wpart::FileNameSize).c_str(), flag);
    for (size_t at : {wpart::FlashOffset, wpart::Emitter1Point, wpart::Emitter2Point, wpart::Emitter1Aim,
                      wpart::Emitter2Aim})
      ScaleVec3(p, at, 0.1f);
    LoadPartEmitters(p);
  }
}

void LoadToolSounds(ToolDesc& t) {
  if (t.i32(tool::PickupSoundMark) == -1) {
    const std::string pickup = t.text(tool::PickupSoundFile, tool::SoundFileSize);
    t.pickupSound = LoadSound(pickup.c_str(), -1.0f, -1.0f, 0, false, nullptr, 0, false, false);
    if (t.pickupSound == -1) t.pickupSound = LoadSound(kCommonPickupSound, -1.0f, -1.0f, 0, false, nullptr, 0, false, true);
  }
  const std::string effect = t.text(tool::EffectSoundFile, tool::SoundFileSize);
  t.effectSound = LoadSound(effect.c_str(), -1.0f, -1.0f, 0, false, nullptr, t.u8(tool::EffectSoundLooped), false, false);
}

// Loads the tool into its record from a definition path: icon, texts, images,
// parts, sounds, angles and model. False when the file cannot be used (the
// record then keeps its icon, texts and loaded flag).
bool LoadRecord(int32_t id, const char* path, uint8_t flag) {
  ToolDesc& t = ToolRecords[size_t(ToolIndex[size_t(id)])];
  char icon[32];
  std::snprintf(icon, sizeof icon, "tools/icons/tool_%4.4d.dds", id);
  int32_t iconSlot = CreateMdlTexture(icon, 0, 0.0f, 0, D3DFMT_DXT5, 1, 0, 0, flag);
  if (iconSlot == -1) iconSlot = CreateMdlTexture(kDefaultIcon, 0, 0.0f, 0, D3DFMT_DXT5, 1, 0, 0, flag);
  LoadToolTexts(id);
  const bool read = ReadDefinition(path, t);
  // Set after the image, so no stored value replaces them.
  t.icon = iconSlot;
  t.loaded = true;
  if (!read) return false;
  t.toolId = id;
  ToolAimingFlags[size_t(id)] = t.u8(tool::AimingStance) != 0;
  PrepareWeaponParts(t, flag);
  LoadToolSounds(t);
  t.setVec3(tool::Angles, t.vec3(tool::Angles) * kDegToRad);
  t.modelSlot = LoadMeshSlotEx(t.text(tool::ModelFile, tool::ModelFileSize).c_str(), flag);
  return true;
}

// Whether the model slot still holds the model loaded from `file`; a tool with
// no file of its own has nothing to load again.
bool SlotHolds(int32_t slot, const std::string& file) {
  if (file.empty()) return true;
  const Model* m = GetModel(slot);
  return m && m->name == file;
}

// A loaded tool keeps its record for the whole run, but its models (its own
// and its parts' flash models) loaded without the permanent flag go with the
// level's models: the first time the tool is asked for after that, a model
// whose slot no longer holds its file is loaded again. Otherwise a person's
// hand in the next level would hold whatever model took the slot (a figure
// for a rifle).
void ReloadGoneModels(ToolDesc& t, uint8_t flag) {
  const std::string file = t.text(tool::ModelFile, tool::ModelFileSize);
  if (t.modelSlot != -1 && !SlotHolds(t.modelSlot, file)) t.modelSlot = LoadMeshSlotEx(file.c_str(), flag);
  for (WeaponPart& p : t.parts) {
    if (!p.u8(wpart::Flash) || p.flashModel == -1) continue;
    const std::string flash = p.text(wpart::FlashModelFile, wpart::FileNameSize);
    if (!SlotHolds(p.flashModel, flash)) p.flashModel = LoadMeshSlotEx(flash.c_str(), flag);
  }
}

}  // namespace

void ReloadToolEmitters(int32_t toolId) {
  if (toolId < 0 || toolId > MAX_TOOL_ID || ToolIndex[size_t(toolId)] == 0) return;
  for (WeaponPart& p : ToolRecords[size_t(ToolIndex[size_t(toolId)])].parts)
    if (p.u8(wpart::Flash)) LoadPartEmitters(p);
}

namespace {

bool Refused(int32_t id) { return id < 1 || id > MAX_TOOL_ID || ToolIndex[size_t(id)] == 0; }

// A definition path from data: slashes, inside the game folder, no "..".
bool SafeDataPath(const std::string& path) {
  const std::string p = SlashPath(path);
  if (!IsInsideGameFolder(p)) return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (p.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// One line of the UTF-16 text: its units up to (not including) the line end.
bool NextLine(const std::vector<char16_t>& text, size_t& at, std::u16string& line) {
  if (at >= text.size()) return false;
  line.clear();
  while (at < text.size() && text[at] != u'\n') {
    if (line.size() < 5000) line.push_back(text[at]);
    ++at;
  }
  ++at;
  while (!line.empty() && line.back() == u'\r') line.pop_back();
  return true;
}

// The leading whitespace-separated fields of a line as narrow text (ASCII).
std::vector<std::string> Fields(const std::u16string& line, size_t count) {
  std::vector<std::string> out;
  size_t i = 0;
  while (out.size() < count) {
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= line.size()) break;
    std::string f;
    while (i < line.size() && line[i] != u' ' && line[i] != u'\t') f.push_back(char(line[i] < 128 ? line[i] : '?')), ++i;
    out.push_back(f);
  }
  return out;
}

// A whole decimal number at the start of a field, as "%d" reads it.
bool ScanInt(const std::string& s, int32_t& v) {
  char* end = nullptr;
  const long n = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return false;
  v = int32_t(n);
  return true;
}

// The text after the line's second blank, cut to 127 units and terminated.
void SetText(ToolDesc& t, size_t at, const std::u16string& line) {
  const size_t first = line.find(u' ');
  const size_t second = first == std::u16string::npos ? first : line.find(u' ', first + 1);
  if (second == std::u16string::npos) return;
  const std::u16string text = line.substr(second + 1, TOOL_TEXT_UNITS - 1);
  for (size_t k = 0; k < TOOL_TEXT_UNITS; ++k) t.setU16(at + 2 * k, k < text.size() ? uint16_t(text[k]) : 0);
}

}  // namespace

std::u16string ToolDesc::text16(size_t at) const {
  std::u16string s;
  for (size_t k = 0; k < TOOL_TEXT_UNITS; ++k) {
    const uint16_t c = u16(at + 2 * k);
    if (c == 0) break;
    s.push_back(char16_t(c));
  }
  return s;
}

void InitToolsTable() {
  StartupLog("InitToolsTable Start");
  // Only the numbers whose file or archive the folder lists are asked for
  // (all of them when it cannot be listed): asking for all ten thousand names
  // looked at the folder ten thousand times.
  std::vector<bool> listed(size_t(MAX_TOOL_ID), false);
  std::vector<std::string> names;
  const bool haveList = ResFolderNames("tools", names);
  for (const std::string& n : names) {
    int id = -1, end = 0;
    if (n.size() == 13 && std::sscanf(n.c_str(), "tool_%4d%n", &id, &end) == 1 && end == 9 && id >= 0 &&
        id < MAX_TOOL_ID && (n.compare(9, 4, ".tol") == 0 || n.compare(9, 4, ".res") == 0))
      listed[size_t(id)] = true;
  }
  int32_t counter = 1;
  for (int32_t id = 0; id < MAX_TOOL_ID; ++id) {
    ToolIndex[size_t(id)] = 0;
    if (haveList && !listed[size_t(id)]) continue;
    char name[32];
    std::snprintf(name, sizeof name, "tools/tool_%4.4d.tol", id);
    if (ResFileExists(name)) ToolIndex[size_t(id)] = counter++;
  }
  ToolIndex[MAX_TOOL_ID] = 0;
  ToolRecords.assign(size_t(counter), ToolDesc());
  ToolAimingFlags.reset();
  StartupLog(("InitToolsTable Ok [" + std::to_string(counter - 1) + "]").c_str());
}

ToolDesc* FindTool(int32_t toolId) {
  if (Refused(toolId) || size_t(ToolIndex[size_t(toolId)]) >= ToolRecords.size()) return nullptr;
  return &ToolRecords[size_t(ToolIndex[size_t(toolId)])];
}

bool ToolZooms(int32_t toolId) {
  const ToolDesc* t = FindTool(toolId);
  return t && t->u8(tool::Zoomable) != 0;
}

int32_t LoadTool(int32_t toolId, uint8_t flag) {
  ToolDesc* t = FindTool(toolId);
  if (!t) return 0;
  if (t->loaded) {
    ReloadGoneModels(*t, flag);
    return toolId;
  }
  char path[32];
  std::snprintf(path, sizeof path, "tools/tool_%4.4d.tol", toolId);
  return LoadRecord(toolId, path, flag) ? toolId : -1;
}

int32_t LoadToolFromFile(const char* path, int32_t, uint8_t flag) {
  if (!path) return 0;
  const std::string p = SlashPath(path);
  const size_t dot = p.find('.');
  if (dot == std::string::npos || dot < 4) return 0;
  if (!SafeDataPath(p)) {
    LOG_MSG(3, "Tool definition path " + p + " leaves the game folder");
    return 0;
  }
  int32_t id = 0;
  for (size_t k = dot - 4; k < dot; ++k) {
    if (p[k] < '0' || p[k] > '9') return 0;
    id = id * 10 + (p[k] - '0');
  }
  ToolDesc* t = FindTool(id);
  if (!t) return 0;
  if (t->loaded) {
    ReloadGoneModels(*t, flag);
    return id;
  }
  return LoadRecord(id, p.c_str(), flag) ? id : 0;
}

bool ToolBulletParams(int32_t id, float* v) {
  if (!v || LoadTool(id, 0) != id) return false;
  const ToolDesc* t = FindTool(id);
  if (!t) return false;
  const size_t shot = tool::PrimaryShot;
  v[0] = float(t->i32(shot + tool::ShotSpeed));
  v[1] = float(t->i32(shot + tool::ShotSpeedDeviation));
  v[2] = float(t->i32(shot + tool::ShotDamage));
  v[3] = float(t->i32(shot + tool::ShotDamageDeviation));
  v[4] = float(t->i32(shot + tool::ShotSpread));
  v[5] = float(t->i32(tool::BulletFactor));
  return true;
}

void LoadToolTexts(int32_t toolId) {
  ToolDesc* t = FindTool(toolId);
  if (!t) return;
  std::vector<uint8_t> bytes;
  if (!ResReadFile("txt/tools.txt", bytes) || bytes.size() < 2) {
    LOG_MSG(3, "The tool texts \"txt/tools.txt\" cannot be read: tool " + std::to_string(toolId) + " keeps its texts");
    return;
  }
  std::vector<char16_t> text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
  size_t at = 0;
  std::u16string line;
  bool found = false;
  while (!found && NextLine(text, at, line)) {
    const std::vector<std::string> f = Fields(line, 2);
    int32_t id = 0;
    found = f.size() == 2 && ScanInt(f[0], id) && id == toolId;
  }
  if (!found) return;
  while (NextLine(text, at, line)) {
    const std::vector<std::string> f = Fields(line, 3);
    if (f.empty()) continue;
    int32_t code = 0, value = 0;
    if (f.size() < 2 || !ScanInt(f[1], code)) return;
    const bool hasValue = f.size() > 2 && ScanInt(f[2], value);
    switch (code) {
      case 1: SetText(*t, tool::DisplayName, line); break;
      case 2: SetText(*t, tool::Description, line); break;
      case 3: case 4: case 5: case 6: break;
      case 7: if (hasValue) t->setI32(tool::HoldAnimationSubset, value); break;
      case 9: if (hasValue) t->setI32(tool::HoldAnimationSet, value); break;
      case 10: if (hasValue) t->setU8(tool::TextValue10, uint8_t(value)); break;
      default: return;
    }
  }
}
