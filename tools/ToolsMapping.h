#pragma once
// The tool names that scripts, triggers and entity descriptions use instead of
// numbers: "tools/tools_mapping.txt", rebuilt at every level load.
#include <cstdint>
#include <map>
#include <string>

extern std::map<std::string, int32_t> ToolsMapping;

// Rebuilds ToolsMapping from "tools/tools_mapping.txt".
void LoadToolsMapping();
// The id mapped to a name (exact text), -1 for the empty text or an unknown name.
int32_t GetToolId(const std::string& name);
// The first name in name order mapped to the id; empty when none.
std::string GetToolName(int32_t toolId);
// `text` as a decimal number, `def` when it is none. The caller's file, line and
// type name are not used.
int32_t ParseIntOrDefault(const std::string& text, int32_t def, const char* file = nullptr, int line = 0,
                          const char* type = "int");
