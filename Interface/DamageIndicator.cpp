/*
 * Keeps two independent effects of a hit, both timed by the game clock. ShowDamageDirection turns
 * a source into an entry of g_DamageFlashes, which DrawDamageDirection ages and draws or leaves to
 * the variants of game modes 0 and 1. StartDamageSplat picks a picture and switches the blur on;
 * DrawDamageOverlay then fades both and switches the blur off again. The pictures are held as
 * texture slot numbers, where -1 means none, and have to be loaded beforehand for anything to
 * show.
 */
#include "Interface/DamageIndicator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Effects/PostEffects.h"
#include "Interface/Interface2D.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/ScreenFade.h"
#include "Render/Sprites.h"
#include "Render/TextureTables.h"
#include "load3d/LoadingScreen.h"
#include "persons/Persons.h"

DamageFlash g_DamageFlashes[DAMAGE_FLASHES];
DamageSplat g_DamageSplat;

DamageSplat::DamageSplat() {
  // Slot 0 is a valid texture slot, so an empty entry has to be -1.
  for (int32_t& t : textures) t = -1;
}

namespace {

float Now() { return g_FrameTiming.gameTime; }

float YawOf(const D3DXVECTOR3& d) { return std::atan2(d.x, d.z); }

// A vector without horizontal length comes back as zero instead of being divided by 0.
D3DXVECTOR3 Flat(D3DXVECTOR3 v) {
  v.y = 0;
  const float l = D3DXVec3Length(&v);
  return l > 0 ? v / l : v;
}

void Activate(int entry, float time) {
  g_DamageFlashes[entry].active = 1;
  g_DamageFlashes[entry].hitTime = time;
}

}  // namespace

int DamageSide(const D3DXVECTOR3& source, const DamageView& view) {
  D3DXVECTOR3 d = source - view.hero;
  const float length = D3DXVec3Length(&d);
  if (length > 0) d /= length;
  const D3DXVECTOR3 f(std::sin(view.viewYaw), 0, std::cos(view.viewYaw));
  const float r = D3DXVec3Dot(&f, &d);
  // 0.75 is the cosine of about 41 degrees. With yaw 0, a source at (0, 0, 10) from the hero gives
  // 1 and is in front; one at (10, 0, 5) gives about 0.45 and is left to the plane test below.
  // Height counts too, as the direction is not flattened.
  if (r > 0.75f) return 1;
  if (r < 0) return 3;
  // The plane through the eye, the hero and the look-at point.
  const D3DXVECTOR3 a = view.hero - view.eye, b = view.target - view.eye;
  D3DXVECTOR3 n;
  D3DXVec3Cross(&n, &a, &b);
  const float nl = D3DXVec3Length(&n);
  if (nl > 0) n /= nl;
  // The difference is the signed distance from the plane, and only its sign decides the side.
  const float s = D3DXVec3Dot(&n, &source) - D3DXVec3Dot(&n, &view.eye);
  return s < 0 ? 2 : 0;
}

void ShowDamageDirection(int32_t person, const D3DXVECTOR3* source) {
  if (person == -1 && !source) return;
  const float now = Now();
  // Damage without an outside source lights all eight entries, spread an eighth of a turn apart.
  // Their hit time lies 1.5 seconds back, so the 3 second fade starts half way through.
  if (person == MainHeroIndex && person != -1) {
    for (int i = 0; i < DAMAGE_FLASHES; ++i) {
      Activate(i, now - 1.5f);
      g_DamageFlashes[i].angle = float(i) * 6.2831853f / 8;
    }
    return;
  }
  D3DXVECTOR3 point;
  if (source) {
    point = *source;
  } else {
    const Person* p = GetPerson(person);
    if (!p) return;
    point = D3DXVECTOR3(p->position);
  }
  DamageView view{g_Hero.position, g_Camera.eye, g_Camera.target, g_ViewAngles.viewYaw};
  if (GameMode == 1) {
    const float a = YawOf(Flat(point - view.hero));
    const float b = YawOf(Flat(view.target - view.eye));
    // With no entry free, the new hit overwrites entry 0.
    int entry = 0;
    for (int i = 0; i < DAMAGE_FLASHES; ++i)
      if (!g_DamageFlashes[i].active) {
        entry = i;
        break;
      }
    Activate(entry, now);
    // The difference is not wrapped and may lie beyond half a turn, which makes no difference to a
    // rotation.
    g_DamageFlashes[entry].angle = a - b;
    return;
  }
  Activate(DamageSide(point, view), now);
}

// On a 1280 x 1024 screen with bars, 1024 - 720 = 304 rows are covered, so 720 are visible from
// row 152 on.
void DamageFlashArea(float* visibleHeight, float* top) {
  if (WideScreen || CutSceneBars) {
    const float bars = ScreenHeight - ScreenWidth * 9.0f / 16.0f;
    *visibleHeight = ScreenHeight - bars;
    *top = bars / 2;
  } else {
    *visibleHeight = ScreenHeight;
    *top = 0;
  }
}

