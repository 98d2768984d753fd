/*
 * Draws and presents whole frames by itself while a level loads. InitLoading comes first: it loads
 * the picture into interface slot 15 and points three menu images at parts of that one texture.
 * ShowLoadingProgress then draws a frame per call, finding the texture through the interface and
 * texture slot tables. DeleteLoading draws the closing frame with its prompt and empties the slot,
 * while CloseLoadingScreen only empties it. With the slot empty the image draws do nothing, so a
 * frame can still appear without its picture.
 */
#include "load3d/LoadingScreen.h"

#include <algorithm>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/TextTables.h"
#include "Render/TextureTables.h"
#include "load3d/LevelSettings.h"

// Every entry is spelled out as -1 because 0 is a valid texture slot; entries left at zero would
// count as loaded.
int32_t InterfaceTextures[INTERFACE_TEXTURE_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
MenuImage MenuImages[MENU_IMAGE_COUNT];
MenuItemRect MenuItemRects[MENU_ITEM_RECT_COUNT];
uint8_t LoadingScreenActive = 0;
int32_t LoadingFramesDrawn = 0;
uint8_t LevelJustLoaded = 0;
char16_t LoadingText[4097] = {};

namespace {

constexpr int IMAGE_EMPTY_BAR = 510, IMAGE_BACKGROUND = 511, IMAGE_FULL_BAR = 512;
// The prompt's opacity, 0 to 1, and its direction. Both persist between calls, so DeleteLoading
// continues the fade where the last call left it.
float g_pulse = 0;
bool g_pulseUp = true;

// Resolves image to interface slot to texture slot, checking the range at both steps, so an empty
// (-1) entry in either table gives null.
IDirect3DTexture9* ImageTexture(int image) {
  const int32_t slot = MenuImages[image].textureSlot;
  if (slot < 0 || slot >= INTERFACE_TEXTURE_SLOTS) return nullptr;
  const int32_t tex = InterfaceTextures[slot];
  if (tex < 0 || tex >= TEXTURE_SLOTS) return nullptr;
  return TextureSlots[tex].texture;
}

// A null `rect` means the image's whole stored rectangle; the progress bar passes a narrower one.
void Draw(int image, float x, float y, const SpriteRect* rect, uint8_t mode, float sx, float sy) {
  IDirect3DTexture9* t = ImageTexture(image);
  if (!t) return;  // an empty slot draws nothing
  DrawSprite(t, x, y, rect ? rect : &MenuImages[image].rect, mode, 0, 0xFFFFFFFF, sx, sy, 0, 0, 0);
}

void ReleaseLoadingSlot() {
  // Setting the entry to -1 afterwards makes a second call harmless.
  if (InterfaceTextures[LOADING_TEXTURE_SLOT] >= 0) ReleaseTextureSlot(InterfaceTextures[LOADING_TEXTURE_SLOT]);
  InterfaceTextures[LOADING_TEXTURE_SLOT] = -1;
}

// Back buffer as the target, whole-screen viewport, cleared to black.
bool BeginFrame() {
  IDirect3DDevice9* d = RenderDevice;
  if (!d) return false;
  IDirect3DSurface9* back = nullptr;
  if (d->GetBackBuffer(0, 0, 0, &back) == D3D_OK && back) {
    d->SetRenderTarget(0, back);
    // GetBackBuffer added a reference, which must be given back here.
    back->Release();
  }
  D3DVIEWPORT9 vp{0, 0, DWORD(ScreenWidth), DWORD(ScreenHeight), 0.0f, 1.0f};
  d->SetViewport(&vp);
  DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
  // Direct3D 9 refuses a clear that asks for stencil when the depth buffer has none.
  if (g_StencilBits > 0) flags |= D3DCLEAR_STENCIL;
  d->Clear(0, nullptr, flags, 0xFF000000, 1.0f, 0);
  d->BeginScene();
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  return true;
}

}  // namespace

// Takes a width and height, unlike SetMenuItemRect, which takes right and bottom edges.
void SetMenuImage(int index, int32_t textureSlot, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (index < 0 || index >= MENU_IMAGE_COUNT) return;
  MenuImages[index].textureSlot = textureSlot;
  MenuImages[index].rect = SpriteRect{x, y, w, h};
}

void SetMenuItemRect(int id, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (id < 0 || id >= MENU_ITEM_RECT_COUNT) return;
  MenuItemRects[id] = MenuItemRect{left, top, right, bottom};
}

void CloseLoadingScreen() { ReleaseLoadingSlot(); }

void InitLoading() {
  // The old texture goes first, since the slot entry is the handle used to release it.
  ReleaseLoadingSlot();
  LoadingScreenActive = 1;
  const char* picture = g_Level.hasLoadingScreen ? g_Level.loadingScreenTexture : "textures/levels/l10_00.dds";
  if (RenderDevice) InterfaceTextures[LOADING_TEXTURE_SLOT] = CreateMdlTexture(picture, 0, 0, 1, D3DFMT_UNKNOWN, 1, 0, 0, 0);
  SetMenuImage(IMAGE_BACKGROUND, LOADING_TEXTURE_SLOT, 0, 0, 1024, 768);
  // Both bar strips lie below the 768 rows of the background, in the same texture.
  SetMenuImage(IMAGE_EMPTY_BAR, LOADING_TEXTURE_SLOT, 6, 783, 502, 26);
  SetMenuImage(IMAGE_FULL_BAR, LOADING_TEXTURE_SLOT, 6, 821, 502, 26);
}

void ShowMapLoadingText(int line) { LoadTextById("txt/system.txt", line, LoadingText); }

SpriteRect LoadingBarRect(int total, int step) {
  // A load with no steps counts as complete, which also avoids dividing by zero.
  const float fraction = total == 0 ? 1.0f : float(step) / float(total);
  const float bar = fraction * 502.0f;
  SpriteRect r = MenuImages[IMAGE_FULL_BAR].rect;
  // With the 502-wide bar, step 0 of 4 shows 1 pixel and step 2 gives 502 + 251 - 501 = 252. At
  // the last step `bar` is 502, so the full width stays.
  if (bar <= 501.0f) r.width = r.width + int32_t(bar) - 501;
  return r;
}

void ShowLoadingProgress(int total, int step) {
  if (!LoadingScreenActive || !BeginFrame()) return;
  IDirect3DDevice9* d = RenderDevice;
  const float sx = ScreenWidth / 1024.0f, sy = ScreenHeight / 768.0f;
  d->SetTexture(1, nullptr);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  Draw(IMAGE_BACKGROUND, 0, 0, nullptr, SPRITE_BLEND_NONE, sx, sy);
  const SpriteRect bar = LoadingBarRect(total, step);
  Draw(IMAGE_EMPTY_BAR, 277 * sx, 730 * sy, nullptr, SPRITE_BLEND_ALPHA, sx, sy);
  // Drawn at the same corner as the empty bar and over it, so the filled part grows to the right.
  Draw(IMAGE_FULL_BAR, 277 * sx, 730 * sy, &bar, SPRITE_BLEND_ALPHA, sx, sy);
  d->EndScene();
  // The game's font 17 is beyond the font table: the system font draws the help text.
  if (g_Level.hasHelpText && SystemFont)
    SystemFont->DrawTextWrapped(30 * sx, 122 * sy, 0xFFFFFFFF, g_Level.helpText, 360 * sx + 30 * sx, 14, 128);
  d->Present(nullptr, nullptr, nullptr, nullptr);
  ++LoadingFramesDrawn;
}

void DeleteLoading() {
  const float sx = ScreenWidth / 1024.0f, sy = ScreenHeight / 768.0f;
  g_pulse += (g_pulseUp ? 0.05f : -0.05f) * InstantFrameStep;
  if (g_pulse >= 1.0f || g_pulse <= 0.0f) {
    // Clamping before the turn keeps the alpha within one byte.
    g_pulse = std::clamp(g_pulse, 0.0f, 1.0f);
    g_pulseUp = !g_pulseUp;
  }
  const uint32_t alpha = uint32_t(g_pulse * 255.0f);
  // What was pressed or moved while the level loaded does not reach the game.
  CallService(g_App.app.flushInput);
  if (BeginFrame()) {
    IDirect3DDevice9* d = RenderDevice;
    Draw(IMAGE_BACKGROUND, 0, 0, nullptr, SPRITE_BLEND_NONE, sx, sy);
    Draw(IMAGE_FULL_BAR, 277 * sx, 730 * sy, nullptr, SPRITE_BLEND_ALPHA, sx, sy);
    if (SystemFont) {
      char16_t prompt[TEXT_BUFFER_CHARS] = {};
      LoadTextById("txt/system.txt", 9, prompt);
      RECT r{0, int32_t(710 * sy), int32_t(1024 * sx), int32_t(768 * sy)};
      // The shift binds before the OR: a pulse of 0.5 gives alpha 127 and the colour 0x7FFFCB4A.
      SystemFont->DrawTextCenteredW(alpha << 24 | 0xFFCB4A, prompt, 0, 0, &r);
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    // BeginFrame set the depth test to always pass; this restores the usual comparison.
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    ++LoadingFramesDrawn;
  }
  // Must follow the frame above, which still draws from this texture.
  ReleaseLoadingSlot();
  LevelJustLoaded = 1;
}
