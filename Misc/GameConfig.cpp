#include "Misc/GameConfig.h"

GameConfigData GameConfig;
uint8_t ActionKeyTable[128];
