// Damaged and missing inputs through the real program: each case runs the game
// binary in its own copy of the game folder with one input damaged, and checks
// that the failure is said out loud (exit status, standard error, an error row
// of the HTML log) and that no good data is destroyed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "Platform/LittleEndian.h"
#include "tests/TestDir.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

// What one run leaves behind for judging. The texts are read in full once the program has ended,
// while folder lets a further check look at the files of that copy before it is deleted.
struct Outcome {
  // Stays -1 unless the run ends with an ordinary exit, so it can never equal the 0 or 1 that the
  // cases expect.
  int status = -1;
  std::string err, html, folder;
};

// One row of the table below. Prepare applies damage to the copy, RunCase passes args to the
// program, and the test body compares the outcome with the remaining fields.
struct Case {
  const char* name;
  // May be empty, as for the texture tool case, whose input is missing without any damage. Prepare
  // tests for that before calling it.
  std::function<void(const std::string& game)> damage;  // works in the copy
  // Goes into the shell command unquoted, so the shell splits it at spaces into separate options.
  std::string args;
  int status;                 // the exit status
  std::string errContains;    // "" checks nothing
  std::string htmlContains;   // "" checks nothing
  std::function<void(const Outcome&)> check;  // further checks, may be empty
};

// Puts a fresh regular file at path, whether or not the name existed before; removing an absent
// name is no error.
std::string Write(const std::string& path, const std::string& bytes) {
  fs::remove(path);  // never through a link into another folder
  TestDir::Write(path, bytes);
  return path;
}

// Changes the first occurrence only, and returns the text unchanged when from is absent. The text
// is taken by value, so the scene shared by the cases stays whole.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A configuration record of the right size, every field in range, the options
// dialog marked as shown; `patch` changes one 32-bit field.
std::string ConfigRecord(size_t offset, uint32_t value) {
  std::string r(402, '\0');
  r[310] = 1;
  uint8_t v[4];
  // Stored low byte first: 0x7fffffff becomes ff ff ff 7f, which at offset 174 fills bytes 174 to
  // 177.
  le::store_u32(v, value);
  // Four bytes replace four, so the record keeps its 402 bytes as long as offset is at most 398; a
  // larger one would lengthen it or throw.
  r.replace(offset, 4, reinterpret_cast<const char*>(v), 4);
  return r;
}

// The copy of the game folder with the case's damage.
void Prepare(const fs::path& game, const fs::path& folder, const Case& c) {
  fs::copy(game, folder, fs::copy_options::recursive);
  // Logs copied along from an earlier run would satisfy the text checks by themselves. With them
  // gone, whatever is found afterwards was written by this run.
  for (const char* log : {"startup_log.txt", "debug_log.txt", "scripts/scripts.html"}) fs::remove(folder / log);
  if (c.damage) c.damage(folder.string());
}

