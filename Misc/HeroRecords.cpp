/*
 * Defines the shared hero records with their start values; the two functions add to the running
 * recoil and camera offset, so kicks in quick succession sum up without a limit here.
 */
#include "Misc/HeroRecords.h"
#include "Misc/HeroActionBlock.h"

ViewAnglesState g_ViewAngles;
HeroMoveState g_Hero;
HeroCameraRecord g_HeroCamera;
CameraPlayback g_CameraPlayback;
HeroControlSettings g_HeroControl;
HeroFrameInput g_HeroFrameInput;
HeroZoomState g_HeroZoom;
float GrenadeCharge = GRENADE_CHARGE_BASE;
uint8_t FireAcknowledge = 0;
uint8_t FireLatch = 0;
int32_t HeroHandsTaken = 0;
int32_t HeroActionBlockCounter = 0;
uint8_t HeroUsingObject = 0;
uint8_t ControlBlock = 0;
uint8_t ZoomViewChanged = 0;
CameraKickState g_CameraKick;
HeroWeaponState g_HeroWeapon;

void AddViewRecoil(float yaw, float pitch) {
  g_ViewAngles.yawRecoil += yaw;
  g_ViewAngles.pitchRecoil += pitch;
}

void AddCameraKick(const D3DXVECTOR3& offset, bool movesBody) {
  g_CameraKick.offset += offset;
  // Only ever raised here: a later kick that spares the body does not cancel one still moving it.
  if (movesBody) g_CameraKick.movesBody = 1;
}
