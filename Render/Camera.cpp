/*
 * Builds the view matrix from a person's camera bone, the hero's camera attachment, or a plain
 * look-at of eye, target and up, tried in that order. The attached modes also move eye and target,
 * so the camera state follows the bone. They share one cache: the first build after BeginFrame
 * clears it does the matrix work, and later builds copy the stored matrix, eye and target. The
 * look-at is built anew on each call.
 */
#include "Render/Camera.h"

#include <algorithm>
#include <cmath>

#include "Misc/Console.h"
#include "Misc/MathUtils.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/HeroRecords.h"
#include "Render/LevelCamera.h"

CameraState g_Camera;
CameraViewCache g_CameraViewCache;
int32_t CameraToPerson = -1;
uint8_t CubeMapRendering = 0;
uint8_t CameraTrackPlaying = 0, PathCameraActive = 0;
uint8_t ViewMoved = 1;
float ViewFarDistance = 10000.0f;
int32_t CurrentMapIndex = 0;

bool MainViewActive() { return g_Camera.viewFlag == 1 && CurrentMapIndex == 0 && !CubeMapRendering; }

void ResetCameraState() {
  g_Camera = CameraState();
  ViewFarDistance = 10000.0f;
  CurrentMapIndex = 0;
}

void PlaceLevelCamera() {
  g_Camera.eye = D3DXVECTOR3(0, 50, 0);
  CameraToPerson = -1;
  D3DXVECTOR3 dropped;
  if (CallService(g_App.level.placeOnTerrain, g_Camera.eye, &dropped)) g_Camera.eye = dropped;
  g_HeroCamera.distance = std::min(g_HeroCamera.distance, g_HeroCamera.maxDistance);
}

namespace {

constexpr float kPi = 3.14159265358979323846f;

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// On a miss neither the camera nor the output is touched, so the caller can go on to build from
// the current eye and target.
bool UseCache(CameraState& c, D3DXMATRIX* out) {
  CameraViewCache& k = g_CameraViewCache;
  if (!k.valid) return false;
  c.eye = k.eye;
  c.target = k.target;
  *out = k.view;
  return true;
}

// Leaves the valid flag alone; both callers set it before they build.
void StoreCache(const CameraState& c, const D3DXMATRIX& v) {
  g_CameraViewCache.eye = c.eye;
  g_CameraViewCache.target = c.target;
  g_CameraViewCache.view = v;
}

}  // namespace

CameraState::CameraState()
    : view(Identity()), projection(Identity()), invView(Identity()), invViewRotation(Identity()), world(Identity()) {}

void CameraState::SetView(const D3DXMATRIX& v) {
  view = v;
  D3DXMatrixInverse(&invView, nullptr, &view);
  invViewRotation = invView;
  // Row vectors keep the translation in the fourth row, so clearing it leaves only the camera's
  // rotation.
  invViewRotation._41 = invViewRotation._42 = invViewRotation._43 = 0;
}

void CameraState::BeginFrame() {
  D3DXVECTOR3 hero;
  if (!CallService(g_App.personsWorld.heroMoverPosition, &hero)) return;
  g_CameraViewCache.valid = 0;
  CallService(g_App.personsWorld.placeMainHero, hero);
}

void CameraState::BuildViewMatrix(D3DXMATRIX* out) {
  if (CubeMapRendering || !out) return;
  if (CurrentMapIndex == 0) {
    // Person camera.
    if (CameraToPerson != -1 && CameraToPerson < CallService(g_App.persons.personCount)) {
      D3DXMATRIX bone;
      D3DXVECTOR3 personPos;
      if (CallService(g_App.personsWorld.personCameraBone, CameraToPerson, &bone, &personPos)) {
        if (UseCache(*this, out)) return;
        g_CameraViewCache.valid = 1;
        // Taken before eye is overwritten, so the look vector survives the move: eye (0,0,0) and
        // target (0,0,1) with a new eye (10,20,30) give target (10,20,31).
        const D3DXVECTOR3 t = target - eye;
        eye = D3DXVECTOR3(bone._41, bone._42, bone._43) + personPos + D3DXVECTOR3(0, 15, 0);
        // The bone's translation is already part of eye; left in, it would be applied a second
        // time through boneInv.
        bone._41 = bone._42 = bone._43 = 0;
        D3DXMATRIX boneInv, move, roll, look, lookInv, v;
        D3DXMatrixInverse(&boneInv, nullptr, &bone);
        D3DXMatrixTranslation(&move, -eye.x, -eye.y, -eye.z);
        D3DXMatrixRotationYawPitchRoll(&roll, 0, 0, kPi / 2);
        D3DXMatrixRotationYawPitchRoll(&look, viewYaw, viewPitch, 0);
        D3DXMatrixInverse(&lookInv, nullptr, &look);
        // With row vectors the leftmost matrix acts first: shift the eye to the origin, undo the
        // bone's rotation, roll a quarter turn, then undo the mouse look.
        D3DXMatrixMultiply(&v, &move, &boneInv);
        D3DXMatrixMultiply(&v, &v, &roll);
        D3DXMatrixMultiply(&v, &v, &lookInv);
        target = eye + t;
        *out = v;
        StoreCache(*this, v);
        return;
      }
    }
    // Hero bone camera.
    HeroCameraAttachment a;
    // The three flags are tested before the service call, and any of them drops through to the
    // plain look-at.
    if (!CameraTrackPlaying && !PathCameraActive && !SlowMo && CallService(g_App.hero.heroCameraAttachment, &a) &&
        a.attached) {
      if (UseCache(*this, out)) return;
      g_CameraViewCache.valid = 1;
      const D3DXVECTOR3 t = target - eye;
      const float rad = kPi / 180.0f;
      D3DXMATRIX r, o, b = a.bone, bInv, v, vInv;
      D3DXMatrixRotationYawPitchRoll(&r, a.yaw * rad, a.pitch * rad, a.roll * rad);
      D3DXMatrixTranslation(&o, -a.offset.x, -a.offset.y, -a.offset.z);
      b._41 += a.heroPosition.x;
      b._42 += a.heroPosition.y;
      b._43 += a.heroPosition.z;
      D3DXMatrixInverse(&bInv, nullptr, &b);
      // World space goes to bone space, then through the angles, then the offset, so the offset is
      // measured along the rotated axes.
      D3DXMatrixMultiply(&v, &bInv, &r);
      D3DXMatrixMultiply(&v, &v, &o);
      D3DXMatrixInverse(&vInv, nullptr, &v);
      // The inverse view's fourth row is the camera's world position, with bone, angles and offset
      // all included.
      eye = D3DXVECTOR3(vInv._41, vInv._42, vInv._43);
      target = eye + t;
      *out = v;
      StoreCache(*this, v);
      return;
    }
  }
  MatrixLookAtRoll(out, &eye, &target, &up);
}

void RegisterCameraConsoleVars() { RegisterConsoleVar("camera2pers", &CameraToPerson); }
