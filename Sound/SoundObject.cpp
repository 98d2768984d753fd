/*
 * Hands out positioned sounds from one global table and keeps the playing ones in step with the
 * camera, the listener and the occlusion. A request by file name reuses a loaded entry that is
 * silent, duplicates the buffer of one that plays, or loads the file. The caller then sets
 * position and range and starts it; from there the repeated update adjusts volume, frequency and
 * place and stops what is out of range. A null buffer marks a table entry as free, and entries
 * stay in the table until all are freed.
 */
#include "Sound/SoundObject.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "Misc/GameConfig.h"
#include "Platform/D3DXMath.h"
#include "Sound/Sound.h"

std::vector<SoundObject*> SoundObjectTable;

namespace {

// Length and sum are cheap rejects before the case-insensitive compare. A copy keeps nameLength 0,
// so it never matches: callers pass names of at least 4 characters.
bool Matches(const SoundObject& o, const char* name, int length, int sum) {
  return o.nameLength == length && o.nameSum == sum && strncasecmp(o.fileName, name, size_t(length)) == 0;
}

// The 3D interface and EAX properties of a fresh buffer.
void Setup3D(SoundObject& o) {
  if (!o.buffer || !o.is3D) return;
  Open3DInterfaces(o.buffer, o.buffer3D, o.eaxProperties);
  if (o.eaxProperties) o.ResetEax();
}

// Volume from the distance rule and the object's own factor and occlusion.
int ObjectVolume(const SoundObject& o, float d2) {
  int att = DistanceAttenuation(std::sqrt(d2), o.minDistance, o.maxDistance);
  int percent = int(float(GameConfig.soundVolume) * o.volumeFactor);
  return o.AttenuateVolume(att, percent);
}

// The position is sent in the listener's frame, so even a sound at rest must be placed again when
// ListenerMatrix changes; UpdateSoundObjects does so while it plays.
void PlaceInListenerSpace(SoundObject& o) {
  if (!o.buffer3D) return;
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, &o.position, &ListenerMatrix);
  o.buffer3D->SetPosition(p.x, p.y, p.z, DS3D_IMMEDIATE);
}

}  // namespace

bool SoundObject::IsPlaying() const {
  if (!buffer) return false;
  uint32_t status = 0;
  buffer->GetStatus(&status);
  return (status & DSBSTATUS_PLAYING) != 0;
}

void SoundObject::ReleaseBuffers() {
  if (eaxProperties) eaxProperties->Release();
  if (buffer3D) buffer3D->Release();
  if (buffer) buffer->Release();
  eaxProperties = nullptr;
  buffer3D = nullptr;
  buffer = nullptr;
}

int SoundObject::AttenuateVolume(int volume, int percent) const {
  return ApplyVolumeRule(volume, percent, occlusion);
}

bool ReadWaveIntoObject(const char* name, SoundObject* object) {
  if (!GameConfig.soundOn || !object) return false;
  bool is3D = object->is3D;
  object->buffer = CreateWaveBuffer(name, object->is3D, is3D, &object->duration);
  object->is3D = is3D;
  if (!object->buffer) return false;
  Setup3D(*object);
  return true;
}

// Returns a table index, or -1 on failure. A copy lives in a recycled entry, so a caller must not
// keep it past the end of the sound: the entry may by then serve another request.
int CreateSoundObject(const char* name, bool is3D) {
  if (!GameConfig.soundOn || !name || !SoundDevice) return -1;
  int length = int(std::strlen(name));
  if (length < 4 || length >= 128) return -1;
  int sum = SoundNameSum(name);
  int firstEmpty = -1;
  for (size_t i = 0; i < SoundObjectTable.size(); ++i) {
    SoundObject& o = *SoundObjectTable[i];
    if (!o.buffer) {
      if (firstEmpty == -1) firstEmpty = int(i);
      continue;
    }
    if (o.is3D != is3D || !Matches(o, name, length, sum)) continue;
    if (!o.IsPlaying()) return int(i);
    // The object plays: a copy takes the request.
    int target = firstEmpty;
    if (target == -1) {
      for (size_t k = SoundObjectTable.size(); k-- > 0;)
        if (!SoundObjectTable[k]->buffer) {
          target = int(k);
          break;
        }
    }
    if (target == -1) {
      auto* n = new SoundObject;
      n->index = int(SoundObjectTable.size());
      SoundObjectTable.push_back(n);
      target = n->index;
    }
    SoundObject& source = *SoundObjectTable[i];  // the table may have grown
    SoundObject& t = *SoundObjectTable[size_t(target)];
    t = SoundObject();
    t.index = target;
    t.is3D = is3D;
    t.isCopy = true;
    t.sourceIndex = int(i);
    t.duration = source.duration;
    // A duplicate shares the sample data of its source. If it fails, the index is still returned
    // with a null buffer, and Play on that object does nothing.
    if (DS_FAILED(SoundDevice->DuplicateSoundBuffer(source.buffer, &t.buffer))) t.buffer = nullptr;
    Setup3D(t);
    return target;
  }
  auto* o = new SoundObject;
  o->is3D = is3D;
  if (!ReadWaveIntoObject(name, o) || !o->buffer) {
    o->ReleaseBuffers();
    delete o;
    return -1;
  }
  o->index = int(SoundObjectTable.size());
  SoundObjectTable.push_back(o);
  o->nameLength = length;
  o->nameSum = sum;
  std::memset(o->fileName, 0, sizeof o->fileName);
  std::memcpy(o->fileName, name, size_t(length));
  o->isCopy = false;
  o->sourceIndex = -1;
  return o->index;
}

