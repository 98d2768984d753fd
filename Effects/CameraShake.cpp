// The camera shake: one global record stepped once per frame.
#include "Effects/CameraShake.h"

#include <algorithm>
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <istream>
#include <ostream>

#include "Effects/Emitters.h"
#include "Misc/CheckedArchive.h"
#include "Misc/FrameTime.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"

CameraShake g_CameraShake;

void StartCameraShake(float now, float duration, float amplitude) {
  g_CameraShake.active = 1;
  g_CameraShake.start = now;
  g_CameraShake.duration = duration;
  g_CameraShake.amplitude = amplitude;
}

void StopCameraShake() {
  g_CameraShake.active = 0;
  g_CameraShake.duration = 0;
  g_CameraShake.amplitude = 0;
}

void StepCameraShake(float now, float realStep) {
  // At 60 frames a second the step is 0.5, so an offset drawn now is held while the timer falls
  // from 1.0 through 0.5 to 0, and the third frame draws the next one.
  CameraShake& s = g_CameraShake;
  if (!s.active) return;
  if (s.stepTimer > 0) {
    s.stepTimer -= std::clamp(realStep, 0.0001f, 2.0f);
    return;
  }
  s.stepTimer = 1.0f;
  // The duration is tested only when the timer has run out, so a shake may outlast it by part of a
  // step. Clearing the timer lets the next shake draw its first offset in its first frame.
  if (now - s.start > s.duration) {
    s.stepTimer = 0;
    s.active = 0;
    s.offset = Vec3{0, 0, 0};
    return;
  }
  // Drawn in this order: x, then y, then z.
  s.offset.x = CentredRandom() * s.amplitude;
  s.offset.y = CentredRandom() * s.amplitude;
  s.offset.z = CentredRandom() * s.amplitude;
}

void UpdateCameraShake() { StepCameraShake(g_FrameTiming.gameTime, InstantFrameStep); }

bool WriteCameraShake(std::ostream& out) {
  try {
    boost::archive::binary_oarchive oa(out);
    oa << g_CameraShake.active << g_CameraShake.start << g_CameraShake.duration << g_CameraShake.amplitude;
  } catch (const boost::archive::archive_exception&) {
    return false;
  }
  return bool(out);
}

bool ReadCameraShake(std::istream& in) {
  // Reading goes into a copy, so an exception halfway leaves the running shake whole. The copy
  // also carries over the step timer and offset, which the record does not hold.
  CameraShake s = g_CameraShake;
  try {
    CheckedBinaryIArchive ia(in);
    ia >> s.active >> s.start >> s.duration >> s.amplitude;
  } catch (const boost::archive::archive_exception& e) {
    LOG_MSG(1, std::string("Camera shake record refused: ") + e.what());
    return false;
  }
  if (s.active > 1) {
    LOG_MSG(1, "Camera shake record refused: bad active byte");
    return false;
  }
  g_CameraShake = s;
  return true;
}
