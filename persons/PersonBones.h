#pragma once
// The tools a person carries on its bones, from the person's attachment files.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The attachment bones of a person, in the order of its attachment file names.
enum PersonAttachBone {
  ATTACH_BIP01,
  ATTACH_R_HAND,
  ATTACH_L_HAND,
  ATTACH_R_FOREARM,
  ATTACH_L_FOREARM,
  ATTACH_R_FOOT,
  ATTACH_L_FOOT,
  ATTACH_HEAD,
  ATTACH_NECK,
  ATTACH_BONE_COUNT
};

// The person fields that the attachments use (the person record holds them).
struct PersonBoneTools {
  int32_t modelIndex = -1;
  std::array<std::string, ATTACH_BONE_COUNT> attachmentFiles;  // 128 characters at most each
  uint8_t heldTool = 0;
  int32_t heldToolId = 0;
  uint8_t secondHeldTool = 0;
  int32_t secondHeldToolId = 0;
  uint8_t handMode = 0;  // 0 none, 1 left hand, 2 whole body, 3 both hands
  uint8_t headTool = 0;
  int32_t headToolId = 0;
  uint8_t neckTool = 0;
  int32_t neckToolId = 0;
  std::array<int32_t, 128> attachedModels;  // one per bone, -1 none
  PersonBoneTools() { attachedModels.fill(-1); }
};


// Reads an attachment file: the tool id is the number in the four characters
// before the "."; the file's mesh (128 characters after the first 4 bytes) is
// attached to the named bone of the person's model. Returns the tool id, or -1
// for a name of 9 characters or less, an unopenable file or a name without ".".
int32_t AttachToolToBone(const char* boneName, const char* attachmentFile, PersonBoneTools& person, uint8_t loadFlag);

// Attaches every attachment file of a person and sets its held, second, head
// and neck tools and its hand mode.
void InitPersonBoneIds(PersonBoneTools& person, uint8_t loadFlag);
