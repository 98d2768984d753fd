/*
 * Draws the map screen and the full-screen layout pages over the running game, and turns number
 * keys and tile clicks on those pages into global level flags. DrawMapScreen loads the map
 * textures on a frame that finds the picture slot empty, and closing by toggle releases them.
 * SetFullScreenLayout loads a page's picture and resets the entry state before
 * DrawFullScreenLayout draws the page and reads its input in the same call. Both sides point menu
 * image 400 at their own texture, so each must set it again when it opens.
 */
#include "Interface/MapScreen.h"

#include <cmath>
#include <string>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Interface/Interface2D.h"
#include "Interface/Menus.h"
#include "Misc/HeroRecords.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Render/TextureTables.h"
#include "load3d/LayoutPages.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadingScreen.h"
#include "tools/WeaponSlots.h"

MapScreenState g_MapScreen;
LayoutState g_Layout;

namespace {

// Without a device or a path this gives -1, the value ReleaseSlot also leaves, so the slot still
// reads as empty.
int LoadPicture(const char* file) {
  if (!RenderDevice || !file || !file[0]) return -1;
  return CreateMdlTexture(file, 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
}

void ReleaseSlot(int slot) {
  if (InterfaceTextures[slot] >= 0) ReleaseTextureSlot(InterfaceTextures[slot]);
  InterfaceTextures[slot] = -1;
}

// A frame factor of zero or less counts as 1, so the animation steps keep moving.
float FrameScale() { return g_FrameTiming.frameFactor > 0 ? g_FrameTiming.frameFactor : 1.0f; }
float SmoothScale() { return g_FrameTiming.smoothFrameFactor > 0 ? g_FrameTiming.smoothFrameFactor : 1.0f; }

// The keypad tile under (x, y) and its neighbours on shared border lines are
// all appended, in id order.
struct KeypadShape {
  int columns, rows, height;
  float x0, y0;
};
// Sizes are in 800 x 600 units. Kind 3 has 28 tiles, ids 300 to 327; the other keypads have nine,
// ids 300 to 308.
KeypadShape ShapeOf(int kind) {
  return kind == 3 ? KeypadShape{7, 4, 86, 26, 226} : KeypadShape{3, 3, 119, 240, 225};
}

void SetKeypadTiles(int kind) {
  const KeypadShape k = ShapeOf(kind);
  const float sx = ScreenWidth / 800.0f, sy = ScreenHeight / 600.0f;
  // The tile size is cut to whole pixels once and then multiplied, so neighbours meet without
  // gaps. At a width of 1024, w is 136 and the kind 2 columns start at 307, 443 and 579.
  const int32_t w = int32_t(107 * sx), h = int32_t(float(k.height) * sy);
  for (int r = 0; r < k.rows; ++r)
    for (int c = 0; c < k.columns; ++c) {
      const int id = 300 + r * k.columns + c;
      const int32_t left = int32_t(k.x0 * sx + float(c * w)), top = int32_t(k.y0 * sy + float(r * h));
      SetMenuItemRect(id, left, top, left + w, top + h);
      // The tile pictures lie in the page's own texture below its 600-row background: tile 304 of
      // a 3 x 3 keypad is cut from (107, 719).
      SetMenuImage(id, MENU_SLOT_PAGE, 107 * c, 600 + k.height * r, 107, k.height);
    }
  // Items 350 onward are the places where entered tiles are shown, five for kind 3 and three
  // otherwise. DrawEnteredTiles uses their left top corners.
  for (int j = 0; j < (kind == 3 ? 5 : 3); ++j) {
    const int32_t left = kind == 3 ? int32_t((92 + 126 * j) * sx) : int32_t((240 + 107 * j) * sx);
    const int32_t top = kind == 3 ? int32_t(26 * sy) : int32_t(36 * sy);
    SetMenuItemRect(350 + j, left, top, left + (kind == 3 ? int32_t(126 * sx) : w), top + h);
  }
}

void ClosePage() {
  FullScreenLayoutKind = 0;
  CloseMenuPage();
}

// The count and the order must both agree, and a page whose code length is zero or less never
// matches. Codes are compared as tile ids, the form in which KeypadClick stores them.
bool CodeMatches(int kind) {
  const LayoutPage& p = g_LayoutPages[kind];
  if (p.codeLength <= 0 || p.codeLength != g_Layout.entered) return false;
  for (int i = 0; i < p.codeLength; ++i)
    if (g_Layout.tiles[i] != p.code[i]) return false;
  return true;
}

void DrawEnteredTiles() {
  const float sx = ScreenWidth / 800.0f, sy = ScreenHeight / 600.0f;
  for (int j = 0; j < g_Layout.entered && j < 5; ++j) {
    const MenuItemRect& r = MenuItemRects[350 + j];
    DrawMenuImage(g_Layout.tiles[j], float(r.left), float(r.top), SPRITE_BLEND_ALPHA, 0xFFFFFFFFu, sx, sy);
  }
}

void DrawKeypad() {
  DrawEnteredTiles();
  // The click is handled after drawing because it may close the page and release the picture the
  // tiles are drawn from. A newly entered tile therefore appears on the next frame.
  if (MenuClicked()) KeypadClick(MenuCursorX(), MenuCursorY());
}

}  // namespace

bool MapMarkerPoint(float x, float z, float* u, float* v) {
  const LevelSettings& L = g_Level;
  const float X1 = L.mapWorldLeftTop[0], Z1 = L.mapWorldLeftTop[1];
  const float X2 = L.mapWorldRightBottom[0], Z2 = L.mapWorldRightBottom[1];
  const float U1 = L.mapPictureLeftTop[0], V1 = L.mapPictureLeftTop[1];
  const float U2 = L.mapPictureRightBottom[0], V2 = L.mapPictureRightBottom[1];
  // Equal corners would divide by zero below, so u and v stay untouched. Otherwise the mapping is
  // linear: with world X from 0 to 1000 and picture U from 100 to 900, x = 250 gives u = 300.
  if (X1 == X2 || Z1 == Z2) return false;
  *u = U1 + std::fabs(x - X1) * std::fabs(U1 - U2) / std::fabs(X1 - X2);
  *v = V1 + std::fabs(z - Z1) * std::fabs(V1 - V2) / std::fabs(Z1 - Z2) * 0.68f;
  return true;
}

void ToggleMapScreen() {
  MapScreenOpen = MapScreenOpen ? 0 : 1;
  LOG_MSG(1, MapScreenOpen ? "Map screen opens" : "Map screen closes");
  if (!MapScreenOpen) FreeMapScreenTextures();
}

void LoadMapTextures() {
  // Freeing first keeps a reload from losing the old handles. It also hands image 400 back to the
  // menu atlas, so the frame must be set on that image afterwards.
  FreeMapScreenTextures();
  InterfaceTextures[MAP_SLOT_PICTURE] = LoadPicture(g_Level.viewMapTexture);
  InterfaceTextures[MAP_SLOT_FRAME] = LoadPicture("textures/maps/map.dds");
  SetMenuImage(400, MAP_SLOT_FRAME, 0, 0, 1024, 768);
}

void FreeMapScreenTextures() {
  ReleaseSlot(MAP_SLOT_PICTURE);
  ReleaseSlot(MAP_SLOT_FRAME);
  // Image 400 is the menus' again (they set it when they find their atlas).
  SetMenuImage(400, MENU_SLOT_ATLAS, 0, 0, 1024, 768);
}

void DrawMapScreen() {
  if (InterfaceTextures[MAP_SLOT_PICTURE] == -1) LoadMapTextures();
  // Still empty after the load attempt: closing here stops the load from being retried on every
  // frame.
  if (InterfaceTextures[MAP_SLOT_PICTURE] == -1) {
    MapScreenOpen = 0;
    LOG_MSG(2, "The level has no map picture: the map screen closes");
    return;
  }
  MapScreenState& m = g_MapScreen;
  // At a frame factor of 1 the pulse takes about 20 frames each way. Clamping at both ends keeps
  // the marker's alpha within 0 to 255.
  const float step = FrameScale() * 0.05f;
  if (m.rising) {
    m.pulse += step;
    if (m.pulse >= 1) m.pulse = 1, m.rising = 0;
  } else {
    m.pulse -= step;
    if (m.pulse <= 0) m.pulse = 0, m.rising = 1;
  }
  const float sx = DesignScaleX(), sy = DesignScaleY();
  // Mask 0x7 writes red, green and blue but leaves the target's alpha alone; 0xF below turns alpha
  // writing back on.
  if (RenderDevice) RenderDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
  DrawMenuImage(400, 0, 0, SPRITE_BLEND_NONE, 0xFFFFFFFFu, sx, sy);
  // The dimming comes between the frame and the map, so the map picture itself keeps its full
  // brightness.
  DrawScreenMultiply(0x60606060u);
  if (IDirect3DTexture9* map = InterfaceSlotTexture(MAP_SLOT_PICTURE)) {
    // The map is stretched from its real texture size to the whole back buffer: a 512-texel width
    // on a 1024-pixel screen gives a scale of 2.
    D3DSURFACE_DESC desc{};
    map->GetLevelDesc(0, &desc);
    if (desc.Width && desc.Height)
      DrawSprite(map, 0, 0, nullptr, SPRITE_BLEND_ALPHA, 0, 0xFFFFFFFFu, ScreenWidth / float(desc.Width),
                 ScreenHeight / float(desc.Height), 0, 0, 0);
  }
  if (RenderDevice) RenderDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  float u = 0, v = 0;
  if (!MapMarkerPoint(g_Camera.eye.x, g_Camera.eye.z, &u, &v)) {
    static bool told = false;
    if (!told) LOG_MSG(2, "The level's map corners span nothing: the map shows no marker");
    told = true;
    return;
  }
  // The alpha goes into the top byte of the colour: a pulse of 0.5 becomes 127, giving 0x7FFFFFFF.
  const uint32_t alpha = uint32_t(m.pulse * 255.0f);
  DrawMenuImageCentred(25, u * sx, v * sy, alpha << 24 | 0xFFFFFFu, sx / 2, sy / 2);
  if (RenderDevice) SpriteStatesAfter(RenderDevice);
}

// ---- full-screen layouts ------------------------------------------------------------------

void SetFullScreenLayout(int kind, int on) {
  // Closing ignores the kind, while opening refuses one outside 1 to LAYOUT_KINDS - 1.
  if (!on) {
    ClosePage();
    return;
  }
  if (kind < 1 || kind >= LAYOUT_KINDS) return;
  if (kind == 1 || kind == 2) g_Layout.answerFlag = 102;
  FullScreenLayoutKind = kind;
  // Each opening loads the page's picture afresh and lays the page out.
  FreeMenuPageTexture();
  const LayoutPage& page = g_LayoutPages[kind];
  // A missing picture is only logged; the page still opens and takes input.
  if (page.picture.empty()) LOG_MSG(2, "Full-screen page " + std::to_string(kind) + " has no picture in this level");
  InterfaceTextures[MENU_SLOT_PAGE] = LoadPicture(page.picture.c_str());
  SetupFullScreenLayout();
  LOG_MSG(1, "Full-screen page " + std::to_string(kind) + " opens");
}

void SetupFullScreenLayout() {
  SetMenuImage(400, MENU_SLOT_PAGE, 0, 0, 800, 600);
  SetMenuImage(401, MENU_SLOT_PAGE, 0, 974, 800, 50);
  for (int k = 0; k < 4; ++k) {
    // Each answer k has two images cut from rows of different heights: for k = 2, image 406 starts
    // at row 762 and image 407 at row 750.
    SetMenuImage(402 + 2 * k, MENU_SLOT_PAGE, 0, 600 + 81 * k, 241, 81);
    SetMenuImage(403 + 2 * k, MENU_SLOT_PAGE, 243, 600 + 75 * k, 362, 75);
  }
  if (FullScreenLayoutKind >= 2) SetKeypadTiles(FullScreenLayoutKind);
  g_Layout.entered = 0;
  g_Layout.answer = 0;
  g_Layout.choosing = 1;
}

void DrawFullScreenLayout() {
  if (InterfaceTextures[MENU_SLOT_PAGE] == 0) SetupFullScreenLayout();
  const float sx = ScreenWidth / 800.0f, sy = ScreenHeight / 600.0f;
  DrawMenuImage(400, 0, 0, SPRITE_BLEND_NONE, 0xFFFFFFFFu, sx, sy);
  switch (FullScreenLayoutKind) {
    case 2: DrawKeypadLayout2(); return;
    case 3: DrawKeypadLayout3(); return;
    case 4: DrawKeypadLayout4(); return;
    default: break;
  }
  LayoutState& l = g_Layout;
  int index = -1;
  for (int k = 0; k < 8; ++k)
    if (KeyboardState[2 + k] & 0x80) {
      index = k;
      break;
    }
  // A held key takes precedence over the stored number key, and the stored one is cleared every
  // frame so it cannot answer a later page.
  if (index < 0) index = g_WeaponSlots.numberKey;
  g_WeaponSlots.numberKey = -1;
  // Only the first four keys answer, and clearing choosing locks that answer until the page is set
  // up again.
  if (l.choosing && index >= 0 && index <= 3) {
    l.answer = uint8_t(index + 1);
    l.choosing = 0;
    l.blinkTime = g_FrameTiming.gameTime;
  }
  if (l.answer) {
    static const int32_t flags[5] = {0, 103, 104, -1, 0};
    // Answers 1 and 2 set flags 103 and 104, answer 3 sets none, and answer 4 sets answerFlag.
    // This repeats each frame while the answered page stays open.
    const int32_t flag = l.answer == 4 ? l.answerFlag : flags[l.answer];
    if (flag >= 0) SetGlobalFlag(flag, 1);
    const int a = l.answer - 1;
    DrawMenuImage(402 + 2 * a, 0, 320 * sy, SPRITE_BLEND_NONE, 0xFFFFFFFFu, sx, sy);
    if (l.blink) DrawMenuImage(403 + 2 * a, 219 * sx, 400 * sy, SPRITE_BLEND_NONE, 0xFFFFFFFFu, sx, sy);
  }
  if (g_FrameTiming.gameTime > l.blinkTime + 0.25f) {
    l.blink = !l.blink;
    l.blinkTime = g_FrameTiming.gameTime;
  }
  DrawMenuImage(401, 0, l.promptY, SPRITE_BLEND_ALPHA, 0xFFFFFFFFu, sx, sy);
  l.promptY += 4 * SmoothScale();
  // Past the bottom edge the prompt restarts one scaled height above the top, at -100 on a
  // 1200-pixel screen.
  if (l.promptY > ScreenHeight) l.promptY = -50 * (ScreenHeight / 600.0f);
}

void DrawKeypadLayout2() { DrawKeypad(); }
void DrawKeypadLayout3() { DrawKeypad(); }
void DrawKeypadLayout4() { DrawKeypad(); }

void KeypadClick(int32_t x, int32_t y) {
  const int kind = FullScreenLayoutKind;
  if (kind < 2 || kind > 4) return;
  LayoutState& l = g_Layout;
  const int tiles = kind == 3 ? 28 : 9;
  for (int n = 0; n < tiles; ++n) {
    const int id = 300 + n;
    if (!MenuItemRects[id].Contains(x, y)) continue;
    if (kind == 3) {
      // On kind 3 these three tiles end the entry instead of adding to it. The flag needs exactly
      // five entered tiles that match; further tiles are ignored.
      if (id == 320 || id == 326 || id == 327) {
        if (l.entered == 5 && CodeMatches(3)) SetGlobalFlag(100, 1);
        LOG_MSG(1, std::string("Keypad page closed ") + (l.entered == 5 && CodeMatches(3) ? "on its code" : "without its code"));
        ClosePage();
        return;
      }
      if (l.entered < 5) l.tiles[l.entered++] = int16_t(id);
      continue;
    }
    if (l.entered < 3) l.tiles[l.entered++] = int16_t(id);
    // Kinds 2 and 4 have no closing tile: the third entry checks the code and closes the page,
    // right or wrong.
    if (l.entered >= 3) {
      const bool match = CodeMatches(kind);
      if (match) SetGlobalFlag(kind == 2 ? 133 : 101, 1);
      LOG_MSG(1, std::string("Keypad page closed ") + (match ? "on its code" : "without its code"));
      ClosePage();
      return;
    }
  }
}
