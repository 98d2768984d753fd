#include "Render/FrameRender.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <x86intrin.h>

#include "Boxes/Profiler/profilerManager.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/Window/ManualClock.h"
#include "Platform/Window/Window.h"
#include "Platform/D3D/DrawHold.h"
#include "Render/Camera.h"
#include "Render/ConsoleDraw.h"
#include "Render/DebugDraw.h"
#include "Render/DeviceObjects.h"
#include "Render/Frustum.h"
#include "Render/FrameTiming.h"
#include "Render/GameFont.h"
#include "Misc/HeroRecords.h"
#include "Render/Lights.h"
#include "Render/MirrorViews.h"
#include "Render/CameraOverride.h"
#include "Render/ScreenFade.h"
#include "Render/SharedTextures.h"
#include "Render/RenderDevice.h"
#include "Render/Screenshots.h"
#include "Render/Sprites.h"
#include "Render/TextureTables.h"
#include "file_system/file_system.h"

namespace {
uint64_t g_frameCycles = 0;  // the processor cycles of the last whole frame
// The left, right and middle mouse buttons: held, and pressed in this frame.
uint8_t g_buttonDown[3] = {0, 0, 0}, g_buttonPressed[3] = {0, 0, 0};

void UpdateMouseButtonFlags() {
  int32_t motion[3] = {0, 0, 0};
  uint8_t held[3] = {0, 0, 0};
  CallService(g_App.app.mouseDeviceState, motion, held);
  for (int b = 0; b < 3; ++b) {
    const uint8_t down = held[b] ? 1 : 0;
    g_buttonPressed[b] = down && !g_buttonDown[b];
    g_buttonDown[b] = down;
  }
}
}  // namespace

int32_t CurrentSaveSlot = WORKING_SAVE_SLOT;
uint8_t AutoSaveRequest = 0;
float AutoSaveTime = 0;
int32_t FrameCounters[FRAME_COUNTER_COUNT];

int VisiblePolygons() {
  int sum = 0;
  for (int i = 0; i < 8; ++i) sum += FrameCounters[i];
  return sum;
}

D3DXVECTOR3 PickRayOrigin(0, 0, 0), PickRayDirection(0, 0, 1);
uint32_t SkyColourWord = 0xFFFFFFFF;
uint8_t GreySky = 0;

uint32_t SkyColourFor(float y, bool grey) {
  const float a = 255.0f * (0.15f + 0.5f * (1.0f - std::fabs(y)));
  return (uint32_t(std::max(0.0f, std::min(255.0f, a))) << 24) | (grey ? 0xC0C0C0u : 0xFFFFFFu);
}

float MainViewFarPlane(float size, int quality, bool fog, float fogEnd) {
  float far = FarPlaneForLevel(size);
  if (quality == 2) far *= 0.25f;
  if (quality == 1) far *= 0.5f;
  if (fog && fogEnd != -1.0f) far = fogEnd + 1000.0f;
  return std::max(far, 5000.0f);
}

float FarPlaneForLevel(float size) {
  if (size > 30000.0f) return 30000.0f;
  if (size < 5000.0f) return 5000.0f;
  if (size < 10000.0f) return 10000.0f;
  return size;
}

int WideBarHeight(int screenWidth, int screenHeight) {
  const int picture = screenWidth * 9 / 16;
  return picture < screenHeight ? (screenHeight - picture) / 2 : 0;
}

