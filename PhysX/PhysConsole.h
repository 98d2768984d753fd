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
  // The same command in the developer console's handler form (name, argument).
  float (*consoleHandler)(const char* name, const char* arg);
};

// Fills the table PhysicsConsoleCommands() with the eight commands in their
// start-up order; the application's wiring hands each to RegisterConsoleCommand
// (Misc/Console.h) by its consoleHandler, together with the float variables
// "mult1" and "mult2" (g_MinImpulseCoefficient, g_MaxImpulseCoefficient).
void RegisterPhysicsConsoleCommands();
const std::vector<PhysicsConsoleCommand>& PhysicsConsoleCommands();

// The script runtime's run counters for "nx_stats": runs per script name, the
// number of timed updates and their average processor cycles.
struct ScriptStatistics {
  std::map<std::string, int> runs;
  int updates = 0;
  double averageTicks = 0;
};
// "nx_stats" asks them through the service `scriptStatistics` (Misc/Services.h)
// and prints the level's resource list (persons, models, textures) through
// `printResourceMap`.