SoundObject* GetSoundObject(const std::string& name, bool is3D) {
  if (name.empty()) return nullptr;
  int index = CreateSoundObject(name.c_str(), is3D);
  return index == -1 ? nullptr : SoundObjectTable[size_t(index)];
}

void SoundObject::SetPosition(const Vec3& p, float minDist, float maxDist, float factor) {
  volumeFactor = factor;
  position = p;
  // A minDist of 0 asks for 30 percent of the range: maxDist 50 gives 15.
  minDistance = minDist == 0.0f ? 0.3f * maxDist : minDist;
  maxDistanceSq = maxDist * maxDist;
  maxDistance = maxDist;
  if (is3D && buffer3D) {
    buffer3D->SetMaxDistance(maxDistance, DS3D_IMMEDIATE);
    buffer3D->SetMinDistance(maxDistance, DS3D_IMMEDIATE);
    PlaceInListenerSpace(*this);
  }
}

// Needs SetPosition first: maxDistanceSq starts at 0, so any camera distance above 0 would count
// as out of range.
void SoundObject::Play(uint8_t playFlags, bool restart) {
  if (!buffer) return;
  float d2 = CameraDistanceSq(position);
  if (d2 > maxDistanceSq) {
    buffer->Stop();
    return;
  }
  if (is3D) {
    UpdateOcclusion(true);
    // Without the transition, the next AdvanceOcclusionTransition takes the new target at once
    // instead of ramping to it.
    occlusionTransition = false;
  }
  buffer->SetVolume(ObjectVolume(*this, d2));
  if (restart) buffer->SetCurrentPosition(0);
  buffer->Play(0, 0, playFlags);
}

// Stops just the first entry of that name, 2D or 3D; copies carry no name and play on.
void StopSoundObject(const char* name) {
  if (!GameConfig.soundOn || !name) return;
  int length = int(std::strlen(name));
  if (length < 4) return;
  int sum = SoundNameSum(name);
  for (SoundObject* o : SoundObjectTable) {
    if (!o->buffer || !Matches(*o, name, length, sum)) continue;
    if (o->IsPlaying()) o->buffer->Stop();
    return;
  }
}

void UpdateSoundObjects(bool newOcclusionPass) {
  for (SoundObject* op : SoundObjectTable) {
    SoundObject& o = *op;
    if (!o.buffer) continue;
    if (newOcclusionPass) o.occlusionDone = false;
    if (o.IsPlaying()) {
      // Advanced before the volume is computed, which reads occlusion; a target set by
      // UpdateOcclusion below is heard from the next call on.
      o.AdvanceOcclusionTransition();
      o.buffer->SetFrequency(TimeScaledFrequency());
      float d2 = CameraDistanceSq(o.position);
      if (d2 > o.maxDistanceSq) {
        o.buffer->Stop();
        continue;
      }
      o.buffer->SetVolume(ObjectVolume(o, d2));
      if (o.is3D) {
        PlaceInListenerSpace(o);
        o.UpdateOcclusion(false);
      }
    } else if (o.isCopy) {
      // A finished copy gives up its buffers but keeps its entry for the next copy.
      o.ReleaseBuffers();
    }
  }
}

void FreeSoundObjects() {
  for (SoundObject* o : SoundObjectTable) {
    if (o->buffer) o->buffer->Stop();
    o->ReleaseBuffers();
    delete o;
  }
  std::vector<SoundObject*>().swap(SoundObjectTable);
}
