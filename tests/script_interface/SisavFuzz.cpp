// The ".sisav" file through the whole load path: read into a manager that
// holds the demo's interface (a refused file must leave it whole), then the
// draw order walked twice, as the next frames draw it.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Control/GameMgr.h"
#include "ScriptInterface/SIManager.h"
#include "tests/script_interface/SIFuzzEnv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool world = sifuzz::OpenWorld();
  if (!world) std::abort();
  ScripInterfaceManager manager;
  g_Game.scriptInterface = &manager;
  sifuzz::BuildDemoInterface();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const bool loaded = manager.Load(in);
  if (!loaded && manager.elements.size() != 3) std::abort();  // a refusal changes nothing
  manager.Draw(1 / 30.0f);
  manager.Draw(0.6f);
  std::ostringstream out;
  if (!manager.Save(out)) std::abort();
  g_Game.scriptInterface = nullptr;
  return 0;
}
