/*
 * Works doors through the animation index of their model: the index tells the pose, while state
 * says beside it whether the door is Closed, Open or Locked. Update refreshes the passage, steps
 * the code lock of a hinged door and lets self-opening doors react to the persons SomeoneNear
 * finds. OpenToward opens or closes a hinged door by the side DoorSideOfPoint gives, and
 * CanOpenToward makes the same side tests without acting. Save and Load share one fixed order of
 * fields, which must be changed in both together.
 */
#include "Entity/Misc/AIObjDoor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>

#include "Entity/Misc/EntitySound.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "Misc/UpwardCall.h"
#include "Platform/LittleEndian.h"
#include "PhysX/BodyServices.h"
#include "PhysX/PhysX.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"

namespace {

// Null for an index outside the list, -1 included. The door keeps the index and looks the model up
// each time, because a pointer into the vector would dangle once the vector grows.
NakModel* Instance(int32_t i) {
  if (i < 0 || size_t(i) >= g_NakModels.models.size()) return nullptr;
  return &g_NakModels.models[size_t(i)];
}

// A cube and not a sphere, with its faces included: for r = 100 an offset of (90, 90, 90) is
// inside although it is about 156 away.
bool InCube(const Vec3& p, const Vec3& c, float r) {
  return std::fabs(p.x - c.x) <= r && std::fabs(p.y - c.y) <= r && std::fabs(p.z - c.z) <= r;
}

// The door's save record: fixed-size fields little-endian, strings with their length.
constexpr uint32_t kDoorRecordTag = 0x524F4F44;  // "DOOR"
constexpr uint32_t kStringLimit = 1024;
// The lock's own record (a binary archive of the handheld's code lock).
constexpr uint32_t kLockRecordLimit = 65536;

void PutU32(std::ostream& out, uint32_t v) {
  uint8_t b[4];
  le::store_u32(b, v);
  out.write(reinterpret_cast<const char*>(b), 4);
}
void PutF32(std::ostream& out, float f) {
  uint32_t v;
  // The bits are copied unchanged, so a float comes back exactly as it was saved.
  std::memcpy(&v, &f, 4);
  PutU32(out, v);
}
void PutString(std::ostream& out, const std::string& s) {
  PutU32(out, uint32_t(s.size()));
  out.write(s.data(), std::streamsize(s.size()));
}
bool GetU32(std::istream& in, uint32_t& v) {
  uint8_t b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  v = le::load_u32(b);
  return true;
}
bool GetI32(std::istream& in, int32_t& v) {
  uint32_t u;
  if (!GetU32(in, u)) return false;
  v = int32_t(u);
  return true;
}
bool GetF32(std::istream& in, float& f) {
  uint32_t v;
  if (!GetU32(in, v)) return false;
  std::memcpy(&f, &v, 4);
  // Infinities and NaN fail the read, which keeps a damaged distance or timer out of the door.
  return std::isfinite(f);
}
bool GetString(std::istream& in, std::string& s, uint32_t limit = kStringLimit) {
  uint32_t n;
  // The length is checked before the buffer is sized, so a damaged count cannot ask for gigabytes.
  if (!GetU32(in, n) || n > limit) return false;
  s.assign(n, '\0');
  return n == 0 || bool(in.read(&s[0], n));
}

}  // namespace

// Turns the local direction by the model's angles and takes the sign of its cross product with the
// way to the point, in the x-z plane. With angles of 0 and direction (-1, 0, 0), a point toward +z
// gives -1 and one toward -z gives 1. A point exactly in line, or a missing model, gives 1.
int DoorSideOfPoint(int32_t instance, const Vec3& localDirection, const Vec3& point) {
  const NakModel* m = Instance(instance);
  if (!m) return 1;
  D3DXMATRIX rotation;
  D3DXMatrixRotationYawPitchRoll(&rotation, m->angles.y, m->angles.x, m->angles.z);
  D3DXVECTOR3 turned;
  D3DXVec3TransformNormal(&turned, &localDirection, &rotation);
  D3DXVec3Normalize(&turned, &turned);
  D3DXVECTOR3 t = point - m->position;
  D3DXVec3Normalize(&t, &t);
  return t.z * turned.x - t.x * turned.z >= 0 ? 1 : -1;
}

