#pragma once
// The game configuration record: display, quality, sound and control settings
// and the key map, kept between runs in "saves/config.cfg" as a fixed 402-byte
// record of 63 fields (no header, version or checksum).
//
// The settings are process-wide: the options dialog and the key menus edit
// them, the display set-up, the renderer and the sound read them, and several
// are console variables (the name in quotes below). Reading and writing the
// file is the application core's (App/Config.h).
#include <cstddef>
#include <cstdint>

constexpr const char* CONFIG_FILE = "saves/config.cfg";
constexpr const char* CONFIG_DEFAULT_FILE = "saves/config_default.cfg";
constexpr size_t CONFIG_RECORD_SIZE = 402;
constexpr size_t CONFIG_NAME_SIZE = 32;
constexpr size_t PLAYER_NAME_MAX = 20;  // characters the menus let a player type

// The record's fields in file order (field 48, the key map, is `ActionKeyTable`).
// Flags are 32-bit integers used as 0 or 1.
struct GameConfigData {
  int32_t color32 = 0;                  // 1  forced to 1 at load
  int32_t tripleBuffering = 0;          // 2  full screen only
  int32_t shadows = 0;                  // 3  "shadows"
  int32_t displayOption = 0;            // 4  cleared by the display set-up
  int32_t textureCompression = 0;       // 5
  int32_t reflections = 0;              // 6
  int32_t postProcessing = 0;           // 7  forced to 1 at load
  int32_t hardwareVertexProcessing = 0; // 8  forced to 1 at load
  int32_t pureDevice = 0;               // 9
  int32_t viewDistance = 0;             // 10 0 far, 1 medium, 2 near
  int32_t resolution = 0;               // 11 index 0-6
  int32_t anisotropy = 0;               // 12 index 0-8
  int32_t textureFilter = 0;            // 13 0-4
  int32_t textureQuality = 0;           // 14
  int32_t lightmapFormat = 0;           // 15
  int32_t bumpQuality = 0;              // 16
  int32_t sky = 0;                      // 17
  int32_t pixelShader11 = 0;            // 18 set from the hardware
  int32_t bump = 1;                     // 19 "bump"
  int32_t antialiasing = 0;             // 20 n-th supported multisample type
  int32_t gamma = 0;                    // 21 0-100
  int32_t textureDetail = 0;            // 22
  int32_t grass = 1;                    // 23 "grass"; forced to 1 at load
  float mapSetting = 0.0f;              // 24 read by map loading; forced to 0 at load
  int32_t grassRange = 0;               // 25 read by grass drawing; forced to 25 at load
  int32_t soundOn = 0;                  // 26
  int32_t eaxOn = 0;                    // 27
  int32_t speakerConfig = 0;            // 28 0-7
  int32_t soundVirtualization = 0;      // 29 0-3
  int32_t hardwareSound = 0;            // 30
  int32_t musicOn = 0;                  // 31
  int32_t musicVolume = 0;              // 32
  uint8_t nPatches = 0;                 // 33
  int32_t modelRenderLevel = 0;         // 34
  int32_t shadingQuality = 0;           // 35 shadow map 64 << n
  int32_t saveSlot = 0;                 // 36 0-7
  uint8_t characterClass = 0;           // 37 soldier, mage, thief
  int32_t refreshRate = 0;              // 38 index 0-6
  int32_t selfShade = 1;                // 39 "selfshade"
  int32_t vegetationAnimation = 0;      // 40 forced to 1 at load
  int32_t occlude = 1;                  // 41 "occlude"; forced to 0 at load
  int32_t pixelShaderLevel = 0;         // 42 0-3
  int32_t vertexShaderLevel = 0;        // 43 0-1
  int32_t smoothShadows = 1;            // 44 "smooth_shadows"
  int32_t effectsVolume = 0;            // 45
  int32_t soundVolume = 0;              // 46
  int32_t objShadows = 0;               // 47 "objshadows"
  uint8_t dialogShown = 0;              // 49 written from SaveConfig's argument
  float mouseSensitivity = 0.005f;      // 50 outside (0, 10] it becomes 0.005
  float mouseSetting2 = 0.0f;           // 51 invert mouse: not 0 inverts the look (options screen: 0.0 or 1.0)
  char playerName[CONFIG_NAME_SIZE] = {};       // 52 empty → "Player"
  char gameName[CONFIG_NAME_SIZE] = "Kavel";  // 53 multiplayer game name
  int32_t bumpLevel = 1;                // 54 "bump_level"
  int32_t parallax = 1;                 // 55 "parallax"
  uint8_t hdr = 0;                      // 56 0 off, 1 on, 2 on with high quality
  uint8_t reserved = 0;                 // 57 stored and restored only
  uint8_t windowed = 0;                 // 58
  uint8_t physics = 0;                  // 59 forced to 1 at load
  uint8_t dof = 0;                      // 60 "dof"
  uint8_t video = 0;                    // 61
  uint8_t deffered = 0;                 // 62 "deffered": the deferred frame renderer
  int32_t hdrQuality = 0;               // 63
};

extern GameConfigData GameConfig;

// One key code per game action: 1-237 keyboard scan codes, 238/239 wheel up and
// down, 240-242 left, right and middle mouse button, 0 no key.
extern uint8_t ActionKeyTable[128];

// The screen size of a resolution index (field 11): 640 x 480, 800 x 600,
// 1024 x 768, 1152 x 864, 1280 x 960, 1280 x 1024, 1600 x 1200. False, with
// the sizes untouched, for an index outside 0-6.
bool ResolutionSize(int32_t index, int* width, int* height);
