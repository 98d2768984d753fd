#pragma once
// Bone lookups by name, the bone order of a skeleton and the roles and track
// flags the animation code uses.
#include <cstdint>

struct AnimTrack;
struct D3DXMATRIX;
struct Model;

// Index of the first bone whose name equals `name` ignoring case; -1 when absent.
int32_t GetBoneIndex(const char* name, const Model& model);
// Index of the first bone whose parent name equals `name` ignoring case; -1 when absent.
int32_t FindBoneByParentName(const char* name, const Model& model);
// As GetBoneIndex with an explicit length test; -1 when absent or without a model.
int32_t FindBoneByName(const char* name, const Model* model);

// Sets every bone's parentIndex (and trackFlag to 1) and orders the bones
// breadth-first from the child of "Scene Root" into boneOrder (bones not
// reachable from it are not placed; their entries stay 0). Returns the bone
// count, or -1 when no bone has the parent "Scene Root" (or the mesh has more
// than 1024 bones).
int32_t FindSceneRoot(Model& model);

// Looks up the named bones of the model (hands, head, feet, spine ...), gives
// every bone its role and sets the track flags and singleTrack.
void AssignBoneRoles(Model& model);

// The eight corner points of every bone collider from its half extents.
void ComputeColliderCorners(Model& model);

// The transform an item attached at a bone takes from the bone's reference
// track (null: none): rotation by its angles (degrees, about X, then Y, then
// Z), scale (percent; 0 counts as 100) and offset. At the bone the model holds
// its item with (`holdBone`) the model's hold adjustments are added to the
// angles, offset and scale.
void BoneAttachmentTransform(const AnimTrack* track, const Model& model, bool holdBone, D3DXMATRIX* out);
