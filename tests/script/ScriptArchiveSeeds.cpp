// Writes the seeds of the script factory archive fuzz target:
//   kavel_scriptseeds tests/script/archive_seeds
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "LUA/ScriptFactory.h"
#include "LUA/ScriptTypes.h"

// Saves two factories built in memory, one left as constructed and one holding two scripts and a
// global variable, through ScriptFactory::Save, so the seeds have the layout that Save writes.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_scriptseeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  auto save = [&](const std::string& name, ScriptFactory& f) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    f.Save(out);
    // False when the file could not be opened, as in a folder that does not exist: ofstream
    // creates files, not folders.
    return bool(out);
  };
  ScriptFactory empty;
  ScriptFactory full;
  for (int i = 0; i < 2; ++i) {
    auto s = std::make_unique<GameScript>("scripts/s" + std::to_string(i) + ".script");
    s->ownerType = PersonType;
    s->ownerId = i;
    s->active = true;
    s->localVars["v"] = float(i);
    SoundPtr sound;
    sound.fileName = "sounds/loop.wav";
    sound.status = 5;
    s->sounds["loop"] = sound;
    full.scripts["personrScript" + std::to_string(i)] = std::move(s);
  }
  full.globalVars["g"] = 2;
  return save("empty.sfsav", empty) && save("full.sfsav", full) ? 0 : 1;
}