AIObjDoor::AIObjDoor(int32_t instance, int32_t kind) : SpecAIObject(AIOBJ_DOOR), modelInstance(instance), doorKind(kind) {
  active = 1;
  const NakModel* m = Instance(instance);
  if (kind == SelfOpening && m) {
    // Joint slot 0 names the other wing of a double door; it is taken only when it is in use and
    // its index exists.
    const JointSlot link = ReadJointSlot(instance, 0);
    if (link.used && link.linked >= 0 && size_t(link.linked) < g_NakModels.models.size())
      linkedInstance = link.linked;
  }
  char text[32];
  std::snprintf(text, sizeof text, "Door [%d]", int(instance));
  name = text;
  if (!m) return;
  position = m->position;
  // An instance name that contains ".xml" is the settings file of a code lock, and such a door
  // starts Locked.
  if (std::strstr(m->instanceName, ".xml")) {
    lockFile = m->instanceName;
    state = Locked;
    // Without the lock screen the door stays locked until a script unlocks it.
    lock.reset(CallUpwardOnce(g_App.handheld.makeCodeLock, lockFile));
  }
}

AIObjDoor::~AIObjDoor() = default;

int32_t AIObjDoor::Animation() const {
  const NakModel* m = Instance(modelInstance);
  return m ? m->motion : -1;
}

void AIObjDoor::SetAnimation(int32_t index) {
  if (NakModel* m = Instance(modelInstance)) SetNakModelAnimation(*m, index);
}

void AIObjDoor::PlayAt(const std::string& file) {
  if (!GameConfig.soundOn || file.empty()) return;
  PlayEntitySound(file, position, 1000.0f, 1.0f);
}

void AIObjDoor::PlayOpenSound() { PlayAt(openSound); }
void AIObjDoor::PlayCloseSound() { PlayAt(closeSound); }

// A ragdoll root inside the cube ends the search at once and wins over a person found earlier by
// position. That first test does not ask whether the person is dead, so a body in the doorway
// counts too. The second test skips the dead, and the hidden except the main hero, and keeps the
// first match, not the nearest. The output is written only when the result is true.
bool AIObjDoor::SomeoneNear(Vec3* at) const {
  const NakModel* m = Instance(modelInstance);
  if (!m) return false;
  bool found = false;
  for (int32_t id = 0; id < g_Persons.count; ++id) {
    const Person* p = GetPerson(id);
    if (!p || !p->slotUsed) continue;
    Vec3 root;
    if (!p->disabled && !p->hidden && GetRagdollRootPosition(id, root) && InCube(root, m->position, openDistance)) {
      *at = p->position;  // the ragdoll test's person is the one that counts
      return true;
    }
    const bool counts = !p->dead && !p->disabled && (!p->hidden || id == MainHeroIndex);
    if (!found && counts && InCube(p->position, m->position, openDistance)) {
      *at = p->position;
      found = true;
    }
  }
  return found;
}

void AIObjDoor::OpenToward(const Vec3& point) {
  if (state == Locked) {
    // At most one locked sound in 1.5 s, however often the door is tried.
    if (GameConfig.soundOn && soundTimer > 1.5f) {
      soundTimer = 0;
      PlayAt(lockedSound);
    }
    return;
  }
  const int32_t a = Animation();
  // A door in any other animation, such as one still swinging, ignores the call.
  if (a != poseOpenA && a != poseOpenB && a != poseClosed) return;
  // The direction is the local one for the closed pose; the two open poses stand a quarter turn
  // from it, one to each side.
  Vec3 direction(-1, 0, 0);
  if (a == poseOpenA) direction = Vec3(0, 0, -1);
  if (a == poseOpenB) direction = Vec3(0, 0, 1);
  int32_t opening;
  // From the closed pose at angles of 0, a point toward -z is on side 1 and starts animation 3,
  // and one toward +z starts animation 1. An open door closes only from the side that fits its
  // pose: 2 closes pose A and 4 closes pose B.
  if (DoorSideOfPoint(modelInstance, direction, point) > 0) {
    if (a == poseOpenA) {
      SetAnimation(2);
      state = Closed;
      PlayCloseSound();
    }
    opening = 3;
  } else {
    if (a == poseOpenB) {
      SetAnimation(4);
      state = Closed;
      PlayCloseSound();
    }
    opening = 1;
  }
  // This tests the pose read at the start, so a door closed just above is not opened again in the
  // same call.
  if (a == poseClosed) {
    SetAnimation(opening);
    state = Open;
    PlayOpenSound();
  }
}

