#include "Misc/FrameTime.h"

float FrameTime = 0;
float FrameStep = 1.0f;
unsigned char FixedFrameStep = 0;
float InstantFrameStep = 1.0f;

float getFrameTime() {
  float t = FrameTime;
  if (t < 0.0001f) t = 0.0001f;
  if (t > 0.1f) t = 0.1f;
  return t;
}
