#pragma once
// The physics console commands "nx_*": each handler takes the command's argument
// text and answers the float the console shows.
#include <functional>
#include <map>
#include <string>
#include <vector>

float NxVisCommand(const std::string& args);
float NxTmCommand(const std::string& args);
float NxActCommand(const std::string& args);
float NxActHWCommand(const std::string& args);
float NxCrCommand(const std::string& args);
float NxStatsCommand(const std::string& args);
float NxTraceContactsCommand(const std::string& args);
float NxDisableRaycastCommand(const std::string& args);

struct PhysicsConsoleCommand {
  const char* name;
  float (*handler)(const std::string& args);
};

// Registers the eight commands in their start-up order. Until the developer
// console takes them, they are kept in the table PhysicsConsoleCommands().
void RegisterPhysicsConsoleCommands();
const std::vector<PhysicsConsoleCommand>& PhysicsConsoleCommands();

// The script runtime's run counters for "nx_stats": runs per script name, the
// number of timed updates and their average processor cycles.
struct ScriptStatistics {
  std::map<std::string, int> runs;
  int updates = 0;
  double averageTicks = 0;
};
void SetScriptStatisticsSource(std::function<ScriptStatistics()> source);
// The level's resource list printer (persons, models, textures).
void SetResourceMapPrinter(std::function<void()> printer);
