// Writes the ".sisav" fuzz seeds: the demo's interface, a tree of a parent
// with an image, an image set and a digit counter under it beside a text, and
// an image scrolled far (a huge offset, as a damaged save may hold) from a
// sprite of the most extreme corners.
//   kavel_sisavseeds tests/script_interface/sisav_seeds
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Control/GameMgr.h"
#include "ScriptInterface/SIManager.h"
#include "ScriptInterface/SIStaticImage.h"
#include "tests/script_interface/SIFuzzEnv.h"

namespace {

// Yields false without calling Save when the file can't be opened. Binary mode keeps the saved
// bytes free of newline translation.
bool Write(const std::string& path, ScripInterfaceManager& m) {
  std::ofstream out(path, std::ios::binary);
  return out && m.Save(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_sisavseeds FOLDER\n");
    return 2;
  }
  // Made absolute before the world opens, so a later change of working directory can't send the
  // seeds elsewhere.
  const std::string folder = std::filesystem::absolute(argv[1]).string();
  std::filesystem::create_directories(folder);
  if (!sifuzz::OpenWorld()) {
    std::fprintf(stderr, "kavel_sisavseeds: no device\n");
    return 1;
  }
  {
    ScripInterfaceManager m;
    // The building calls below take no manager, so this pointer has to be set before them. It is
    // cleared before the block ends, since the manager dies there.
    g_Game.scriptInterface = &m;
    sifuzz::BuildDemoInterface();
    if (!Write(folder + "/demo", m)) return 1;
    g_Game.scriptInterface = nullptr;
  }
  {
    ScripInterfaceManager m;
    g_Game.scriptInterface = &m;
    sifuzz::BuildDemoInterface();
    const std::string sheet = "textures/Interface/demo_si.dds";
    addStaticImage("tree", "demo_panel_sprite", "");
    siElementSetPosition("tree", 0.1f, 0.1f, 0.5f, 0.5f);
    addStaticImage("tree_image", "demo_digit1", "tree");
    siElementSetMetrics("tree_image", 3);
    siElementSetPosition("tree_image", 0.5f, 0.5f, 1.5f, 1.5f);
    siElementSetScrollParams("tree_image", 4, 0, 0.1f);
    siElementSetRotation("tree_image", 0.5f);
    addImageSet("tree_set", "tree");
    imageSetAddSprite("tree_set", "demo_digit2");
    imageSetAddSprite("tree_set", "demo_digit3");
    // Two sprites are in the set by now, so 1 picks one that exists.
    imageSetSetCurrent("tree_set", 1);
    siElementSetSizeMode("tree_set", 1);
    addDigitCounter("tree_count", 2, "tree", 0, 0, 1, 1);
    for (int d = 0; d < 10; ++d) digitCounterAddSprite("tree_count", "demo_digit" + std::to_string(d));
    digitCounterSetValue("tree_count", 7);
    // Hangs an element of the demo under the set, which makes the tree three levels deep: tree,
    // tree_set, demo_blink.
    siElementSetParent("demo_blink", "tree_set");
    siElementSetOnTop("tree", true);
    siElementSetColorLerpParam("tree", ARGBColor(0, 10, 20, 30), 2);
    addStaticTextFromUniFile("text", "txt/t.txt", 2);
    staticTextSetRowWidthHeight("text", 0.3f, 0.05f);
    siElementSetFlashingParam("text", true, 0.25f);
    if (!Write(folder + "/tree", m)) return 1;
    g_Game.scriptInterface = nullptr;
  }
  {
    ScripInterfaceManager m;
    g_Game.scriptInterface = &m;
    sifuzz::BuildDemoInterface();
    // The width and height of these corners are each 4,294,967,295, too large for a signed 32-bit
    // subtraction.
    addScriptSprite("far_sprite", "textures/Interface/demo_si.dds", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    addStaticImage("far", "far_sprite", "");
    siElementSetScrollParams("far", -4, 4, 0.1f);
    // The unchecked cast relies on "far" having been made by addStaticImage just above.
    auto* far = static_cast<SIStaticImage*>(m.FindElement("far"));
    if (!far) return 1;
    // Written straight into the fields and last, so nothing moves the offsets before they are
    // saved. Both are finite floats, yet far outside the range of a 32-bit integer, one on each
    // side of zero.
    far->scrollOffsetU = -2.5e36f;
    far->scrollOffsetV = 3e36f;
    if (!Write(folder + "/far_scroll", m)) return 1;
    g_Game.scriptInterface = nullptr;
  }
  return 0;
}
