/*
 * Holds the process-wide settings and key map, and finds a resolution index's screen size in a
 * fixed table.
 */
#include "Misc/GameConfig.h"

GameConfigData GameConfig;
uint8_t ActionKeyTable[128];

bool ResolutionSize(int32_t index, int* width, int* height) {
  static const int sizes[7][2] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 960}, {1280, 1024}, {1600, 1200}};
  if (index < 0 || index > 6) return false;
  *width = sizes[index][0];
  *height = sizes[index][1];
  return true;
}