namespace {

constexpr int KEY_GRAVE = 0x29;
constexpr int KEY_HOME = 0xC7, KEY_END = 0xCF, KEY_PAGEUP = 0xC9, KEY_PAGEDOWN = 0xD1;
constexpr float PI = 3.14159265f;

bool MenuOpen() { return CallService(g_App.control.menuState) != 0; }
bool LayoutShown() { return CallService(g_App.menus.fullScreenLayoutShown); }
// No menu and no video: the timed effects, the water's maps and the deferred
// frame's trigger update go on under the map and the other screens.
bool Playing() { return !MenuOpen() && !VideoPlaying; }
// The game view (the hero, the camera, the world's renderings and the world's
// steps after the main view) stops under the map screen, the statistics
// screen, a menu, a trigger's full-screen page and a video.
bool GameView() { return Playing() && !MapScreenOpen && !g_StatsScreen.Shown() && !LayoutShown(); }

HeroFrameInput ReadHeroInput() {
  HeroFrameInput in;
  CallService(g_App.app.mouseInput, &in.mouseDx, &in.mouseDy, &in.wheel, &in.rightButton);
  auto down = [](int a) { return CallService(g_App.app.actionDown, a); };
  in.forward = down(0);
  in.back = down(1);
  in.left = down(2);
  in.right = down(3);
  in.crouch = down(4);
  in.jumpHeld = down(5);
  in.jumpPressed = CallService(g_App.app.actionPressed, 5);
  in.slowWalk = down(43);
  in.sprint = down(35);
  auto key = [](int k) { return CallService(g_App.app.keyDown, k); };
  in.home = key(KEY_HOME);
  in.end = key(KEY_END);
  in.pageUp = key(KEY_PAGEUP);
  in.pageDown = key(KEY_PAGEDOWN);
  in.zoomAngle = g_HeroZoom.angle;
  in.fov = GameFov;
  in.menuOpen = MenuOpen();
  in.layoutShown = LayoutShown();
  in.climbZone = CallService(g_App.level.heroInClimbZone);
  in.water = CallService(g_App.level.heroInWater);
  return in;
}

void FeedSound() {
  CallService(g_App.sound.updateSounds, g_Camera.eye, g_Camera.target, g_FrameTiming.gameTime,
              g_FrameTiming.frameFactor > 0 ? g_FrameTiming.frameFactor : 1.0f,
              g_FrameTiming.smoothFrameFactor > 0 ? g_FrameTiming.smoothFrameFactor : 1.0f,
              CallService(g_App.control.menuState));
}

// The world's viewport (`letterbox`): above the panel that a full-screen
// statistics or options page keeps at the bottom of the screen, else the
// letterbox while "wide" is set and no menu is open; otherwise (and for the
// 2D layer) the whole screen.
void SetMainViewport(bool letterbox) {
  D3DVIEWPORT9 vp{0, 0, DWORD(ScreenWidth), DWORD(ScreenHeight), 0.0f, 1.0f};
  if (letterbox && g_StatsScreen.fullScreen) {
    vp.Height = DWORD(std::clamp(int(ScreenHeight) - g_StatsScreen.panelHeight, 1, std::max(1, int(ScreenHeight))));
  } else if (letterbox && WideScreen && !MenuOpen()) {
    const int bar = WideBarHeight(int(ScreenWidth), int(ScreenHeight));
    vp.Y = DWORD(bar);
    vp.Height = DWORD(int(ScreenHeight) - 2 * bar);
  }
  RenderDevice->SetViewport(&vp);
}

void InstallCameraView() {
  D3DXMATRIX view;
  D3DXMatrixIdentity(&view);
  g_Camera.BuildViewMatrix(&view);
  g_Camera.SetView(view);
  RenderDevice->SetTransform(D3DTS_VIEW, &g_Camera.view);
  D3DXMatrixIdentity(&g_Camera.world);
  RenderDevice->SetTransform(D3DTS_WORLD, &g_Camera.world);
}


// The 2D layer's filtering by the texture-filter level: stage 0 magnifies
// linearly and minifies and mip-maps by the level (0 linear and point, 1
// anisotropic and point, 2 anisotropic and linear, 3 linear and linear, 4
// anisotropic and anisotropic); stage 1 filters linearly.
void Set2DSamplerFilters(IDirect3DDevice9* d) {
  static const DWORD kMinMip[5][2] = {{D3DTEXF_LINEAR, D3DTEXF_POINT},
                                      {D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
                                      {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
                                      {D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                      {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC}};
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  const int level = GameConfig.textureFilter;
  if (level >= 0 && level <= 4) {
    d->SetSamplerState(0, D3DSAMP_MINFILTER, kMinMip[level][0]);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, kMinMip[level][1]);
  }
  for (D3DSAMPLERSTATETYPE t : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
    d->SetSamplerState(1, t, D3DTEXF_LINEAR);
}

// The 2D layer starts from plain modulated textures on stage 0 (stage 1 off),
// its filters, depth writes on and the whole screen.
void Begin2DLayer(IDirect3DDevice9* d) {
  SetStageTextureTimesDiffuse(d);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  Set2DSamplerFilters(d);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  SetMainViewport(false);
}

// After the 2D layer: blending off, depth writes on, less-or-equal, the
// filters again.
void End2DLayer(IDirect3DDevice9* d) {
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  Set2DSamplerFilters(d);
}

// The twelve edges of the box from `lo` to `hi`, red, into the debug lines.
void QueueRedBox(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
  constexpr D3DCOLOR kRed = 0xFFFF0000u;
  auto corner = [&](int i) { return D3DXVECTOR3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
  for (int i = 0; i < 8; ++i)
    for (int bit : {1, 2, 4})
      if (!(i & bit)) DrawDebugLine(corner(i), corner(i | bit), kRed);
}

void QueueBoundsBoxes() {
  if (g_Hero.present) QueueRedBox(g_Hero.position + g_Hero.boxMin, g_Hero.position + g_Hero.boxMax);
  const std::vector<D3DXVECTOR3> corners = CallService(g_App.personsWorld.personBoundsBoxes);
  for (size_t i = 0; i + 1 < corners.size(); i += 2) QueueRedBox(corners[i], corners[i + 1]);
}

// The statistics lines, laid out inside the screen.
void DrawStatistics(bool deferred) {
  if (!SystemFont) return;
  const std::vector<StatisticsLine> lines = StatisticsLines(deferred);
  if (lines.empty()) return;
  const float row = std::max(1.0f, SystemFont->RowHeight());
  for (const PlacedStatisticsRow& r :
       LayOutStatistics(lines, ScreenWidth, ScreenHeight, row,
                        [](const std::string& t) { return SystemFont->TextWidth(t.c_str()); }))
    SystemFont->DrawText(0, r.y, 0xFFFFFF00, r.text.c_str(), 0);
}

}  // namespace

// The mouse cursor of the menus: the cursor table's entry of CursorType at the
// cursor position, alpha-blended. The cursor acts where it points: the base
// cursor (entry 0, an arrow) points with its top-left corner, every other entry
// (the cross, the logo, the icons) with its centre, so those are drawn centred.
void DrawMenuCursor() {
  if (CursorType >= uint32_t(CURSOR_COUNT) || !Cursors[CursorType].texture) return;
  const uint8_t centred = MenuCursorCentred(CursorType) ? 1 : 0;
  DrawSprite(Cursors[CursorType].texture, float(g_ViewAngles.cursorX), float(g_ViewAngles.cursorY), nullptr,
             SPRITE_BLEND_ALPHA, 0, 0xFFFFFFFF, 1.0f, 1.0f, 0, 0, centred);
  SpriteStatesAfter(RenderDevice);
}

namespace {

// The cursor follows the mouse and stays on the screen.
void MoveCursor(int32_t dx, int32_t dy) {
  const int32_t w = std::max(1, int32_t(ScreenWidth)), h = std::max(1, int32_t(ScreenHeight));
  g_ViewAngles.cursorX = std::clamp(g_ViewAngles.cursorX + dx, 0, w - 1);
  g_ViewAngles.cursorY = std::clamp(g_ViewAngles.cursorY + dy, 0, h - 1);
}

void ServeRequests(bool deferred) {
  const bool menu = MenuOpen();
  const bool multiplayer = CallService(g_App.network.multiplayerRunning);
  if (!deferred && AutoSaveRequest && !menu && !multiplayer && !VideoPlaying &&
      g_FrameTiming.gameTime >= AutoSaveTime && CallService(g_App.saves.physicsStepsInLevel) > 10) {
    AutoSaveRequest = 0;
    QuickSave(AUTO_SAVE_SLOT, 15);
  }
  if (ConsoleOpen) return;
  if (ScreenshotRequest) {
    ScreenshotRequest = 0;
    TakeScreenshot();
  }
  // An active person controller of the hero state forbids saving.
  if (CallService(g_App.hero.heroControllerActive)) QuickSaveBlock = 1;
  if (VideoPlaying || g_Benchmark.state != 0 || QuickSaveBlock) return;
  // The forward frame neither saves for a dead hero nor loads and saves in a
  // multiplayer game; the deferred frame asks neither.
  if (multiplayer && !deferred) return;
  // Once per press of the key: a held key saves or loads once, not every frame.
  if (!menu && CallService(g_App.app.actionPressed, 24) && (deferred || !CallService(g_App.entity.heroDead)))
    QuickSave(QUICK_SAVE_SLOT, 14);
  if (CallService(g_App.control.menuState) != 5 && CallService(g_App.app.actionPressed, 25)) QuickLoad();
}

// The effect layer: the offsets that the final composite applies to the
// scene, grey where nothing moves it; the particles' distortion pass draws
// into it.
void DrawEffectLayer(IDirect3DDevice9* d, D3DCOLOR neutral = 0x80808080) {
  IDirect3DSurface9* layer = nullptr;
  if (!PostProcessTarget || FAILED(PostProcessTarget->GetSurfaceLevel(0, &layer)) || !layer) return;
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d->SetRenderTarget(0, layer);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, neutral, 1.0f, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  CallService(g_App.effects.renderParticles, 1);
  // Persons and the animated level models add their own offsets.
  if (!MenuOpen()) {
    CallService(g_App.persons.processPersons, 1);
    CallService(g_App.level.updateNakModelsInView, 1);
  }
  CallService(g_App.effects.renderFlameSources);
  // The letterbox viewport again; the water's effect-layer pass.
  SetMainViewport(true);
  CallService(g_App.effects.renderWater);
  // The companion pass of the main view: the level's environment-bump
  // materials refract the scene copy.
  CallService(g_App.level.renderLevelEbmPass, 0);
  CallService(g_App.effects.updateMadWaveEffect);
  layer->Release();
}

// The forward frame's effect chain: the scene goes into the scene texture
// (named post effects and motion blur work on it there, colour only), the
// effect layer collects the particles' offsets, its bright parts are reduced
// into the glow targets and blurred, and the composite puts the scene back on
// the screen. The effect layer is neutral grey for the shader composite and 0
// for the fixed-function one.
// A scene drawn straight into the scene texture (`sceneTarget`, the back
// buffer kept) needs no copy: the chain goes on over the back buffer.
void RunForwardEffectChain(IDirect3DDevice9* d, const HeroFrameInput& in, IDirect3DSurface9* sceneTarget) {
  d->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                D3DCOLORWRITEENABLE_BLUE);
  if (sceneTarget) {
    // Back to the back buffer with the scene's viewport and scissor rectangle,
    // as the passes that follow found them when the scene was drawn there.
    D3DVIEWPORT9 viewport{};
    RECT scissor{};
    d->GetViewport(&viewport);
    d->GetScissorRect(&scissor);
    d->SetRenderTarget(0, sceneTarget);
    d->SetViewport(&viewport);
    d->SetScissorRect(&scissor);
  } else {
    CallService(g_App.effects.grabSceneToTexture);
  }
  CallService(g_App.effects.renderPostEffects);
  CallService(g_App.effects.renderMotionBlur, in.mouseDx, in.mouseDy);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);

  const D3DCOLOR neutral = g_RenderVars.ps >= 20 ? 0x80808080u : 0u;
  IDirect3DSurface9* kept = nullptr;
  d->GetRenderTarget(0, &kept);
  SetMainViewport(false);
  DrawEffectLayer(d, neutral);
  SetMainViewport(true);
  CallService(g_App.effects.reduceEffectLayerToGlow, neutral);
  CallService(g_App.effects.renderGlowChain);
  if (kept) {
    d->SetRenderTarget(0, kept);
    kept->Release();
  }
  SetMainViewport(false);
  DrawEffectComposite();
  SetMainViewport(true);
  if (!MenuOpen()) CallService(g_App.effects.renderHdrPass);
}

// The deferred frame draws its scene into the scene texture, which the final
// composite puts into the back buffer (with "deffered" 2, 3 and 5 it shows one
// of the geometry targets instead). With "deffered" 1 the composite draws
// nothing, so that frame draws its scene straight into the back buffer.
//
// The forward frame with the effect chain draws its scene there too: the
// chain's composite (the ordinary one, the fog volumes' or the depth of
// field's) covers the whole back buffer from the scene texture, so the scene
// drawn into the back buffer was only ever copied into the scene texture (the
// scene grab: a copy of the screen and two more target switches a frame). It
// does so only where the composite is sure to draw and the scene texture has
// the back buffer's size; otherwise the scene goes into the back buffer and is
// copied as before.
bool ForwardSceneIntoSceneTexture(IDirect3DDevice9* d) {
  if (!GameConfig.postProcessing || GameConfig.deffered == 1 || (GameConfig.dof == 1 && VideoPlaying)) return false;
  if (!SceneCopyTarget || !PostProcessTarget) return false;
  IDirect3DSurface9* back = nullptr;
  if (FAILED(d->GetRenderTarget(0, &back)) || !back) return false;
  D3DSURFACE_DESC screen{}, scene{};
  back->GetDesc(&screen);
  back->Release();
  return SUCCEEDED(SceneCopyTarget->GetLevelDesc(0, &scene)) && scene.Width == screen.Width &&
         scene.Height == screen.Height && float(scene.Width) == EffectTargetWidth &&
         float(scene.Height) == EffectTargetHeight;
}

IDirect3DSurface9* RedirectToSceneTexture(IDirect3DDevice9* d) {
  if (GameConfig.deffered == 1 || !SceneCopyTarget || !PostProcessTarget) return nullptr;
  IDirect3DSurface9 *kept = nullptr, *scene = nullptr;
  if (FAILED(d->GetRenderTarget(0, &kept)) || !kept) return nullptr;
  if (FAILED(SceneCopyTarget->GetSurfaceLevel(0, &scene)) || !scene) {
    kept->Release();
    return nullptr;
  }
  d->SetRenderTarget(0, scene);
  scene->Release();
  return kept;
}

HRESULT RenderFrameSteps(bool deferred, bool drawn);

// A game step that is not drawn (UndrawnGameStep) runs the frame's world
// updates with the device's drawing held: no input is read (the last input's
// presses and mouse motion are not taken again), the sound's listener, the 2D
// layer, the menus and the console wait for the drawn frame, and nothing is
// presented, timed or served.
HRESULT RenderFrame(bool deferred) {
  if (UndrawnGameStep) {
    HoldDeviceDrawing(true);
    const HRESULT result = RenderFrameSteps(deferred, false);
    HoldDeviceDrawing(false);
    return result;
  }
  return RenderFrameSteps(deferred, true);
}

HRESULT RenderFrameSteps(bool deferred, bool drawn) {
  const uint64_t cyclesAtStart = __rdtsc();
  // The world moves by the game step (a frame of several steps is cut by the
  // main loop); the 2D layer reads the whole frame's timing.
  RendererClock += FrameTime;
  HRESULT result = 0;
  if (!RenderDevice || !HandleLostDevice(&result)) {
    DropDebugQueues();
    return result;
  }
  // The forward frame starts with no texture bound on stages 0 to 7.
  if (!deferred)
    for (DWORD stage = 0; stage < 8; ++stage) RenderDevice->SetTexture(stage, nullptr);
  g_Camera.BeginFrame();
  D3DXVECTOR3 start;
  float startYaw = 0;
  if (!g_Hero.present && CallService(g_App.persons.heroStartPosition, &start, &startYaw))
    CallService(g_App.hero.placeHero, start, startYaw);
  const float aspect = deferred ? (WideScreen ? 16.0f / 9.0f : 4.0f / 3.0f) : ScreenWidth / ScreenHeight;
  CallService(g_App.level.setViewAspect, aspect);

  // The level's frame starts (the frame-abort flag is cleared) before the
  // deferred frame's own trigger update.
  const FrameTimingState& t = g_FrameTiming;
  const float ff = InstantFrameStep > 0 ? InstantFrameStep : 1.0f;
  const float sff = FrameStep > 0 ? FrameStep : 1.0f;
  CallService(g_App.level.beginLevelFrame, ff, sff);
  SmoothFrameFactor = sff;
  if (deferred && Playing()) {
    CallService(g_App.level.updateTriggers);
    if (CallService(g_App.level.frameAborted)) CallService(g_App.level.updateTriggers);
  }
  // The timed tool effects and the hero's regeneration run once a frame in
  // either renderer.
  if (!MenuOpen()) CallService(g_App.tools.updateToolEffects);
  // The hero's weapon is put away while he swims and comes back after.
  if (GameMode == 2 && GameView()) CallService(g_App.entity.playerWeaponHook);

  // Input and mouse look.
  if (drawn) {
    CallService(g_App.app.pollInput);
    g_HeroFrameInput = ReadHeroInput();
    UpdateMouseButtonFlags();
  } else {
    g_HeroFrameInput.mouseDx = g_HeroFrameInput.mouseDy = g_HeroFrameInput.wheel = 0;
    g_HeroFrameInput.jumpPressed = false;
  }
  const HeroFrameInput& in = g_HeroFrameInput;
  CallService(g_App.hero.heroMouseLook, !deferred);
  MoveCursor(in.mouseDx, in.mouseDy);
  // The hero's weapon choice: the number and next/previous keys of this
  // frame, the pending weapon taken up and a running change completed (the
  // set swap also runs under a menu). The in-game 2D layer's overlay runs
  // these steps in its own order; without it the frame runs them here.
  if (!g_App.menus.drawInterface2D) CallService(g_App.tools.updateWeaponSelection);

  for (int& c : FrameCounters) c = 0;

  IDirect3DDevice9* d = RenderDevice;
  IDirect3DSurface9* keptTarget =
      deferred || ForwardSceneIntoSceneTexture(d) ? RedirectToSceneTexture(d) : nullptr;
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  SetMainViewport(false);
  const bool gameView = GameView();
  uint32_t clear = g_App.level.levelClearColour ? g_App.level.levelClearColour() : 0xFF000000u;
  // Outside the game view the map screen, the statistics screen and a video
  // start from black; a menu or a trigger's page is drawn over the last
  // picture.
  const bool blank = MapScreenOpen || g_StatsScreen.Shown() || VideoPlaying;
  if (!gameView) clear = 0;
  // The forward frame's depth-of-field target is cleared with the scene.
  IDirect3DSurface9* dof = nullptr;
  if (!deferred && gameView && GameConfig.dof && DofDepthTarget &&
      (FAILED(DofDepthTarget->GetSurfaceLevel(0, &dof)) || !dof))
    dof = nullptr;
  if (dof) d->SetRenderTarget(1, dof);
  if (gameView || blank)
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (g_StencilBits ? D3DCLEAR_STENCIL : 0), clear, 1.0f, 0);
  if (dof) {
    d->SetRenderTarget(1, nullptr);
    dof->Release();
  }
  d->BeginScene();

  bool aborted = false;
  if (gameView) {
    if (deferred) {
      // The deferred frame leaves the view angles and the hero to the combat's
      // hero update.
      CallService(g_App.hero.updateWeaponRecoil);
      CallService(g_App.hero.updateMainHeroAltFrame);
    } else {
      CallService(g_App.hero.heroForwardStep, ff, sff, t.gameTime);
    }
    if (g_Hero.present) {
      g_Camera.eye = g_HeroCamera.eye;
      g_Camera.target = g_HeroCamera.target;
    }
    g_Camera.viewYaw = g_ViewAngles.viewYaw;
    g_Camera.viewPitch = g_ViewAngles.viewPitch;
    if (drawn) FeedSound();

    const float levelSize = CallService(g_App.level.levelHorizontalSize);
    const float fogEnd = g_App.level.levelFogEnd ? g_App.level.levelFogEnd() : -1.0f;
    ViewFarDistance = FarPlaneForLevel(levelSize);
    {
      D3DXVECTOR3 dir = g_Camera.target - g_Camera.eye;
      if (D3DXVec3LengthSq(&dir) > 0) D3DXVec3Normalize(&dir, &dir);
      SkyColourWord = SkyColourFor(dir.y, GreySky != 0);
    }
    if (!deferred) SetMainViewport(true);
    // The sky: the environment map from the camera's view (it draws nothing
    // when the level has none); the depth is cleared before the world.
    if (!deferred) {
      // The sky is seen from (0, 50, 0) along the camera's view direction.
      const D3DXVECTOR3 eye = g_Camera.eye, target = g_Camera.target;
      g_Camera.eye = D3DXVECTOR3(0, 50, 0);
      g_Camera.target = g_Camera.eye + (target - eye);
      ApplyCameraOverride(&g_Camera.eye, &g_Camera.target);
      InstallCameraView();
      g_Camera.viewFlag = 0;
      CurrentMapIndex = 1;
      // The sky is lit by no dynamic light.
      const uint32_t dynamicLights = DynamicLightRenderList.count;
      DynamicLightRenderList.count = 0;
      CallService(g_App.level.renderScene, 1);
      DynamicLightRenderList.count = dynamicLights;
      g_Camera.eye = eye;
      g_Camera.target = target;
      if (g_RenderVars.fog && fogEnd != -1.0f) ViewFarDistance = fogEnd;
      d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | (g_StencilBits ? D3DCLEAR_STENCIL : 0), clear, 1.0f, 0);
    }
    // The deferred targets take the world's normals, depth and second colour.
    if (deferred) {
      if (SceneDepthTarget) ClearRenderTarget(SceneDepthTarget, 0xFFFFFFFF);
      d->SetRenderTarget(1, SceneColorTargetSurface);
      d->SetRenderTarget(2, SceneDepthTargetSurface);
      d->SetRenderTarget(3, SceneColorTarget2Surface);
      d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | (g_StencilBits ? D3DCLEAR_STENCIL : 0), clear, 1.0f, 0);
    }
    // The level's mirrors (the deferred frame draws none).
    const bool mirrorsAborted = !deferred && RenderLevelMirrors(clear);
    // The main view (a camera override's shot while one is shown).
    ApplyCameraOverride(&g_Camera.eye, &g_Camera.target);
    InstallCameraView();
    ViewFarDistance = MainViewFarPlane(levelSize, GameConfig.viewDistance, g_RenderVars.fog != 0, fogEnd);
    // The picking ray through the screen centre.
    PickRayOrigin = g_Camera.eye;
    PickRayDirection = g_Camera.target - g_Camera.eye;
    if (D3DXVec3LengthSq(&PickRayDirection) > 0) D3DXVec3Normalize(&PickRayDirection, &PickRayDirection);
    g_Camera.viewFlag = 1;
    CurrentMapIndex = 0;
    if (!mirrorsAborted) CallService(g_App.level.renderScene, 0);
    aborted = CallService(g_App.level.frameAborted);
    if (deferred) {
      for (DWORD i = 1; i <= 3; ++i) d->SetRenderTarget(i, nullptr);
      // The blended models the G-buffer passes left out, drawn forward over the scene.
      CallService(g_App.personsWorld.drawModelCasters, !aborted);
    }
    if (!aborted) {
      InstallCameraView();
      CallService(g_App.personsWorld.afterMainView);
      CallService(g_App.effects.updateStreakSources);
      CallService(g_App.effects.updateHitParticles);
      CallService(g_App.level.animateLevelLights);
    }
  }