// True where OpenToward would start an animation, for closing as well as for opening.
bool AIObjDoor::CanOpenToward(const Vec3& point) const {
  if (state == Locked) return false;
  const int32_t a = Animation();
  if (a == poseClosed) return true;
  if (a == poseOpenA) return DoorSideOfPoint(modelInstance, Vec3(0, 0, -1), point) > 0;
  if (a == poseOpenB) return DoorSideOfPoint(modelInstance, Vec3(0, 0, 1), point) < 0;
  return false;
}

void AIObjDoor::Highlight() {
  if (doorKind != Hinged || selfOpened) return;
  if (GameMode == 3) {
    if (NakModel* m = Instance(modelInstance)) {
      m->shieldOn = 1;
      m->shieldColor = 0x1E000003u;  // alpha 30, red 0, green 0, blue 3
      m->shieldParam = 2.0f;
    }
  } else {
    CallUpwardOnce(g_App.hero.setActiveCursor, 5);
  }
}

void AIObjDoor::Unhighlight() {
  if (NakModel* m = Instance(modelInstance)) {
    m->shieldOn = 0;
    m->shieldColor = 0;
    m->shieldParam = 0;
  }
}

void AIObjDoor::UpdatePassage() {
  // Passable in every animation but the closed one, so also while the door is still swinging.
  const bool passable = Animation() != poseClosed;
  if (NakModel* m = Instance(modelInstance)) m->passable = passable ? 1 : 0;
  if (!g_Physics || modelInstance < 0 || size_t(modelInstance) >= g_Physics->m_modelBodies.size()) return;
  NxActor* actor = g_Physics->m_modelBodies[size_t(modelInstance)].actor;
  if (!actor) return;
  // Rays still meet the panel (the hero closes an open door by looking at it);
  // only a closed door stops persons and bodies.
  NxShape* const* shapes = actor->getShapes();
  for (NxU32 i = 0; i < actor->getNbShapes(); ++i)
    if (shapes[i]->getFlag(NX_SF_DISABLE_RESPONSE) != passable) shapes[i]->setFlag(NX_SF_DISABLE_RESPONSE, passable);
}

void AIObjDoor::Update(float dt) {
  soundTimer += dt;
  // Comes before the early returns, so locked doors and those that do not open by themselves are
  // covered. A pose changed further down takes effect here in the next frame.
  UpdatePassage();
  Vec3 near;
  if (doorKind == Hinged) {
    if (state == Locked && lock) {
      const Person* hero = GetPerson(MainHeroIndex);
      // Without a hero the distance is huge, so an open lock screen is put away.
      const float distance = hero ? (hero->position - position).Length() : 1e30f;
      // Near the door but with the handheld already in use, neither branch runs and the lock is
      // not stepped.
      if (distance < 250.0f && !CallUpwardOnce(g_App.hero.handheldInUse)) {
        lock->Show();
        lock->Update(dt);
        CallUpwardOnce(g_App.hero.blockHandheldInput);
      } else if (distance >= 250.0f && !lock->IsClosed()) {
        lock->Hide();
        // Stepped on after Hide until it reports itself closed, since no other branch updates it
        // at this distance.
        lock->Update(dt);
      }
      // Closed means shut but free to open; the door does not swing by itself here.
      if (!lock->IsLocked()) state = Closed;
    }
    // A door with a lock file does not react to persons even after it has been unlocked.
    if (!lockFile.empty() || state == Locked || !selfOpened) return;
    const bool someone = SomeoneNear(&near);
    const int32_t a = Animation();
    // Both the state and a resting pose are required, so a swinging door is not reversed halfway;
    // it reacts once it has come to rest.
    if (state == Closed && a == poseClosed && someone) {
      state = Open;
      OpenToward(near);
    } else if (state == Open && (a == poseOpenA || a == poseOpenB) && !someone) {
      state = Closed;
      SetAnimation(a == poseOpenA ? 2 : 4);
      PlayCloseSound();
    }
    return;
  }
  if (state == Locked) return;
  const int32_t a = Animation();
  // The linked wing gets the same animation in the same frame; without one only this model moves.
  auto both = [&](int32_t animation) {
    SetAnimation(animation);
    if (NakModel* wing = Instance(linkedInstance)) SetNakModelAnimation(*wing, animation);
  };
  // The opening plays the open sound and the closing the close sound.
  if (a == 0 && SomeoneNear(&near)) {
    both(1);
    PlayOpenSound();
  } else if (a == 3 && !SomeoneNear(&near)) {
    both(2);
    PlayCloseSound();
  }
}

