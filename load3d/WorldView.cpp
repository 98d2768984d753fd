/*
 * Draws one view of a level map: projection and fog, visibility, opaque surfaces, objects, persons
 * and models, then transparent surfaces, particles and lights. RenderScene branches on
 * CurrentMapIndex, g_Camera.viewFlag and the deferred setting, which keeps work such as hero
 * controls and frame counters to the main view of the main map. The order of steps matters, since
 * later ones rely on the visibility and device states that earlier ones leave. WireWorldView
 * offers the passes as services chosen by map index.
 */
#include "load3d/WorldView.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "Effects/FlameSources.h"
#include "Effects/FogVolumes.h"
#include "Effects/ParticleRender.h"
#include "Effects/Projectors.h"
#include "Effects/Streaks.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/HeroActionBlock.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/MathHelpers.h"
#include "Render/Camera.h"
#include "Render/CameraOverride.h"
#include "Render/FrameRender.h"
#include "Render/Lights.h"
#include "Render/Portals.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "load3d/Grass.h"
#include "load3d/LevelObjects.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/LevelVisibility.h"
#include "load3d/ZoneEffects.h"
#include "load3d/ZonePortals.h"
#include "persons/Persons.h"
#include "persons/ProcessPersons.h"
#include "Effects/Emitters.h"

// Nonzero makes the next view count as moved even when the camera stands still; a main map view
// clears it.
uint8_t ViewRefreshRequest = 0;
D3DXVECTOR3 ViewSideVector(0, 0, 0);
uint8_t LevelRendered = 0;
int32_t ViewCullMode = D3DCULL_CW;
// RenderScene tests this after steps that may end the frame and then returns at once, without
// FinalStates or the frame count.
uint8_t FrameAborted = 0;
uint8_t StaticOnlyCapture = 0;
// Degrees; 0 means GameFov applies.
float FovOverride = 0;
uint32_t LevelFogColour = 0;
// An end of -1 stands for the view's far distance.
float LevelFogStart = 0, LevelFogEnd = -1;
uint8_t LevelHasFog = 0;
float LevelParallaxAmbient = 0.5f;
WorldViewVars g_WorldViewVars;
std::vector<std::string>* WorldViewSteps = nullptr;

namespace {
// Notes a step the view runs itself in the collected list.
void NoteStep(const char* name) {
  if (WorldViewSteps) WorldViewSteps->push_back(name);
}
}  // namespace

// The remembered eye, target and main map are not reset here, nor are the fog values and
// FovOverride.
void ResetWorldViewState() {
  g_WorldViewVars = WorldViewVars();
  ViewRefreshRequest = 0;
  ViewCullMode = D3DCULL_CW;
  FrameAborted = 0;
  StaticOnlyCapture = 0;
}

