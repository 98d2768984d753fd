#pragma once
// What a level's script texts name that the level's first frames would make:
// the image files named by string literals (the script interface's sprite
// sheets), the files run with dofile (read and looked through too), and
// whether a script activates the hero's handheld. The load makes these
// behind the loading screen (LUA/ScriptFactory.cpp, the level script step).
#include <functional>
#include <set>
#include <string>
#include <vector>

struct ScriptNamedFiles {
  std::vector<std::string> images;  // in the order first named, each once
  bool activatesHandheld = false;   // "activateCorvath" is called
  std::vector<int> grenadeTools;    // tools given by number to the grenade kinds' setters, each once
};

// Looks through `text` (a Lua chunk; comments are skipped) and, through
// `read`, every file it runs with dofile of a literal name, each once (at
// most 64 files). `read` gives a file's text, "" when there is none.
void CollectScriptNamedFiles(const std::string& text, const std::function<std::string(const std::string&)>& read,
                             ScriptNamedFiles& out);