// Runs the copy. Every copy is made before any run starts: a program started
// while another thread still writes an executable would inherit its open file.
Outcome RunCase(const fs::path& folder, const Case& c) {
  Outcome o;
  o.folder = folder.string();
  // Starting from the root folder means relative names such as maps/demo/demo.ase cannot be found
  // through the working directory. The offscreen video and null sound drivers let the game run on
  // a machine without display or sound card. The quotes keep a folder name with spaces in one
  // piece.
  const std::string cmd = "cd / && SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null '" + o.folder + "/kavel' " + c.args +
                          " > /dev/null 2> '" + o.folder + "/stderr.txt'";
  const int status = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code, so the code has to be unpacked. A crash
  // shows up as -1 or as the shell's 128 plus the signal number, for example 139 for a
  // segmentation fault, and so matches no case.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = TestDir::Read(o.folder + "/stderr.txt");
  o.html = TestDir::Read(o.folder + "/scripts/scripts.html");
  return o;
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
size_t Lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(DamagedInputs, FailuresAreSaidOutLoudAndGoodDataIsKept) {
  const fs::path game = fs::path(KAVEL_EXE).parent_path();
  const std::string map = TestDir::Read((game / "maps/demo/demo.map").string());
  const std::string ase = TestDir::Read((game / "maps/demo/demo.ase").string());
  // An empty original would make the later comparisons and cuts meaningless, so the test stops
  // here before copying anything.
  ASSERT_FALSE(map.empty());
  ASSERT_FALSE(ase.empty());
  const std::string level = "-loadlevel -frames 30 -nodialog";
  const std::string mapbuild = "-mapbuild maps/demo/demo.ase -nodialog";
  // The opening markup of an error row up to where its message begins. A search text built on it
  // matches only a message that starts such a row, not the same words elsewhere in the log.
  const std::string errorRow = "bgcolor=\"#ffaaaa\"><font face=\"verdana\" size=1>&nbsp;&nbsp;&nbsp;";
  // The quotes are written as &quot; because the search runs over the raw HTML. The text ends
  // before the reason, which each case appends.
  const std::string notLoaded = errorRow + "The level &quot;levels/demo.txt&quot; could not be loaded: ";

  // The compiled demo map is the one of the game folder after a failed compile.
  const auto mapKept = [&](const Outcome& o) {
    EXPECT_EQ(TestDir::Read(o.folder + "/maps/demo/demo.map"), map);
    // A leftover partial output would mean the failed compile did not tidy up after itself.
    EXPECT_FALSE(fs::exists(o.folder + "/maps/demo/demo.map.part"));
    // Exactly one line: the failure must be reported, but not buried under follow-up messages.
    EXPECT_EQ(Lines(o.err), 1u) << o.err;
  };
  const auto configKept = [](const std::string& bad) {
    // Captures bad by value, because the returned function runs long after this call has ended.
    return [bad](const Outcome& o) {
      // The damaged bytes must survive unchanged under the .bad name, while a full-sized record
      // takes the old place.
      EXPECT_EQ(TestDir::Read(o.folder + "/saves/config.cfg.bad"), bad);
      EXPECT_EQ(TestDir::Read(o.folder + "/saves/config.cfg").size(), 402u);  // saved whole again
    };
  };
  // 0x7fffffff is 2147483647, the number the case expects to read in the log row.
  const std::string overflow = ConfigRecord(174, 0x7fffffffu);  // soundVolume
  const std::string shortConfig(10, '\1');

  // A name that is there but is no data file: a link to a device, a pipe.
  const auto linkTo = [](const std::string& rel, const std::string& target) {
    return [rel, target](const std::string& g) {
      // A link cannot be created over an existing name, so the original has to go first.
      fs::remove(g + "/" + rel);
      fs::create_symlink(target, g + "/" + rel);
    };
  };
  const auto pipeAt = [](const std::string& rel) {
    return [rel](const std::string& g) {
      fs::remove(g + "/" + rel);
      // Nothing ever writes to this pipe, so a plain open for reading would block, and the test
      // with it, since RunCase waits without a limit. ASSERT_EQ leaves only this function on
      // failure; the case itself still runs.
      ASSERT_EQ(::mkfifo((g + "/" + rel).c_str(), 0600), 0);
    };
  };
  const auto script = [](const std::string& text) {
    return [text](const std::string& g) { Write(g + "/scripts/startup/startup.script", text); };
  };
  const std::string cannotUse = errorRow + "The file &quot;";
  const std::string stopped = "ran past its time limit";

  // Status 0 marks damage the game must survive, such as a bad texture, settings file or script; 1
  // marks damage that must end the run. Some entries capture map, ase and the texts above by
  // reference, so those must outlive the table.
  const std::vector<Case> cases = {
      {"demo map a link to the zero device", linkTo("maps/demo/demo.map", "/dev/zero"), level, 1, "could not be loaded",
       cannotUse + "maps/demo/demo.map&quot; cannot be used: it is a device, not a file", nullptr},
      {"demo map a link to a map outside the game folder", linkTo("maps/demo/demo.map", game.string() + "/maps/demo/demo.map"),
       level, 1, "could not be loaded", cannotUse + "maps/demo/demo.map&quot; cannot be used: it leads outside the game folder",
       nullptr},
      {"scene a pipe", pipeAt("scenes/demo.scn"), level, 1, "could not be loaded",
       cannotUse + "scenes/demo.scn&quot; cannot be used: it is a pipe, not a file", nullptr},
      {"a texture a link to the random device", linkTo("textures/demo/floor.dds", "/dev/urandom"), level, 0, "",
       "floor.dds&quot; cannot be used: it is a device, not a file", nullptr},
      {"settings a pipe", pipeAt("saves/config.cfg"), "-frames 3 -nodialog", 0, "",
       errorRow + "The settings file &quot;saves/config.cfg&quot; cannot be used", nullptr},
      {"start-up script catching the time limit in a loop",
       script("while true do pcall(function() while true do end end) end\n"), level, 0, "",
       "startup.script:1: the script " + stopped, nullptr},
      {"start-up script backtracking in one pattern call",
       script("local s = string.rep('a', 40000)\nlocal n = 0\nwhile true do\n  n = n + (string.find(s, '.-.-.-.-b') or 0)\nend\n"),
       level, 0, "", "startup.script:4: the pattern match ran past the script's time limit", nullptr},
      {"a named level linking to a level outside the game folder",
       linkTo("levels/x.txt", game.string() + "/levels/demo.txt"), "-loadlevel levels/x.txt -frames 30 -nodialog", 1,
       "could not be loaded", cannotUse + "levels/x.txt&quot; cannot be used: it leads outside the game folder", nullptr},
      {"scene of random bytes",
       [](const std::string& g) {
         std::string bytes(20000, '\0');
         uint32_t x = 12345;
         // A fixed seed gives the same bytes in every run, so a failure can be repeated. The
         // 32-bit product wraps around, and the top byte is taken because the low bits of such a
         // generator repeat quickly; the first byte is 211.
         for (char& c : bytes) c = char((x = x * 1103515245u + 12345u) >> 24);
         Write(g + "/scenes/demo.scn", bytes);
       },
       level, 1, "could not be loaded", notLoaded + "scenes/demo.scn: ", nullptr},
      {"scene to compile a link to the zero device", linkTo("maps/demo/demo.ase", "/dev/zero"), mapbuild, 1,
       "Can't open scene file", "", mapKept},
      {"scene cut on a block boundary before its first object",
       [&](const std::string& g) { Write(g + "/maps/demo/demo.ase", ase.substr(0, ase.find("*GEOMOBJECT"))); }, mapbuild,
       1, "the scene holds no object", "", mapKept},
      {"scene cut on a block boundary after whole objects",
       [&](const std::string& g) { Write(g + "/maps/demo/demo.ase", ase.substr(0, ase.rfind("*GEOMOBJECT"))); },
       mapbuild, 1, "the scene header counts", "", mapKept},
      {"scene cut on a block boundary after whole lights",
       [&](const std::string& g) { Write(g + "/maps/demo/demo.ase", ase.substr(0, ase.rfind("*LIGHTOBJECT"))); },
       mapbuild, 1, "lights, the file holds", "", mapKept},
      {"scene with a vertex count keyword out of place",
       [&](const std::string& g) {
         Write(g + "/maps/demo/demo.ase", Replaced(ase, "*MESH_NUMVERTEX ", "*MESH_VERTEXCOUNT "));
       },
       mapbuild, 1, "*MESH_NUMVERTEX is not where the mesh's vertex count belongs", "", mapKept},
      {"scene objects without their placement",
       [&](const std::string& g) {
         std::string text = ase;
         // Both keywords have 18 characters, so nothing else in the file shifts. The search can
         // resume at the same position because the changed word no longer matches.
         for (size_t at = text.find("*CONTROL_POS_TRACK"); at != std::string::npos; at = text.find("*CONTROL_POS_TRACK", at))
           text.replace(at, 18, "*CONTROL_PQS_TRACK");
         Write(g + "/maps/demo/demo.ase", text);
       },
       mapbuild, 1, "it has no placement track (No anim matrix)", "", mapKept},
      {"demo map missing", [](const std::string& g) { fs::remove(g + "/maps/demo/demo.map"); }, level, 1,
       "could not be loaded", notLoaded + "maps/demo/demo.map: the file cannot be opened", nullptr},
      {"demo map cut", [&](const std::string& g) { Write(g + "/maps/demo/demo.map", map.substr(0, map.size() / 2)); },
       level, 1, "could not be loaded", notLoaded + "maps/demo/demo.map: ", nullptr},
      {"demo map of zero bytes", [](const std::string& g) { Write(g + "/maps/demo/demo.map", ""); }, level, 1,
       "could not be loaded", notLoaded + "maps/demo/demo.map: the file is empty", nullptr},
      {"scene missing", [](const std::string& g) { fs::remove(g + "/scenes/demo.scn"); }, level, 1,
       "could not be loaded", notLoaded + "scenes/demo.scn: ", nullptr},
      {"no level file but plain notes",
       [](const std::string& g) {
         // Both files stay readable text, so the failure comes from their content; the expected
         // row therefore names the folder, not a file.
         Write(g + "/levels/demo.txt", "notes on the demo level\n");
         Write(g + "/levels/demo_checks.txt", "notes on the checks\n");
       },
       level, 1,
       "could not be loaded",
       errorRow + "The level &quot;levels/&quot; could not be loaded: the folder holds no level description file",
       nullptr},
      {"a README and a link leaving the game folder beside the level",
       [](const std::string& g) {
         Write(g + "/levels/README.txt", "One description file per level.\n");
         // In byte order README.txt and a.txt both come before demo.txt, so simply taking the
         // first text file would choose wrongly.
         fs::create_symlink("/etc/passwd", g + "/levels/a.txt");
       },
       level, 0, "", "LOADLEVEL[demo.txt]",
       [](const Outcome& o) { EXPECT_EQ(o.html.find("could not be loaded"), std::string::npos); }},
      {"sound volume beyond its range", [&](const std::string& g) { Write(g + "/saves/config.cfg", overflow); },
       "-frames 3 -nodialog", 0, "", errorRow + "The settings file &quot;saves/config.cfg&quot; is damaged: out of range: soundVolume 2147483647",
       configKept(overflow)},
      {"configuration cut short", [&](const std::string& g) { Write(g + "/saves/config.cfg", shortConfig); },
       "-frames 3 -nodialog", 0, "", "is damaged: 10 of 402 bytes", configKept(shortConfig)},
      {"scene of zero bytes to compile", [](const std::string& g) { Write(g + "/maps/demo/demo.ase", ""); },
       mapbuild, 1, "Error, the map was not compiled: maps/demo/demo.ase: the scene file is empty", "", mapKept},
      {"scene with a coordinate that is not a number",
       [&](const std::string& g) {
         // Adds a row for vertex 0 with nan as its first coordinate, ahead of the real rows of the
         // first mesh.
         Write(g + "/maps/demo/demo.ase", Replaced(ase, "*MESH_VERTEX_LIST {\n", "*MESH_VERTEX_LIST {\n0 nan 0 0\n"));
       },
       mapbuild, 1, "is not a finite point", "", mapKept},
      {"scene cut in half to compile",
       [&](const std::string& g) { Write(g + "/maps/demo/demo.ase", ase.substr(0, ase.size() / 2)); }, mapbuild, 1,
       "the file is cut short", "", mapKept},
      {"scene with a negative count",
       [&](const std::string& g) { Write(g + "/maps/demo/demo.ase", Replaced(ase, "*MESH_NUMFACES ", "*MESH_NUMFACES -5 *")); },
       mapbuild, 1, "negative face count -5", "", mapKept},
      {"texture tool on a missing file", nullptr, "-texturetool textures/eff/missing.bmp -nodialog", 1,
       "does not exist: nothing was converted", "",
       [&](const Outcome& o) {
         // The neighbouring bitmap must be neither consumed nor converted when the named one is
         // missing.
         EXPECT_TRUE(fs::exists(o.folder + "/textures/eff/gray.bmp"));
         EXPECT_FALSE(fs::exists(o.folder + "/textures/eff/gray.ddc"));
       }},
      {"font of zero bytes", [](const std::string& g) { Write(g + "/font.ttf", ""); }, "-frames 3 -nodialog", 1,
       "Error init font: \"font.ttf\" is empty or cut short", "", nullptr},
  };

  // The cases run four at a time, each in its own folder.
  TestDir dir;
  std::vector<fs::path> folders;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Numbered rather than named after the case, as in case0, since case names hold spaces.
    folders.push_back(fs::path(dir.path()) / ("case" + std::to_string(i)));
    Prepare(game, folders.back(), cases[i]);
  }
  // Sized beforehand so that each result lands at the index of its case, whatever order the runs
  // finish in.
  std::vector<Outcome> outcomes(cases.size());
  for (size_t first = 0; first < cases.size(); first += 4) {
    std::vector<std::future<Outcome>> runs;
    // The index is captured by value because the loop changes it while the threads run; folders
    // and cases are only read by them.
    for (size_t i = first; i < cases.size() && i < first + 4; ++i)
      runs.push_back(std::async(std::launch::async, [&, i] { return RunCase(folders[i], cases[i]); }));
    // get waits for its run, so the next four start only after the slowest of these. With first at
    // 8, the second run fills outcome 9.
    for (size_t k = 0; k < runs.size(); ++k) outcomes[first + k] = runs[k].get();
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Adds the case name to each failure message below, which otherwise would not tell which row
    // failed.
    SCOPED_TRACE(c.name);
    const Outcome& o = outcomes[i];
    EXPECT_EQ(o.status, c.status) << o.err;
    if (!c.errContains.empty()) {
      EXPECT_NE(o.err.find(c.errContains), std::string::npos) << o.err;
    }
    if (!c.htmlContains.empty()) {
      EXPECT_NE(o.html.find(c.htmlContains), std::string::npos) << o.html;
    }
    if (c.check) c.check(o);
    // Comes after the check, which still reads the folder. Links are removed as links, so the
    // files they point to in the real game folder stay.
    fs::remove_all(o.folder);
  }
}

}  // namespace
#endif