namespace {

// The huge start values match no real camera position, so the first comparison reports movement.
D3DXVECTOR3 LastEye(1e30f, 1e30f, 1e30f), LastTarget(1e30f, 1e30f, 1e30f);
// The main map of the last comparison (its records die with the map).
std::weak_ptr<std::vector<LevelMaterial>> LastMainMap;

IDirect3DDevice9* D() { return RenderDevice; }
void RS(D3DRENDERSTATETYPE s, DWORD v) { D()->SetRenderState(s, v); }
void TSS(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) { D()->SetTextureStageState(stage, t, v); }
float Snap(float v) { return std::floor(v * 100.0f) / 100.0f; }
D3DXVECTOR3 Snap(const D3DXVECTOR3& v) { return D3DXVECTOR3(Snap(v.x), Snap(v.y), Snap(v.z)); }
// Exact comparison works because both sides have been through Snap.
bool Same(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A camera override's field of view beats FovOverride, which beats GameFov. The hero's zoom is
// then subtracted on the main map unless ControlBlock is set: 90 degrees with a zoom angle of 30
// gives 60.
void Projection(bool mainMap) {
  // While a cube map is drawn, the projection and world transform already in place stay in force.
  if (CubeMapRendering) return;
  float fov = FovOverride != 0 ? FovOverride : GameFov;
  if (const float shot = CameraOverrideFov()) fov = shot;  // a camera override's own field of view
  if (mainMap && !ControlBlock) fov -= g_HeroZoom.angle;
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, fov * 0.017453292f, g_WorldViewVars.aspect, 4.0f, ViewFarDistance);
  g_Camera.projection = p;
  D()->SetTransform(D3DTS_PROJECTION, &p);
  D()->SetTransform(D3DTS_WORLD, &g_Camera.world);
}

// The states every completed view leaves.
void FinalStates() {
  // 0x7 enables red, green and blue writes and leaves destination alpha untouched.
  RS(D3DRS_COLORWRITEENABLE, 0x7);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  TSS(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  RS(D3DRS_ALPHATESTENABLE, 0);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  RS(D3DRS_ZWRITEENABLE, 1);
}

}  // namespace

uint32_t LevelClearColour() { return LevelHasFog ? LevelFogColour : 0; }

// The caller must have CurrentMapIndex agree with the map passed in, because the branches below
// test the index and not the argument.
void RenderScene(LevelMap& map) {
  // The side vector.
  D3DXVECTOR3 dir = g_Camera.target - g_Camera.eye;
  const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  // With eye and target at the same point the direction stays zero, which avoids a division by
  // zero.
  if (len > 0) dir = dir * (1.0f / len);
  // Looking along +Z, (0,0,1), gives +X, (1,0,0). The y part is carried over unchanged.
  ViewSideVector = D3DXVECTOR3(dir.z, dir.y, -dir.x);  // +90 degrees about Y
  if (!map.hasObjects() || !RenderDevice) return;
  const bool mainMap = CurrentMapIndex == 0;
  const bool mainView = g_Camera.viewFlag == 1;
  const bool deferred = GameConfig.deffered != 0;
  const bool fog = g_RenderVars.fog != 0;
  // Camera motion, snapped to 0.01 units.
  RS(D3DRS_COLORWRITEENABLE, 0x7);
  const D3DXVECTOR3 eye = Snap(g_Camera.eye), target = Snap(g_Camera.target);
  // A map drawn for the first time since it was loaded has no lists to reuse.
  bool firstView = false;
  if (mainMap) {
    LevelMaterials(map);
    // The weak pointer does not keep an old map's materials alive, and it locks to null once they
    // are gone, so a new list at the same address still counts as a first view.
    firstView = LastMainMap.lock() != map.surfaceMaterials;
    LastMainMap = map.surfaceMaterials;
  }
  if (mainMap) {
    if (firstView || !Same(eye, LastEye) || !Same(target, LastTarget)) {
      LastEye = eye;
      LastTarget = target;
      ViewMoved = 1;
    } else {
      ViewMoved = 0;
    }
  } else {
    // Other maps always count as moved and leave LastEye and LastTarget alone, so they do not
    // disturb the main map's comparison.
    ViewMoved = 1;
  }
  LevelRendered = 1;
  CallService(g_App.effects.updateDofFocus);
  if (mainView && mainMap) {
    CountDownHeroActionBlock();
    CallService(g_App.hero.updateHeroViewControls);
  }
  else
    CallService(g_App.script.updateScriptedShotZoom);
  if (ViewRefreshRequest || deferred) {
    // Only the main map uses up the request; an environment view drawn first leaves it pending.
    if (mainMap) ViewRefreshRequest = 0;
    ViewMoved = 1;
  }
  // Projection and fog.
  Projection(mainMap);
  if (mainView && mainMap && fog && !deferred) {
    RS(D3DRS_FOGENABLE, 1);
    RS(D3DRS_FOGCOLOR, LevelFogColour);
    // Render states take a DWORD, so F2DW passes the float's bits rather than a converted integer.
    RS(D3DRS_FOGSTART, F2DW(LevelFogStart));
    RS(D3DRS_FOGEND, F2DW(LevelFogEnd == -1.0f ? ViewFarDistance : LevelFogEnd));
    RS(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  } else {
    RS(D3DRS_FOGENABLE, 0);
  }
  // The planes depend on the projection, so this follows Projection and precedes the culling.
  BuildFrustumPlanes();
  if (mainMap) {
    NoteStep("cullLevelLightObjects");
    CullFogVolumes();
    PrepareDynamicLights();
    NoteStep("cullFlameSources");
    CullFlameSources();
    CallService(g_App.effects.cullHitParticles);
    // The open and visible states of the portals, then the player's entry.
    NoteStep("updatePortalStates");
    UpdatePortalStates();
  }
  if (mainView && mainMap) {
    // The player's entry once a frame, from the main view alone (a mirror's
    // view of the same map does not count it again).
    UpdatePlayerPortals();
    if (FrameAborted) return;
    NoteStep("renderPropertyZones");
    PickPropertyZoneInView();
    NoteStep("updateHeroUse");
    UpdateHeroUseInView();
  }
  // Visibility.
  RS(D3DRS_CULLMODE, DWORD(ViewCullMode));
  ResetLevelViewCounts(map, ViewMoved != 0);
  // The statistics are running totals, so a copy is taken to count this view alone: 1200 nodes
  // before and 1500 after add 300.
  const LevelVisibilityStats before = g_LevelVisibilityStats;
  DetermineLevelVisibility(map);
  // The frame's statistics and timing count what the main view shows of the
  // level: the batches' visible triangles (kept while the view stands still),
  // the nodes and vertices walked and the light-layer triangles.
  if (mainView && mainMap) {
    int32_t visible = 0;
    for (uint32_t i = 0; i < map.slotCount && i < map.batches.size(); ++i)
      visible += int32_t(map.batches[i].visibleTriangles);
    FrameCounters[COUNT_LEVEL_POLYGONS] += visible;
    FrameCounters[COUNT_NODES] += int32_t(g_LevelVisibilityStats.nodes - before.nodes);
    FrameCounters[COUNT_LEVEL_VERTICES] += int32_t(g_LevelVisibilityStats.vertices - before.vertices);
    FrameCounters[COUNT_MOVING_LIGHT_POLYGONS] += int32_t(g_LevelVisibilityStats.layerTriangles - before.layerTriangles);
  }
  // Direct3D 9 cannot draw from a locked buffer. Unlocking ahead of the abort test also covers the
  // early return.
  UnlockLevelViewBuffers(map);
  LevelRendered = 1;
  CallService(g_App.personsWorld.updateHeroClickTarget);
  if (FrameAborted) return;
  // The level surfaces (the deferred pass with "deffered").
  SyncLevelMaterials(map);
  RenderLevelOpaque(map);
  // Level objects.
  RS(D3DRS_ZWRITEENABLE, 1);
  RS(D3DRS_CULLMODE, DWORD(ViewCullMode));
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  D()->SetVertexShader(nullptr);
  // Objects are fogged with the clear colour, which is 0 on a level without fog; the level's own
  // colour is put back afterwards.
  if (fog) RS(D3DRS_FOGCOLOR, LevelClearColour());
  RenderLevelObjects(CurrentMapIndex == 1 ? EnvironmentMap : MainMap);
  if (fog) RS(D3DRS_FOGCOLOR, LevelFogColour);
  D()->SetTransform(D3DTS_WORLD, &g_Camera.world);
  // Decals, grass, tools, persons and models.
  if (mainMap) {
    bool toModels = true;
    if (!deferred) {
      CallService(g_App.effects.renderDecals);
      toModels = CurrentMapIndex == 0;
    }
    if (toModels) {
      TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
      RenderGrass();
      RS(D3DRS_FOGENABLE, 0);
      if (mainView && fog && !deferred) RS(D3DRS_FOGENABLE, 1);
      // A static-only capture still gets grass, but no tools, persons or placed models.
      if (!StaticOnlyCapture) {
        CallService(g_App.tools.drawPlacedTools);
        // Slow time: the persons' update runs with the frame factors scaled.
        const bool slow = SlowTimeFlag || SlowMo;
        // The factors are restored from copies, so slowing does not build up over several views:
        // 1.0 with a multiplier of 0.25 is 0.25 for the persons and 1.0 again after.
        const float frameFactor = LevelFrameFactor, smoothFactor = LevelSmoothFrameFactor;
        if (slow) {
          LevelFrameFactor *= SlowMoMult;
          LevelSmoothFrameFactor *= SlowMoMult;
        }
        NoteStep("processPersons");
        ProcessPersons(0);
        LevelFrameFactor = frameFactor;
        LevelSmoothFrameFactor = smoothFactor;
        CallService(g_App.level.updateNakModelsInView, 0);
        RS(D3DRS_LIGHTING, 0);
        if (mainView) CallService(g_App.combat.updateCombat);
        // The fog pass clears its targets first; the placed models' special
        // pass then adds to them.
        if (mainView) RenderFogVolumes();
        CallService(g_App.level.renderNakModels);
        if (g_ScriptDebugMode == 3 && mainView) CallService(g_App.hero.drawPersonLabels);
        if (FrameAborted) return;
      }
      D()->SetTransform(D3DTS_WORLD, &g_Camera.world);
      TSS(1, D3DTSS_TEXCOORDINDEX, 1);
      TSS(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
      TSS(0, D3DTSS_TEXCOORDINDEX, 0);
      TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
  }
  if (deferred)
    for (DWORD t = 1; t < 4; ++t) D()->SetRenderTarget(t, nullptr);
  if (mainMap && !deferred) {
    NoteStep("renderProjectorsOnModels");
    RenderProjectorShafts();
  }
  RenderLevelTransparent(map);
  CallService(g_App.level.updateNakModelBeams);
  CallService(g_App.hero.updateControlledPersons);
  CallService(g_App.tools.pickUpNearbyTools, MainHeroIndex);
  RS(D3DRS_STENCILENABLE, 0);
  if (FrameAborted) return;
  D()->SetTransform(D3DTS_WORLD, &g_Camera.world);
  if (mainView && fog) RS(D3DRS_FOGENABLE, 0);
  // Water, particles and lights.
  if (mainMap) {
    if (!deferred) CallService(g_App.effects.renderWaterInScene);
    CallService(g_App.combat.updateImpactModels);
    if (mainView) {
      NoteStep("emitParticles");
      EmitParticlesIfOn();
    }
    RandomSpreadVector(0.00025f, 0.0001f, 0.00025f);
    if (mainView && !MultiCore) {
      NoteStep("simulateParticles");
      SimulateParticlesIfOn();
    }
    // The torch light has to be added before CommitDynamicLights to be part of this frame's
    // lights.
    if (mainView && CallService(g_App.hero.torchOn))
      AddDynamicLight(g_Camera.eye, 400.0f, 0xFFA59A73u, 0, 0, 0, 0, nullptr, -1, 0);
    if (mainView) CommitDynamicLights();
    D()->SetTransform(D3DTS_WORLD, &g_Camera.world);
    if (!deferred) {
      NoteStep("renderProjectorsOnModels");
      RenderProjectorShafts();
      NoteStep("renderParticles");
      RenderParticles(0);
    }
    NoteStep("updateTracerSources");
    UpdateTracerSources();
    NoteStep("renderStreakParticles");
    RenderStreakParticles();
  }
  FinalStates();
  // The main view ends the frame for the once-per-frame material scroll.
  if (mainView && mainMap && !CubeMapRendering) ++LevelFrameNumber;
}

void WireWorldView() {
  // The console keeps addresses inside g_WorldViewVars; ResetWorldViewState assigns over the same
  // object, so they stay valid.
  RegisterConsoleVar("aspect", &g_WorldViewVars.aspect);
  RegisterConsoleVar("useao", &g_WorldViewVars.useao);
  RegisterConsoleVar("cubemap", &g_WorldViewVars.cubemap);
  RegisterConsoleVar("AlphaSSDBIAS", &g_WorldViewVars.alphaSlopeBias);
  RegisterConsoleVar("AlphaDBIAS", &g_WorldViewVars.alphaDepthBias);
  // Index 1 picks the environment map and any other value the main map. CurrentMapIndex is not set
  // here.
  SetService(g_App.level.renderScene, [](int index) {
    RenderScene(index == 1 ? EnvironmentMap : MainMap);
  });
  SetService(g_App.level.renderLevelEbmPass, [](int index) {
    RenderLevelEbmPass(index == 1 ? EnvironmentMap : MainMap);
  });
}
