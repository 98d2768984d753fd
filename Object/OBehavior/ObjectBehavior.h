#pragma once
// Object behaviors: small self-driving objects of the level that are neither
// persons nor physics bodies (a guided missile, a gun turret on a placed
// model). The entity manager owns one CObjectBehaviorManager (made and
// released through the entity entries of Misc/Services.h), steps it once a
// frame after the physics results and keeps its records in its saved file as
// one byte block (ObjectBehaviorIo.h).
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

class CEntityManager;
class CObjectBehaviorManager;
class BehaviorWriter;
class BehaviorReader;

// The kinds of the saved block, in registration order.
enum ObjectBehaviorKind : int32_t { OBEHAVIOR_BASE = 0, OBEHAVIOR_MISSILE = 1, OBEHAVIOR_TURRET = 2 };

class CObjectBehavior {
 public:
  CObjectBehavior();
  virtual ~CObjectBehavior() = default;
  CObjectBehavior(const CObjectBehavior&) = delete;
  CObjectBehavior& operator=(const CObjectBehavior&) = delete;

  // The world matrix becomes the yaw-pitch-roll rotation of `angles` (yaw y,
  // pitch x, roll z) with `position` as its translation.
  virtual void UpdateMatrix();
  // One step; true: finished (the manager deletes it). The base is finished at once.
  virtual bool Update() { return true; }
  // A placed model's instance was animated this frame.
  virtual void OnModelUpdated(int32_t /*instance*/) {}
  // After loading: the manager, and the run-time links rebuilt.
  virtual void Relink(CObjectBehaviorManager* owner) { manager = owner; }

  virtual ObjectBehaviorKind Kind() const { return OBEHAVIOR_BASE; }
  // The saved fields, base first (the readers throw BehaviorBlockError).
  virtual void Write(BehaviorWriter& out) const;
  virtual void Read(BehaviorReader& in);

  // The translation row of the world matrix.
  Vec3 Position() const { return Vec3(world._41, world._42, world._43); }
  void SetPosition(const Vec3& p) { world._41 = p.x, world._42 = p.y, world._43 = p.z; }

  CObjectBehaviorManager* manager = nullptr;  // not saved
  Vec3 position{0, 0, 0};
  Vec3 angles{0, 0, 0};  // radians: pitch x, yaw y, roll z
  D3DXMATRIX world;      // identity
  std::string name;
};

class CObjectBehaviorManager {
 public:
  explicit CObjectBehaviorManager(CEntityManager* owner) : owner_(owner) {}
  ~CObjectBehaviorManager();
  CObjectBehaviorManager(const CObjectBehaviorManager&) = delete;
  CObjectBehaviorManager& operator=(const CObjectBehaviorManager&) = delete;

  // Takes ownership; a behavior added while Update runs is stepped in the same pass.
  void Add(CObjectBehavior* behavior);
  // Compacts the emptied entries, then steps each behavior in order; one that
  // reports finished is deleted and its entry emptied.
  void Update();
  void NotifyModelUpdated(int32_t instance);
  // The block: count, then per behavior its kind and fields. Load reads the
  // whole block first; a damaged block is refused (false) and the list stays
  // as it was, else the old behaviors go and the loaded ones are relinked.
  bool Save(std::ostream& out) const;
  bool Load(std::istream& in);

  CEntityManager* Owner() const { return owner_; }
  const std::vector<CObjectBehavior*>& Behaviors() const { return behaviors_; }

 private:
  CEntityManager* owner_;
  std::vector<CObjectBehavior*> behaviors_;  // owned; entries may be null
};

// Deletes every non-null element and frees the vector's storage.
template <class T>
void DeletePtrVector(std::vector<T*>& v) {
  for (T* p : v) delete p;
  std::vector<T*>().swap(v);
}

// A file name from settings or a saved block that stays inside the game
// folder: not absolute, no drive, no ".." part.
bool SafeDataPath(const std::string& name);

// The object-behavior manager of the game's entity manager, or null.
CObjectBehaviorManager* GameObjectBehaviors();

// Sets the entity entries (create, release, update, notify, the saved block)
// and the combat entries addMissile and createTurretForNak.
void WireObjectBehaviorServices();
