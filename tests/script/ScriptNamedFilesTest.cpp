// What the level load makes for a level's first frames from its scripts' texts:
// the image files they name, the files they run with dofile looked through too,
// whether they activate the handheld, and the tools they make grenade kinds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "LUA/ScriptNamedFiles.h"

namespace {

// Checks CollectScriptNamedFiles without touching the disk: each case hands it a script's text and
// a reader backed by a map, then compares the images, the activation flag and the tool numbers
// gathered in a ScriptNamedFiles. A case that leaves out its tools expects none. The last test
// passes one ScriptNamedFiles to two calls, because results add up from script to script.
struct Case {
  const char* what;
  std::string text;
  std::vector<std::string> images;
  bool handheld;
  std::vector<int> tools;
};

TEST(ScriptNamedFiles, TheLevelLoadFindsWhatTheFirstFramesOfAScriptMake) {
  // The two files run each other, so a search that forgot which files it had been through would
  // not end. Starting from a.script it must give textures/a.dds, then TEXTURES/B.TGA, whose
  // capitals neither hide the extension nor get changed.
  const std::map<std::string, std::string> files = {
      {"scripts/a.script", "addScriptSprite('s', 'textures/a.dds', 0, 0, 8, 8) dofile(\"scripts/b.script\")"},
      {"scripts/b.script", "local t = \"TEXTURES/B.TGA\" activateCorvath(true) dofile('scripts/a.script')"},
  };
  const std::vector<Case> cases = {
      {"sheets in both quotes, each once, in order",
       "local sheet = \"textures/x.dds\"\naddScriptSprite(\"d\", 'textures/y.png', 0, 0, 1, 1)\n"
       "addScriptSprite(\"e\", sheet)\nf(\"textures/x.dds\")",
       {"textures/x.dds", "textures/y.png"}, false},
      {"not images: other files, names without a dot, escapes kept in the name",
       "addStaticTextFromUniFile(\"t\", \"txt/system.txt\", 600) f(\"dds\") g(\"textures\\\\z.bmp\")",
       {"textures\\z.bmp"}, false},
      {"comments, long strings and long comments hide what they hold",
       "-- addScriptSprite('x', 'textures/line.dds')\n--[[ 'textures/block.dds' activateCorvath(true) ]]\n"
       "--[==[ ]] 'textures/level.dds' ]==]\nlocal s = [[textures/long.dds]]\nactivateCorvath -- 'textures/after.dds'\n",
       {}, true},
      {"a file run with dofile is looked through, each file once (they run each other)",
       "dofile(\"scripts/a.script\")", {"textures/a.dds", "TEXTURES/B.TGA"}, true},
      {"dofile of a missing file and a computed name",
       "dofile(\"scripts/none.script\") dofile(name .. \".script\") x = 'maps/m.jpg'", {"maps/m.jpg"}, false},
      {"an identifier that only starts with the activation's name", "activateCorvathLater(true)", {}, false},
      {"grenade tools written out, each once; computed, fractional and commented ones left",
       "setMainHeroGrenadeToolNum2(9961)\nsetGrenadeToolNum2 ( 41 )\nsetGrenadeToolNum(41)\n"
       "setMainHeroGrenadeToolNum(t)\nsetGrenadeToolNum(4.5)\nsetGrenadeToolNum(12a)\n-- setGrenadeToolNum(7)\n"
       "setGrenadeToolNumber(8)",
       {}, false, {9961, 41}},
  };
  for (const Case& c : cases) {
    ScriptNamedFiles named;
    CollectScriptNamedFiles(c.text, [&files](const std::string& path) {
      // A path outside the map, such as scripts/none.script, gives no text, and the search must
      // still go on to maps/m.jpg behind it.
      auto it = files.find(path);
      return it == files.end() ? std::string() : it->second;
    }, named);
    // Vectors compare element by element, so order and repeats count: the first case names
    // textures/x.dds twice and expects it once, ahead of textures/y.png.
    EXPECT_EQ(named.images, c.images) << c.what;
    EXPECT_EQ(named.activatesHandheld, c.handheld) << c.what;
    EXPECT_EQ(named.grenadeTools, c.tools) << c.what;
  }
}

TEST(ScriptNamedFiles, ImagesNamedByEarlierScriptsAreNotListedAgain) {
  ScriptNamedFiles named;
  const auto none = [](const std::string&) { return std::string(); };
  CollectScriptNamedFiles("f('a.dds', 'b.dds')", none, named);
  CollectScriptNamedFiles("f('b.dds', 'c.dds')", none, named);
  // b.dds is in both texts and keeps the place the first call gave it.
  EXPECT_EQ(named.images, (std::vector<std::string>{"a.dds", "b.dds", "c.dds"}));
}

}  // namespace
