#pragma once
// The AI markers of a level: placed model instances whose model is of a
// special kind become markers (cover points, navigation points; doors,
// interactive objects and mine traps are markers of their own kinds). The
// manager (g_Game.aiObjects) builds them when the level loads, after the hero
// state and before the entity manager, updates the active ones at the end of
// the game manager's update and goes with the level.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

enum SpecAIObjectKind : int32_t {
  AIOBJ_COVER_POINT = 1,
  AIOBJ_CORNER_COVER = 2,
  AIOBJ_NAVIGATION = 3,
  AIOBJ_DOOR = 4,
  AIOBJ_MINE_TRAP = 5,
  AIOBJ_INTERACTIVE = 6,
};

// The model kinds that make markers.
constexpr uint32_t MODEL_KIND_CORNER_COVER = 22;
constexpr uint32_t MODEL_KIND_COVER_POINT = 23;
constexpr uint32_t MODEL_KIND_NAVIGATION = 25;
// The joint-slot kind of a navigation marker's link to the next one.
constexpr uint8_t NAVIGATION_LINK_KIND = 29;

class SpecAIObject {
 public:
  explicit SpecAIObject(int32_t kind) : kind(kind) { D3DXMatrixIdentity(&transform); }
  virtual void Save(std::ostream& out) {}
  virtual void Load(std::istream& in) {}
  virtual void Update(float dt) {}
  virtual ~SpecAIObject() = default;
  SpecAIObject(const SpecAIObject&) = delete;
  SpecAIObject& operator=(const SpecAIObject&) = delete;

  int32_t id = -1;
  int32_t kind;
  std::string name = "dummy";
  uint8_t occupied = 0;
  uint8_t reservedFlag = 0;
  Vec3 position{0, 0, 0};
  D3DXMATRIX transform;
  int32_t reservedIndex = -1;
  uint8_t active = 0;
};

// What cover and navigation markers take from their placed model.
class AIObjPlaced : public SpecAIObject {
 public:
  using SpecAIObject::SpecAIObject;
  // From placed model i; false when it is out of the table or not present.
  bool InitFromInstance(int32_t i);
  const Vec3& GetAngles() const { return angles; }

  int32_t modelInstance = -1;
  Vec3 facing{1, 0, 0};
  Vec3 angles{0, 0, 0};  // pitch, yaw, roll as the level stores them
};

class AIObjCoverPoint : public AIObjPlaced {
 public:
  AIObjCoverPoint() : AIObjPlaced(AIOBJ_COVER_POINT) {}
  bool Init(int32_t instance);
};

// Never kept: its initialisation always fails.
class AIObjCornerCover : public SpecAIObject {
 public:
  AIObjCornerCover() : SpecAIObject(AIOBJ_CORNER_COVER) {}
  bool Init(int32_t) { return false; }
};

class AIObjNavigation : public AIObjPlaced {
 public:
  AIObjNavigation() : AIObjPlaced(AIOBJ_NAVIGATION) {}
  bool Init(int32_t instance);
  std::string GetPathName() const { return pathName; }

  AIObjNavigation* next = nullptr;
  AIObjNavigation* previous = nullptr;
  std::string pathName;  // the instance's name: the route it belongs to
};

class SpecAIObjectsManager {
 public:
  // Builds the markers of the loaded level (g_NakModels).
  SpecAIObjectsManager();
  ~SpecAIObjectsManager();
  SpecAIObjectsManager(const SpecAIObjectsManager&) = delete;
  SpecAIObjectsManager& operator=(const SpecAIObjectsManager&) = delete;

  void Add(SpecAIObject* object);
  void Update(float dt);
  void Save(std::ostream& out);
  void Load(std::istream& in);
  SpecAIObject* FindById(int32_t id) const;
  bool FindByKind(int32_t kind, std::vector<SpecAIObject*>& out) const;
  // Markers of the kind with a squared distance to the point of at most radius².
  bool FindByKindWithin(int32_t kind, const Vec3& point, float radius, std::vector<SpecAIObject*>& out) const;
  // Takes the marker out without deleting it.
  void Remove(SpecAIObject* object);
  // "SpecAIObjectsManager: N markers, C cover points, V navigation points".
  void LogSummary() const;

  std::multimap<int32_t, SpecAIObject*> markers;
  int32_t nextId = 0;

 private:
  void LinkNavigation();
};

// The level's manager (g_Game.aiObjects), or null.
SpecAIObjectsManager* GetAiObjects();
