#pragma once
// The registry of the three entity lists: things updated every frame, things
// drawn every frame, and things deleted once they report themselves finished.
// Deriving from a base enrols the object in the registry of the running level;
// its destructor unrolls it.
#include <cstddef>
#include <cstdint>
#include <list>

class UpdatableEntity {
 public:
  UpdatableEntity();
  virtual ~UpdatableEntity();
  virtual void Update(float dt) = 0;
};

class DrawableEntity {
 public:
  DrawableEntity();
  virtual ~DrawableEntity();
  virtual void Draw(float dt) = 0;
};

class SelfRemovableEntity {
 public:
  SelfRemovableEntity();
  virtual ~SelfRemovableEntity();
  virtual bool IsFinished() = 0;
};

class EntityMgr {
 public:
  EntityMgr();
  ~EntityMgr();
  EntityMgr(const EntityMgr&) = delete;
  EntityMgr& operator=(const EntityMgr&) = delete;

  void Update(float dt);
  void Draw(float dt);

  void Enroll(UpdatableEntity* e);
  void Enroll(DrawableEntity* e);
  void Enroll(SelfRemovableEntity* e);
  void Unroll(UpdatableEntity* e);
  void Unroll(DrawableEntity* e);
  void Unroll(SelfRemovableEntity* e);

  // Deletes every self-removable still enrolled (each unrolls itself).
  void DeleteAllSelfRemovables();

  size_t UpdatableCount() const;
  size_t DrawableCount() const;
  size_t SelfRemovableCount() const;

  // The level's running number (the damage zones name their emitters with it):
  // the current value, raised by 1 for the next caller.
  int32_t TakeRunningNumber() { return runningNumber_++; }

 private:
  // While a list is walked, unrolled entries are only cleared (set to null) and
  // removed after the walk, so an entity may delete another during its update.
  template <class T>
  void Remove(std::list<T*>& list, T* e);
  template <class T>
  void Compact(std::list<T*>& list);

  int32_t runningNumber_ = 0;
  std::list<UpdatableEntity*> updatables_;
  std::list<DrawableEntity*> drawables_;
  std::list<SelfRemovableEntity*> selfRemovables_;
  int walking_ = 0;
};
