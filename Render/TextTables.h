#pragma once
// The UTF-16 text tables under "txt" (menus, messages, level help, object and
// key names) and the surface material table of "txt/materialnum.txt".
#include <cstdint>
#include <string>

// Characters a text read by LoadTextById may fill, its terminating NULs included:
// a text holds at most 4095 characters.
constexpr int TEXT_BUFFER_CHARS = 4097;

// Reads text `id` of the table `path` (a file of 16-bit little-endian
// characters: a two-byte mark, then lines "<id> <text>" ending in CR LF) into
// `out`, which must hold TEXT_BUFFER_CHARS characters. Guillemets become the
// quotation mark, the en dash "-" and the ellipsis a single ".". A missing file
// leaves `out` as it was; an id that no line carries leaves it empty (when any
// line carried a number). The file is read afresh on every call.
void LoadTextById(const char* path, int32_t id, char16_t* out);

// One line of a text table as a wide string (read with LoadTextById), every
// backslash followed by "n" turned into a line break. A missing file or line
// gives an empty string and one log row naming both.
std::u16string loadUniTextFromFile(const std::string& file, int32_t line);

constexpr int MATERIAL_COUNT = 64;
constexpr int MATERIAL_NAME_SIZE = 128;
constexpr const char* MATERIAL_FILE = "txt/materialnum.txt";

struct MaterialName {
  char name[MATERIAL_NAME_SIZE];
  int32_t id;  // -1 when the id has no line in the file
};

// Per-material effects, step sounds and physics parameters. The sound and
// combat code keep further fields of their own beside these.
struct MaterialInfoRecord {
  char shootEmitter1[128];    // "SHOOT_EMT1"
  char shootEmitter2[128];    // "SHOOT_EMT2"
  char grenadeEmitter1[128];  // "GRANATA_EMT1"
  char grenadeEmitter2[128];  // "GRANATA_EMT2"
  uint8_t stepMaterial;       // material whose footsteps play here ("STEP_SOUND")
  char particleName[128];     // "3DPART"
  uint8_t usedInLevel;        // set by the level and mesh loaders
  float physParams[3];        // "PHYS_PARAMS"; 0.5, 1, 1 by default
};

// A material as the step and impact sounds see it: whether material m (0..63)
// has loaded properties, and its name (null or empty when it has none).
struct SoundMaterialInfo {
  bool loaded;
  const char* name;
  int stepSoundNumber;  // the step-sound row the material plays
};

extern MaterialName MaterialNames[MATERIAL_COUNT];
extern MaterialInfoRecord MaterialInfo[MATERIAL_COUNT];

// At one-time scene initialisation: names and ids, default physics parameters.
void LoadMaterialNames();
// The used flags: all cleared before a level's maps and models load; a map
// face or a loaded mesh marks its material (out-of-table numbers are ignored).
void ClearMaterialUsedFlags();
void MarkMaterialUsed(int32_t material);
bool IsMaterialUsed(int32_t material);
// While a level loads, after the used materials are marked: the properties of
// the used materials.
void LoadMaterialProperties();
// The material of that name (case ignored), or -1. One last character of code
// 32 or less is cut from `name` in place; names shorter than 2 give -1.
int FindMaterialByName(char* name);
// A material's sound record (the step and impact sounds).
SoundMaterialInfo SoundMaterialOf(int material);
