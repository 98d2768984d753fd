#pragma once
// The animations an AI person may play, read from the "mapping" node under
// "AnimationAb" of its description: descriptors (motion id, choice weight,
// look-at switches, exit switch, cool-down) with their timed commands and their
// named frame windows (markers), in a tree that the animation chooser walks by
// path. Command frames and marker windows are stored shifted by the first frame
// of their motion, so they compare directly with the person's current frame.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Entity/Ability/AnimCommand/AnimCommand.h"
#include "Entity/Misc/AlarmTimer.h"

class CEntity;
class ConfigNode;

struct AnimationMarker {
  std::string name;  // the element name ("damage", "block", ...)
  std::string bone;
  float start = 0, end = 0;
  float toolStart = 40.0f, toolEnd = 100.0f;
  float pushMultiplier = 1.0f;
};

struct AnimationMarkerList {
  // Each child element with both "start" and "end" is one marker, in document order.
  void Load(const ConfigNode* node);
  // The first marker of that name (exact bytes) whose window holds the frame:
  // start <= frame < end. Null when none does.
  const AnimationMarker* Find(const std::string& name, float frame) const;
  std::vector<AnimationMarker> markers;
};

struct AnimationDesc {
  AnimationDesc();
  int32_t id = -1;
  int32_t prob = 1;
  bool lookat = true, spinelookat = true;
  bool exit = false;
  float coolDown = 0;
  // Expires at once until the descriptor is first played; then runs for the
  // cool-down from every start.
  CAlarmTimer coolDownTimer;
  std::unique_ptr<AnimCommandList> commands;    // null without "AnimCmd"
  std::unique_ptr<AnimationMarkerList> markers;  // null without "marker"
};

class AnimationMapping {
 public:
  // Clones the mapping node and reads its descriptors; `owner`'s person gives
  // the first frames of the motions (0 without a person or a motion).
  AnimationMapping(const ConfigNode* mappingNode, CEntity* owner);
  ~AnimationMapping();
  AnimationMapping(const AnimationMapping&) = delete;
  AnimationMapping& operator=(const AnimationMapping&) = delete;

  // The clone the descriptors are keyed by.
  const ConfigNode* Root() const { return root_; }
  // The descriptor read from that node of the clone, or null.
  AnimationDesc* FindDesc(const ConfigNode* node) const;
  // The first descriptor, in document order, with that motion id, or null.
  AnimationDesc* FindDescById(int32_t id) const;
  // A marker of the descriptor's list holding the frame, or null.
  static const AnimationMarker* FindMarker(const AnimationDesc& desc, const std::string& name, float frame);
  // Every descriptor in document order.
  const std::vector<std::pair<const ConfigNode*, std::unique_ptr<AnimationDesc>>>& Descriptors() const {
    return descs_;
  }

 private:
  void LoadNode(const ConfigNode* node, CEntity* owner);
  ConfigNode* root_ = nullptr;
  std::vector<std::pair<const ConfigNode*, std::unique_ptr<AnimationDesc>>> descs_;
  std::unordered_map<const ConfigNode*, size_t> byNode_;
};

// The first frame of a motion in the person's animation set, truncated (0 when
// the person, its set or the motion is missing).
int32_t MotionFirstFrame(const CEntity* entity, int32_t motionId);
