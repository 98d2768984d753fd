// Bytes as the multiplayer configuration file, read the way the session reads
// it (the textures apart). Nothing may crash; every record kept is complete.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Misc/LogMgr.h"
#include "Network/Session/MPConfig.h"
#include "tests/TestDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TestDir* dir = [] {
    auto* d = new TestDir();
    SetLogMgr(new LogMgr("fuzz_log.html"));
    return d;
  }();
  (void)dir;
  TestDir::Write("mpconfig.xml", std::string(reinterpret_cast<const char*>(data), size));
  MPConfig config("mpconfig.xml", false);
  for (const PlayerCfg& p : config.Players())
    if (p.local.empty() || p.network.empty() || p.weapons.empty() || p.activeWeapon.group == -1) std::abort();
  for (const WeaponCfg& w : config.Weapons())
    if (w.localNum == -1 || w.networkNum == -1 || w.networkName.empty()) std::abort();
  for (int i = -1; i <= int(config.Players().size()); ++i) config.GetSkinTexture(i, 0);
  return 0;
}
