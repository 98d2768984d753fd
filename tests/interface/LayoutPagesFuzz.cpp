// A level file of any content read for its full-screen pages (the "LAYOUT"
// lines), then each page opened as a trigger opens it and clicked through:
// every tile of the page in turn, the keypad's closing tiles included, so
// the entry, the code comparison and the closing run on whatever the file gave.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Control/GameMgr.h"
#include "Interface/MapScreen.h"
#include "Interface/Menus.h"
#include "Misc/LevelFlags.h"
#include "Render/RenderDevice.h"
#include "load3d/LayoutPages.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadingScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScreenWidth = 800, ScreenHeight = 600;
  const LevelDescription d(std::string(reinterpret_cast<const char*>(data), size));
  ReadLayoutPages(d);
  for (int kind = 1; kind < LAYOUT_KINDS; ++kind) {
    SetFullScreenLayout(kind, 1);
    const int tiles = kind == 3 ? 28 : 9;
    for (int n = 0; n < tiles + 2 && FullScreenLayoutKind != 0; ++n) {
      DrawFullScreenLayout();
      const MenuItemRect& r = MenuItemRects[300 + (n * 7 + size) % tiles];
      KeypadClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    SetFullScreenLayout(kind, 0);
  }
  for (int flag : {100, 101, 133}) LevelFlags[flag] = 0;
  return 0;
}