void AIObjDoor::Save(std::ostream& out) {
  PutU32(out, kDoorRecordTag);
  PutU32(out, uint32_t(modelInstance));
  PutU32(out, uint32_t(state));
  PutU32(out, uint32_t(doorKind));
  out.put(char(selfOpened));
  PutF32(out, openDistance);
  PutU32(out, uint32_t(linkedInstance));
  PutU32(out, uint32_t(poseOpenA));
  PutU32(out, uint32_t(poseOpenB));
  PutU32(out, uint32_t(poseClosed));
  PutString(out, lockedSound);
  PutString(out, openSound);
  PutString(out, closeSound);
  PutF32(out, soundTimer);
  out.put(char(lock ? 1 : 0));
  if (!lock) return;
  // The lock's record follows as one block, so that a reader that cannot use
  // it still knows where the door's record ends.
  std::ostringstream record;
  if (!lock->Save(record)) {
    LOG_MSG(3, "Door [" + std::to_string(modelInstance) + "]: the code lock could not be saved");
    // The byte announcing a lock is already written, so the stream must be marked as failed; a
    // reader would otherwise take whatever follows for the lock's block.
    out.setstate(std::ios::failbit);
    return;
  }
  PutString(out, record.str());
}

void AIObjDoor::Load(std::istream& in) {
  // Read into a copy: a short or damaged record changes nothing.
  uint32_t tag = 0;
  int32_t instance, st, kind, linked, a, b, closed;
  float distance, timer;
  std::string locked, opened, shut;
  char self = 0, hasLock = 0;
  std::string lockRecord;
  // Reads stop at the first failure, in the order Save wrote the fields.
  const bool ok = GetU32(in, tag) && tag == kDoorRecordTag && GetI32(in, instance) && GetI32(in, st) &&
                  GetI32(in, kind) && in.get(self) && GetF32(in, distance) && GetI32(in, linked) && GetI32(in, a) &&
                  GetI32(in, b) && GetI32(in, closed) && GetString(in, locked) && GetString(in, opened) &&
                  GetString(in, shut) && GetF32(in, timer) && in.get(hasLock) &&
                  (!hasLock || GetString(in, lockRecord, kLockRecordLimit));
  // A record of another door or another kind is refused too. The stream itself may have read well
  // in these cases, so the failure has to be set by hand.
  if (!ok || instance != modelInstance || kind != doorKind || st < Closed || st > Locked) {
    in.setstate(std::ios::failbit);
    return;
  }
  // A saved lock is made again from its settings file (its code, sounds,
  // damage and alarm radius are not in the record), then reads its record.
  std::unique_ptr<DoorCodeLock> loaded;
  // A lock record for a door without a settings file has been read past and is not used.
  if (hasLock && !lockFile.empty()) {
    loaded.reset(CallUpwardOnce(g_App.handheld.makeCodeLock, lockFile));
    if (loaded) {
      std::istringstream record(lockRecord);
      if (!loaded->Load(record)) {
        LOG_MSG(3, "Door [" + std::to_string(modelInstance) + "]: the saved code lock is refused");
        // Still before the first assignment, so a refused lock leaves the door as it was.
        in.setstate(std::ios::failbit);
        return;
      }
    }
  }
  state = st;
  selfOpened = uint8_t(self != 0);
  openDistance = distance;
  // A wing that does not exist in the current model list is dropped and does not fail the load.
  linkedInstance = Instance(linked) ? linked : -1;
  poseOpenA = a, poseOpenB = b, poseClosed = closed;
  lockedSound = locked, openSound = opened, closeSound = shut;
  soundTimer = timer;
  // No saved lock removes the present one and a rebuilt lock replaces it; if none could be made,
  // the present one stays.
  if (!hasLock)
    lock.reset();
  else if (loaded)
    lock = std::move(loaded);
}