  if (!aborted && !drawn) {
    // A step without a picture: the queued model draws go (the running dialog
    // moved on in the game's draw pass of the world view).
    CallService(g_App.control.flushModelDrawRequests, getFrameTime());
  } else if (!aborted) {
    // The console key closes the statistics screen.
    if (g_StatsScreen.Shown() && CallService(g_App.app.keyDown, KEY_GRAVE)) g_StatsScreen.Close();
    if (deferred) {
      if (keptTarget) {
        DrawEffectLayer(d);
        d->SetRenderTarget(0, keptTarget);
      }
      CallService(g_App.effects.applyPostProcess);
      if (GameView()) CallService(g_App.menus.drawDamageOverlay);
      if (!MenuOpen()) DrawGameAndHeroValue();
    } else if (GameConfig.postProcessing) {
      RunForwardEffectChain(d, in, keptTarget);
      if (GameView()) CallService(g_App.menus.drawDamageOverlay);
    }
    CallService(g_App.control.flushModelDrawRequests, getFrameTime());
    // A playing video covers the screen, with or without the effect chain.
    if (VideoPlaying) CallService(g_App.sound.drawVideoFrame);
    if (!deferred) DrawScreenFade(CallService(g_App.level.levelColourTint));

    // 2D interface, menus, console, statistics.
    Begin2DLayer(d);
    d->SetRenderState(D3DRS_FILLMODE, WireframeMode ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    // The sight and the tool effects' pictures over the world, then the
    // crosshair and the damage flashes: the screens below (the 2D layer or the
    // map screen, the subtitles, the menus, the console) lie over them.
    CallService(g_App.menus.drawScreenOverlays);
    // The forward frame draws neither while a camera track plays or a cube
    // map is being captured.
    if (deferred ? gameView : Playing() && !LayoutShown() && !CameraTrackPlaying && !CubeMapRendering) {
      CallService(g_App.menus.drawCrosshair, deferred);
      CallService(g_App.menus.drawDamageDirection);
    }
    // The 2D layer (its overlay draws the letterbox bars, the HUD, the script
    // interface, the objectives and the radar) or the map screen in its place;
    // then the subtitle and help lines and the menus.
    if (MapScreenOpen)
      CallService(g_App.menus.drawMapScreen);
    else
      CallService(g_App.menus.drawInterface2D);
    CallService(g_App.menus.drawSubtitles);
    CallService(g_App.menus.updateMenus);
    // The statistics lie under the console, which covers them while it is open.
    AccumulateRateStatistics();
    DrawStatistics(deferred);
    DrawConsole();
    // The mouse cursor over an open menu or a trigger's full-screen page.
    if ((MenuOpen() || LayoutShown()) && !VideoPlaying) DrawMenuCursor();
    End2DLayer(d);
    EvictIdleTextures();
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  }
  if (keptTarget) {
    d->SetRenderTarget(0, keptTarget);
    keptTarget->Release();
  }
  // With "debug" 2 the hero's movement box and the bounds of the persons in
  // view are drawn as red boxes with the debug drawing.
  if (g_ScriptDebugMode == 2 && drawn && !aborted) QueueBoundsBoxes();
  if (g_ScriptDebugMode >= 2)
    FlushDebugTexts();
  else
    DropDebugQueues();
  d->EndScene();
  if (aborted || !drawn) return 0;

  if (d->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) d->Reset(&g_PresentParams);

  // Timing after Present.
  g_frameCycles = __rdtsc() - cyclesAtStart;
  AdvanceFrameTiming(timeGetTime(), SlowMo != 0, VisiblePolygons(), ClockMilliseconds());
  if (MovieMode) SaveMovieFrame();
  if (deferred && Playing()) CallService(g_App.effects.updateWaterEnvMaps);

  ServeRequests(deferred);
  return 0;
}

}  // namespace

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

