/*
 * Holds the run-long shared textures and cursor entries as plain globals and drops them all in one
 * call, which also zeroes each cursor's size so that no entry still counts as selectable.
 */
#include "Render/SharedTextures.h"

IDirect3DTexture9* SharedEffectTextures[EFFECT_TEX_COUNT];
IDirect3DTexture9* DefaultLightmaps[2];
IDirect3DTexture9* DefaultLightmap22;
IDirect3DTexture9* BloodDecalTexture;
std::string DefaultLightmapNames[2];
int FiredTextureHandle = -1;
CursorEntry Cursors[CURSOR_COUNT];
int ActiveCursor = 1;
uint32_t CursorType = 1;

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
