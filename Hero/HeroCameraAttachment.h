#pragma once
// The main hero's camera attachment: while its flag is set the view hangs on
// one bone of the hero's posed model, turned by three angles (degrees) and
// moved by an offset. The record belongs to the main hero (not to a person
// slot): it starts off, and every level load clears it.
#include <cstdint>

#include "Platform/D3DXMath.h"

struct HeroCameraAttachment;

struct HeroCameraAttachmentRecord {
  uint8_t attached = 0;                // the bone camera is on
  int32_t bone = 0;                    // index into the hero model's bones
  float yaw = 0, pitch = 0, roll = 0;  // degrees
  D3DXVECTOR3 offset{0, 0, 0};
};

extern HeroCameraAttachmentRecord g_HeroCameraAttachment;

// Off again (level load).
void ClearHeroCameraAttachment();

// The camera's view of the record: the flag, angles and offset with the
// bone's matrix (relative to the hero) and the hero's position. False while
// the flag is clear, without a main hero, or when the hero's model has no
// posed bone of that index.
bool MainHeroCameraAttachment(HeroCameraAttachment* out);