int LevelTextureCount() {
  int n = 0;
  for (const MapTextureRecord* t : MapTextureTable)
    if (t) ++n;
  return n;
}

const char* FilterLine(int level) {
  switch (level) {
    case 1: return "ANISOTROPY:%d Filter ANISOTROPIC POINT Level:%s";
    case 2: return "ANISOTROPY:%d Filter ANISOTROPIC TRILINEAR Level:%s";
    case 3: return "Filter LINEAR TRILINEAR Level:%s";
    case 4: return "Filter ANISOTROPIC ANISOTROPIC Level:%s";
    default: return "Filter LINEAR POINT Level:%s";
  }
}

}  // namespace

std::vector<PlacedStatisticsRow> LayOutStatistics(const std::vector<StatisticsLine>& lines, float width, float height,
                                                  float rowHeight,
                                                  const std::function<float(const std::string&)>& textWidth) {
  std::vector<PlacedStatisticsRow> rows;
  float free = 0;  // the first pixel row no earlier line covers
  for (const StatisticsLine& l : lines) {
    float y = std::max(std::floor(float(l.y) * height / 600.0f), free);
    std::string rest = l.text;
    while (!rest.empty()) {
      // As many words as fit in the screen's width (at least one).
      size_t cut = rest.size();
      while (textWidth(rest.substr(0, cut)) > width) {
        const size_t space = rest.rfind(' ', cut - 1);
        if (space == std::string::npos || space == 0) break;
        cut = space;
      }
      std::string piece = rest.substr(0, cut);
      const size_t next = rest.find_first_not_of(' ', cut);
      rest = next == std::string::npos ? std::string() : rest.substr(next);
      rows.push_back({y, piece});
      y += rowHeight;
    }
    free = y;
  }
  // The first rows that fit the screen's height; those that would reach below
  // it move up, as far as the rows above let them.
  const size_t room = rowHeight > 0 ? size_t(std::max(0.0f, std::floor(height / rowHeight))) : rows.size();
  if (rows.size() > room) rows.resize(room);
  float bottom = height;
  for (size_t i = rows.size(); i-- > 0;) {
    rows[i].y = std::min(rows[i].y, bottom - rowHeight);
    bottom = rows[i].y;
  }
  return rows;
}

