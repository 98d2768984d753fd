#include "Render/SharedTextures.h"

IDirect3DTexture9* SharedEffectTextures[EFFECT_TEX_COUNT];
IDirect3DTexture9* DefaultLightmaps[2];
IDirect3DTexture9* DefaultLightmap22;
IDirect3DTexture9* BloodDecalTexture;
std::string DefaultLightmapNames[2];
int FiredTextureHandle = -1;
int HudTextures[HUD_TEXTURE_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
MenuImage MenuImages[MENU_IMAGE_COUNT];
int MenuOriginX = 0, MenuOriginY = 0;
CursorEntry Cursors[CURSOR_COUNT];
int ActiveCursor = 1;

void SetMenuImage(int index, int hudSlot, int x, int y, int width, int height) {
  if (index < 0 || index >= MENU_IMAGE_COUNT) return;
  MenuImages[index] = MenuImage{hudSlot, x + MenuOriginX, y + MenuOriginY, width, height};
}

void ReleaseSharedTextures() {
  for (auto*& t : SharedEffectTextures) SafeRelease(t);
  for (auto*& t : DefaultLightmaps) SafeRelease(t);
  SafeRelease(DefaultLightmap22);
  SafeRelease(BloodDecalTexture);
  for (auto& c : Cursors) {
    SafeRelease(c.texture);
    c.size = 0;
  }
}
