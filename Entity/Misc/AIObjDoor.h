#pragma once
// Doors of the level: placed models of kind 24 (hinged, opened with the use
// action or, when "self-opened", by persons coming near) and 26 (sliding,
// opening whenever someone is near). A door drives its instance's animation
// index; the model's animation table chains each opening or closing animation
// into its standing pose. A hinged door named after a ".xml" file carries a
// code lock and stays locked until the lock has been solved.
#include <cstdint>
#include <memory>
#include <string>

#include "Entity/Misc/SpecAIObject.h"
#include "Misc/HandheldLinks.h"

constexpr uint32_t MODEL_KIND_HINGED_DOOR = 24;
constexpr uint32_t MODEL_KIND_SLIDING_DOOR = 26;

// The code lock of a door (service handheld.makeCodeLock).
using DoorCodeLock = CodeLock;

class AIObjDoor : public SpecAIObject {
 public:
  enum State : int32_t { Closed = 0, Open = 1, Locked = 2 };
  enum Kind : int32_t { Hinged = 0, SelfOpening = 1 };

  AIObjDoor(int32_t instance, int32_t doorKind);
  ~AIObjDoor() override;

  void Update(float dt) override;
  void Save(std::ostream& out) override;
  void Load(std::istream& in) override;

  void OpenToward(const Vec3& point);
  bool CanOpenToward(const Vec3& point) const;
  void Highlight();
  void Unhighlight();
  void PlayOpenSound();
  void PlayCloseSound();

  // The instance's current animation index (-1 when the instance is gone).
  int32_t Animation() const;
  void SetAnimation(int32_t index);

  int32_t modelInstance;
  int32_t state = Closed;
  int32_t doorKind;
  uint8_t selfOpened = 0;
  float openDistance = 500.0f;
  int32_t linkedInstance = -1;
  int32_t poseOpenA = 5;
  int32_t poseOpenB = 6;
  int32_t poseClosed = 0;
  std::string lockedSound = "sounds/objects/doors/zakrito/metal.wav";
  std::string openSound;
  std::string closeSound;
  float soundTimer = 0;
  std::unique_ptr<DoorCodeLock> lock;
  // A ".xml" name: the lock settings the lock is made from.
  std::string lockFile;

 private:
  void PlayAt(const std::string& file);
  // The instance's body blocks the doorway only while the door stands closed.
  void UpdatePassage();
  // The position of the person that counts as near (false: nobody).
  bool SomeoneNear(Vec3* at) const;
};

// Side (+1 or -1) of a point relative to a direction given in the frame of a
// placed model: the direction turned by the instance's rotation against the
// direction from the instance to the point.
int DoorSideOfPoint(int32_t instance, const Vec3& localDirection, const Vec3& point);

// Every door of the level's markers whose instance is the given one.
template <class F>
void ForEachDoorOfInstance(uint32_t instance, F f) {
  SpecAIObjectsManager* markers = GetAiObjects();
  if (!markers) return;
  auto range = markers->markers.equal_range(AIOBJ_DOOR);
  for (auto it = range.first; it != range.second; ++it) {
    auto* door = static_cast<AIObjDoor*>(it->second);
    if (uint32_t(door->modelInstance) == instance) f(*door);
  }
}