void DrawDamageDirection() {
  if (GameMode == 0) {
    DrawDamageFlashes4();
    return;
  }
  if (GameMode == 1) {
    DrawDamageSectors8();
    return;
  }
  float v = 0, y = 0;
  DamageFlashArea(&v, &y);
  const float now = Now();
  for (int i = 0; i < 4; ++i) {
    DamageFlash& f = g_DamageFlashes[i];
    if (!f.active) continue;
    // A hit time ahead of the clock, as after the game time moved back, restarts at full strength.
    // With the expiry below it keeps the age between 0 and 3 seconds for the colour sum.
    if (f.hitTime > now) f.hitTime = now;
    if (now - f.hitTime > 3.0f) f.active = 0;
  }
  for (int i = 0; i < 4; ++i) {
    const DamageFlash& f = g_DamageFlashes[i];
    if (!f.active) continue;
    // Images 43 to 46 follow the order of DamageSide's results.
    const int id = 43 + i;
    IDirect3DTexture9* t = MenuImageTexture(id);
    const SpriteRect& r = MenuImages[id].rect;
    if (!t || r.width <= 0 || r.height <= 0) continue;
    // After 1.5 seconds the level is 0.5 * 255, cut to 127, and it goes into alpha and colour
    // alike.
    const uint32_t c = uint32_t((1.0f - (now - f.hitTime) / 3.0f) * 255.0f) & 0xFF;
    const uint32_t colour = c << 24 | c << 16 | c << 8 | c;
    const bool side = i == 0 || i == 2;
    // The side pictures are scaled to the visible height, the front and back ones to the screen's
    // width.
    const float scale = side ? v / float(r.height) : ScreenWidth / float(r.width);
    float x = 0, top = y;
    if (i == 2) x = ScreenWidth - float(r.width) * scale;
    if (i == 3) top = ScreenHeight - float(r.height) * scale - y;
    DrawSprite(t, x, top, &r, SPRITE_BLEND_ALPHA, 0, colour, scale, scale, 0, 0, 0);
  }
}

// The picture is gone at half the duration, 0.25 giving 0.5, while the blur takes the whole of it
// to fade.
float SplatAlpha(float t) { return 1.0f - std::min(2.0f * t, 1.0f); }

void StartDamageSplat() {
  DamageSplat& s = g_DamageSplat;
  s.active = 1;
  s.start = Now();
  s.duration = 1.0f;
  int pick = 0;
  for (int tries = 0; tries < 64; ++tries) {
    // textureCount is the last index, so 6 yields picks from 0 to 6. A repeat is drawn again, up
    // to 64 times; with a single picture it is accepted.
    pick = ms_rand() % (s.textureCount + 1);
    if (pick != s.previous || s.textureCount == 0) break;
  }
  s.current = pick;
  s.previous = pick;
  PostEffectRenderer.blur = 1;
  PostEffectRenderer.blurSize = s.blurStrength;
}

void DrawDamageOverlay() {
  DamageSplat& s = g_DamageSplat;
  if (!s.active) return;
  // A splat that would start after the scene's time (a new game moved it
  // back) ends at once.
  float t = (Now() - s.start) / s.duration;
  if (t > 1.0f || t < 0.0f) {
    s.active = 0;
    // The ending frame still runs through the lines below, which brings the blur size to 0.
    t = 1.0f;
    PostEffectRenderer.blur = 0;
  } else {
    PostEffectRenderer.blur = 1;
  }
  PostEffectRenderer.blurSize = s.blurStrength * (1.0f - t);
  const float alpha = SplatAlpha(t);
  // The blur is already set by now, so it works even when the picture is missing.
  if (s.current < 0 || s.current >= 16 || s.textures[s.current] < 0 || !RenderDevice) return;
  const int handle = s.textures[s.current];
  if (handle >= TEXTURE_SLOTS || !TextureSlots[handle].texture) return;
  IDirect3DTexture9* tex = TextureSlots[handle].texture;
  D3DSURFACE_DESC desc{};
  tex->GetLevelDesc(0, &desc);
  if (desc.Width == 0 || desc.Height == 0) return;
  const uint32_t colour = uint32_t(alpha * 255.0f) << 24 | 0xFF0000u;
  DrawSprite(tex, 0, 0, nullptr, SPRITE_BLEND_ALPHA, 0, colour, ScreenWidth / float(desc.Width),
             ScreenHeight / float(desc.Height), 0, 0, 0);
  SpriteStatesAfter(RenderDevice);
}

void LoadDamageSplats() {
  if (!RenderDevice) return;
  for (int i = 0; i < 7; ++i) {
    // Slots already filled are kept, so calling again loads only what is missing. The file names
    // count from 1, the entries from 0.
    if (g_DamageSplat.textures[i] >= 0) continue;
    char name[64];
    std::snprintf(name, sizeof name, "textures/damage/Damage_splat_%d.dds", i + 1);
    g_DamageSplat.textures[i] = CreateMdlTexture(name, 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
  }
}

namespace {
// The rotated flashes' pictures (texture slots, -1 none).
int32_t g_sectorTexture = -1, g_hudDamageTexture = -1;

// A handle of -1 or one beyond the table gives null, so callers need only one test.
IDirect3DTexture9* SlotTexture(int32_t handle) {
  return handle >= 0 && handle < TEXTURE_SLOTS ? TextureSlots[handle].texture : nullptr;
}
}  // namespace

void LoadDamageFlashTextures() {
  if (!RenderDevice) return;
  // Each picture is tried again only while its slot holds no texture.
  if (!SlotTexture(g_sectorTexture))
    g_sectorTexture = CreateMdlTexture(DAMAGE_SECTOR_TEXTURE, 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
  if (!SlotTexture(g_hudDamageTexture))
    g_hudDamageTexture = CreateMdlTexture(DAMAGE_HUD_TEXTURE, 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
  if (!SlotTexture(g_sectorTexture) || !SlotTexture(g_hudDamageTexture))
    LOG_MSG(2, std::string("The rotated damage flashes miss a picture (") + DAMAGE_SECTOR_TEXTURE + ", " +
                   DAMAGE_HUD_TEXTURE + "): they are not drawn");
}

IDirect3DTexture9* DamageSectorTexture() { return SlotTexture(g_sectorTexture); }

IDirect3DTexture9* DamageHudTexture() { return SlotTexture(g_hudDamageTexture); }
