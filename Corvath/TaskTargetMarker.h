#pragma once
// The blinking square the handheld draws over an open task's target point when
// the player looks towards it: one accepted target is shown for 4 seconds
// (0.3 s growing, blinking every 0.2 s until 3 s, then 1 s shrinking and
// fading); further targets are ignored meanwhile. Hidden while the point is
// off the screen, 90 degrees or more from the hero's facing, or with no
// active main hero. Not saved.
#include <string>

#include "Misc/Vec3.h"

class TaskTargetMarker {
 public:
  static constexpr float kNoTarget = 3.4028235e38f;

  TaskTargetMarker();
  void SetTarget(float x, float y, float z);
  void Update(float dt);

  Vec3 target{kNoTarget, kNoTarget, kNoTarget};
  std::string element = "targetMarker";
  float fullWidth = 0.1f;
  float width = 0;
  float fullHeight = 0.125f;
  float height = 0;
  float time = 4.0f;
  float brightness = 0;
  float duration = 4.0f;
  float blinkTime = 0;
  bool blinkHidden = false;
};