std::string StatisticsLevelName;

std::vector<StatisticsLine> StatisticsLines(bool deferred) {
  const FrameTimingState& t = g_FrameTiming;
  const int total = CallService(g_App.level.levelPolygonTotal);
  const int visible = VisiblePolygons();
  const int32_t* c = FrameCounters;
  std::vector<StatisticsLine> out;
  if (ShowFps) {
    out.push_back({0, Format("Fps:%4.0f Min:%4.0f Max:%4.0f Aver:%4.0f Smooth:%4.0f VisPolys:%d TotalPolys:%d "
                             "HDRLum:%f SlowMult:%f",
                             t.currentFps, t.minFps, t.maxFps, t.averageFps, t.smoothFps, visible, total, HdrCoeff,
                             SlowMoMult)});
    if (deferred) out.push_back({16, "Num visible lights: Dir:0 Omni:0 Spot:0"});
  }
  D3DXVECTOR3 laser;
  if (LaserEdit && CallService(g_App.tools.heroLaserDirection, &laser))
    out.push_back({16, Format("Laser AIm Dir X:%d Y:%d Z:%d", int(laser.x), int(laser.y), int(laser.z))});
  if (g_Benchmark.state == 2) {
    if (MenuOpen()) {
      float sum = 0, lo = 1e17f, hi = 0;
      for (float r : g_Benchmark.rate) {
        sum += r;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
      }
      const float average = g_Benchmark.rate.empty() ? 0.0f : sum / float(g_Benchmark.rate.size());
      if (g_Benchmark.rate.empty()) lo = 0;
      out.push_back({0, "Benchmark results:"});
      out.push_back({16, Format("Average Fps:%4.0f", average)});
      out.push_back({32, Format("Minimum Fps:%4.0f Maximum Fps:%4.0f", lo, hi)});
    } else {
      out.push_back({0, Format("Fps:%4.0f Min:%4.0f Max:%4.0f Average:%4.0f VisPolys:%d", t.currentFps, t.minFps,
                               t.maxFps, t.averageFps, visible)});
    }
  }
  if (g_ScriptDebugMode == 1) {
    out.push_back({0, Format("%d %d %d Nak:%d Fps:%4.0f Min:%4.0f Max:%4.0f Average:%4.0f Smooth:%4.0f GF:%d "
                             "NumVisPers:%d Polys:%d Total:%d Takts:%8.8x%8.8x",
                             0, c[COUNT_MODELS_DRAWN], c[COUNT_STATIC_MODELS], 0, t.currentFps, t.minFps, t.maxFps,
                             t.averageFps, t.smoothFps, int(g_Hero.groundCountdown > 0), c[COUNT_VISIBLE_PERSONS], visible,
                             total, uint32_t(g_frameCycles >> 32), uint32_t(g_frameCycles))});
  }
  if (g_ScriptDebugMode == 2) {
    const int textures = LevelTextureCount();
    const uint32_t memory = RenderDevice ? RenderDevice->GetAvailableTextureMem() : 0;
    out.push_back({0, Format("%dx%d %d bpp %d stencil %d back Fps:%4.0f Tex:%d Lmaps:%d Polys:%d Materials:%d "
                             "TexMem %d",
                             int(ScreenWidth), int(ScreenHeight), g_ColourBits, g_StencilBits, g_BackBufferCount,
                             t.lastMeasuredFps, textures, 0, total, textures, int(memory))});
    out.push_back({12, Format("Mdl:%d Mesh:%d Anm:%d MdTex:%d Vis Mdls:%d Mesh polys:%d Mesh verts:%d Static:%d",
                              0, 0, 0, TextureSlotCount, c[COUNT_MODELS_DRAWN], c[COUNT_MESH_POLYGONS],
                              c[COUNT_MESH_VERTICES], c[COUNT_STATIC_MODELS])});
    out.push_back({24, Format("Nodes:%d Child:%d Verts:%d Polys:%d Tex:%d DynLight:%d Ref:%d Caust:%d VFog:%d "
                              "MoveLight:%d",
                              c[COUNT_NODES], c[COUNT_CHILD_NODES], c[COUNT_LEVEL_VERTICES], c[COUNT_LEVEL_POLYGONS],
                              c[COUNT_TEXTURE_CHANGES], c[COUNT_DYNAMIC_LIGHT_POLYGONS], c[COUNT_REFLECTION_POLYGONS],
                              c[COUNT_CAUSTIC_POLYGONS], c[COUNT_VOLUME_FOG_POLYGONS],
                              c[COUNT_MOVING_LIGHT_POLYGONS])});
    out.push_back({36, Format("GrassVert:%d GrassPoly:%d SummaryPolys:%d ActiveModel:%d MouseX:%d MouseY:%d "
                              "GameTime:%f min",
                              c[COUNT_GRASS_VERTICES], c[COUNT_GRASS_POLYGONS], visible, -1, g_ViewAngles.cursorX,
                              g_ViewAngles.cursorY, t.gameTime)});
    out.push_back({48, Format("Grass:%d Lk:%d PLk:%d RK:%d PRk:%d Mk:%d PMk:%d Clip:%f Port:%d UpDate:%d Sound:%d "
                              "DupS:%d Fog:%d",
                              c[COUNT_GRASS], g_buttonPressed[0], g_buttonDown[0], g_buttonPressed[1],
                              g_buttonDown[1], g_buttonPressed[2], g_buttonDown[2], ViewFarDistance, PortalsMode, 1, 0, 0,
                              int(g_RenderVars.fog))});
    const int filter = GameConfig.textureFilter;
    const char* format = FilterLine(filter);
    out.push_back({60, (filter == 1 || filter == 2)
                           ? Format(format, GameConfig.anisotropy, StatisticsLevelName.c_str())
                           : Format(format, StatisticsLevelName.c_str())});
    D3DXVECTOR3 goal(0, 0, 0);
    const bool goPath = CallService(g_App.hero.heroPathGoal, &goal);
    if (!goPath) goal = D3DXVECTOR3(0, 0, 0);
    out.push_back({72, Format("3D HW voices: %d GoPath:%d GoPos X:%f Y:%f Z:%f",
                              CallService(g_App.sound.hardware3DVoicesInUse), int(goPath), goal.x, goal.y, goal.z)});
    int hour = 0, minute = 0, second = 0;
    CallService(g_App.level.gameClockTime, &hour, &minute, &second);
    out.push_back({84, Format("ActMdl:%d Ground:%d ActNM:%d Mall:%d Hour:%d Min:%d Sec:%d VeskHits:%d Eax:%d", -1,
                              int(g_Hero.groundCountdown > 0), -1, 0, hour, minute, second, 0, 0)});
    const D3DXVECTOR3& p = PickRayOrigin;
    const D3DXVECTOR3& d = PickRayDirection;
    out.push_back({96, Format("Orig x:%f y:%f z:%f Dir x:%f y:%f z:%f", p.x, p.y, p.z, d.x, d.y, d.z)});
    // The debug drawing's hero position line, under the others.
    std::string hero;
    if (HeroPositionText(&hero)) out.push_back({108, hero});
  }
  return out;
}

