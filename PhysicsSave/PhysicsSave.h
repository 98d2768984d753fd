#pragma once
// The physics of a saved game, in two files: the game bodies' archive (a
// stream the caller opens) and a scene file (XML stream form of the scene
// interchange) holding the scene's placed-model and item actors and its
// joints (ragdoll joints left out). The actor name carries the link to its
// body: "_castType_2_objType_<kind>_objIndex_<index>"; a rope's segment is
// "_castType_3_objType_<rope>_objIndex_<segment>", the archive keeps what each
// rope is made of, and a load gives the physics object the saved ropes, their
// segments and joints as they were.
#include <cstdint>
#include <deque>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "SceneIO/ScnErrors.h"
#include "SceneIO/ScnNotify.h"

class Physics;

// The name of a saved actor of a body of `kind` and object `index`.
std::string SavedActorName(int32_t kind, int32_t index);
// The parts of a saved actor name; a missing part leaves it and the later
// ones at 0.
struct SavedActorLink {
  int32_t castType = 0, kind = 0, index = 0;
};
SavedActorLink ParseSavedActorName(const char* name);

// The scene interchange's questions while a scene is saved and loaded: names
// for the dynamic group-2 actors of placed models and items, no fluids, cloth
// or soft bodies, and each created actor bound to its body again. Messages go
// to the standard output.
class MyUserNotify : public SCN_userNotify, public SCN_errorReport {
 public:
  explicit MyUserNotify(Physics* physics) : physics_(physics) {}
  void onExportActorName(NxActor* actor, const char*& name) override;
  bool onBeforeCreate(NxActorDesc& desc, const char* userProperties) override;
  bool onBeforeCreate(NxClothDesc& desc, const char* userProperties) override { return false; }
  bool onBeforeCreate(NxSoftBodyDesc& desc, const char* userProperties) override { return false; }
  bool onBeforeCreate(NxFluidDesc& desc, const char* userProperties) override { return false; }
  void onCreated(NxActor* actor, const char* userProperties) override;
  void onCreated(NxJoint* joint, const char* userProperties) override;
  void reportMessage(bool isError, const char* text) override;
  int linked() const { return linked_; }

  // Rope segments are named after their rope and place while a scene is saved.
  void nameRopeSegments();
  // Loading: the segment counts of the saved ropes; a rope segment actor of
  // no such rope and segment (or a second one for the same) is not created.
  void expectRopes(std::vector<int32_t> segmentCounts) { ropeSizes_ = std::move(segmentCounts); }
  // The rope segments and joints made while a scene was loaded.
  const std::map<std::pair<int32_t, int32_t>, NxActor*>& ropeSegments() const { return ropeSegments_; }
  const std::vector<NxJoint*>& joints() const { return joints_; }

 private:
  Physics* physics_;
  std::deque<std::string> names_;  // the exported names stay valid while the collection lives
  int linked_ = 0;
  std::map<NxActor*, std::pair<int32_t, int32_t>> ropeOf_;              // saving: rope and segment
  std::map<std::pair<int32_t, int32_t>, NxActor*> ropeSegments_;        // loading
  std::vector<NxJoint*> joints_;
  std::vector<int32_t> ropeSizes_;
};

// Writes the bodies' archive into `out` and the scene into `sceneFile`.
// False when the scene file cannot be written.
bool SavePhysics(Physics& physics, std::ostream& out, const std::string& sceneFile);
// Replaces the physics' placed-model and item bodies by the saved ones: the
// archive gives the bodies, the scene file their actors and joints. A refused
// archive or an unreadable scene file leaves the bodies the level made (false).
// The next step only re-arms the scene.
bool LoadPhysics(Physics& physics, std::istream& in, const std::string& sceneFile);
