/*
 * Hangs a person's tools and their meshes on the bones of its model, starting from the person's
 * attachment file names. InitPersonBoneIds clears the hand fields and calls AttachToolToBone bone
 * by bone; each call takes the tool id from the file name, has the tool loaded and puts the mesh's
 * slot into attachedModels at the bone's index. The whole body, right hand and left hand must run
 * in that order, because each reads or replaces what the one before it set.
 */
#include "persons/PersonBones.h"

#include "Misc/Services.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_system/file_system.h"
#include "persons/Model.h"


int32_t AttachToolToBone(const char* boneName, const char* attachmentFile, PersonBoneTools& person, uint8_t loadFlag) {
  if (!boneName || !attachmentFile || std::strlen(attachmentFile) <= 9) return -1;
  std::vector<uint8_t> bytes;
  if (!ResReadFile(attachmentFile, bytes)) return -1;
  const char* dot = std::strchr(attachmentFile, '.');
  // The id needs its four characters before the ".".
  if (!dot || dot - attachmentFile < 4) return -1;
  char digits[5] = {};
  // For "tool0012.itm" this copies "0012", giving id 12; four characters without a leading number
  // give 0.
  std::memcpy(digits, dot - 4, 4);
  const int32_t toolId = int32_t(std::strtol(digits, nullptr, 10));
  // The tool definition of the id is loaded by the items subsystem (service
  // `loadTool`; unset, the id is still returned but nothing is loaded).
  CallService(g_App.tools.loadTool, toolId, loadFlag);

  const Model* model = GetModel(person.modelIndex);
  if (!model) return toolId;
  const size_t len = std::strlen(boneName);
  for (size_t i = 0; i < model->bones.size(); ++i) {
    const std::string& name = model->bones[i].name;
    // The first bone that matches without regard to case wins; with no match the id is still
    // returned.
    if (name.size() != len || strcasecmp(name.c_str(), boneName) != 0) continue;
    // The mesh name: 128 characters after the first 4 bytes.
    std::string mesh;
    if (bytes.size() > 4) {
      const char* p = reinterpret_cast<const char*>(bytes.data() + 4);
      mesh.assign(p, strnlen(p, std::min<size_t>(128, bytes.size() - 4)));
    }
    const int32_t index = LoadMeshSlotEx(mesh.c_str(), loadFlag);
    if (i < person.attachedModels.size()) person.attachedModels[i] = index;
    break;
  }
  return toolId;
}

void InitPersonBoneIds(PersonBoneTools& p, uint8_t loadFlag) {
  p.heldTool = 0;
  p.heldToolId = 0;
  p.secondHeldTool = 0;
  p.secondHeldToolId = 0;
  p.handMode = 0;
  auto attach = [&](const char* bone, PersonAttachBone which) {
    return AttachToolToBone(bone, p.attachmentFiles[which].c_str(), p, loadFlag);
  };
  int32_t r = attach("Bip01", ATTACH_BIP01);
  // Both 0 and -1 mean no tool here.
  if (r != 0 && r != -1) {
    p.handMode = 2;
    p.heldTool = 1;
    p.heldToolId = r;
  }
  r = attach("Bip01 R Hand", ATTACH_R_HAND);
  if (r != 0 && r != -1) {
    p.heldTool = 1;
    p.heldToolId = r;
  }
  r = attach("Bip01 L Hand", ATTACH_L_HAND);
  if (r != 0 && r != -1) {
    p.handMode = 1;
    // Right 12 and left 15 give mode 3 with 15 as second tool; left 15 alone gives mode 1 with 15
    // held.
    if (p.heldTool) {
      p.handMode = 3;
      p.secondHeldTool = 1;
      p.secondHeldToolId = r;
    } else {
      p.heldTool = 1;
      p.heldToolId = r;
    }
  }
  attach("Bip01 R Forearm", ATTACH_R_FOREARM);
  attach("Bip01 L Forearm", ATTACH_L_FOREARM);
  attach("Bip01 R Foot", ATTACH_R_FOOT);
  attach("Bip01 L Foot", ATTACH_L_FOOT);
  r = attach("Bip01 Head", ATTACH_HEAD);
  if (r != -1) {
    p.headTool = 1;
    p.headToolId = r;
  }
  r = attach("Bip01 Neck", ATTACH_NECK);
  if (r != -1) {
    p.neckTool = 1;
    p.neckToolId = r;
  }
}