void DrawGameAndHeroValue() {
  CallService(g_App.control.gameDraw, getFrameTime());
  float value = 0;
  if (!EntityDebug || !CallService(g_App.entity.mainEntityValue, &value)) return;
  char text[32];
  std::snprintf(text, sizeof text, "%3.3d", int(value * 100.0f));
  CallService(g_App.menus.drawImageText, text, 50.0f, 600.0f, 2.0f, 2.0f, 0xFFFFFFFFu);
}

HRESULT App_Render() {
  ProfileSample sample("App_Render", 0);
  return RenderFrame(false);
}
HRESULT App_RenderDeferred() { return RenderFrame(true); }

// The slot is not emptied first: the save replaces it only once complete.
void QuickSave(int slot, int hintId) {
  StartupLog("SaveNewGame Start");
  CallService(g_App.saves.saveMusicPositions);
  if (!CallService(g_App.saves.saveGame, slot, WORKING_SAVE_SLOT)) {
    StartupLog("SaveNewGame Error");
    return;
  }
  StartupLog("SaveNewGame Ok");
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  CallService(g_App.menus.showHintText, hintId);
}

void QuickLoad() {
  char key[64];
  snprintf(key, sizeof key, "saves/save000%3.3d/last.sav", QUICK_SAVE_SLOT);
  // "saves/save000" + "014/last.sav": the slot number keeps three digits.
  snprintf(key, sizeof key, "saves/save%3.3d/last.sav", QUICK_SAVE_SLOT);
  FILE* f = ResFOpen(key, "rb");
  if (!f) {
    // Nothing happens on the screen but this: the player is told why.
    LOG_MSG(2, std::string("Quick load: there is no quick save (\"") + key + "\")");
    CallService(g_App.menus.showHudMessage, std::wstring(L"There is no quick save to load"));
    return;
  }
  fclose(f);
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  // The load service checks the quick slot before it replaces the working slot
  // with it: a refused quick load leaves the working slot as it was.
  CallService(g_App.saves.loadLastSave, QUICK_SAVE_SLOT);
  CallService(g_App.control.setMenuState, 0);
  CallService(g_App.menus.showHintText, 13);
}

void DrawEffectComposite() { CallService(g_App.effects.applyPostProcess); }

void WireFrameRenderers() {
  SetService(g_App.render.render, [] { App_Render(); });
  SetService(g_App.render.renderDeferred, [] { App_RenderDeferred(); });
  // Esc ends a benchmark run (warming up or measuring).
  SetService(g_App.render.benchmarkRunning, [] { return g_Benchmark.state != 0; });
}
