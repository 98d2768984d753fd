#pragma once
// The aiming flag of each tool's definition, by tool id: a person handed back
// to its AI while it sees the hero takes the aiming stance only when the tool
// it holds has the flag. The tool table fills an entry when it loads the
// tool's definition; the person motion layer reads it. The two libraries do
// not link each other, so the flags live here.
#include <bitset>
#include <cstdint>

extern std::bitset<10000> ToolAimingFlags;

// True for a tool id whose loaded definition has its aiming flag.
inline bool ToolTakesAimingStance(int32_t toolId) {
  return toolId > 0 && toolId < int32_t(ToolAimingFlags.size()) && ToolAimingFlags[size_t(toolId)];
}
