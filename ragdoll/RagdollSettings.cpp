/*
 * Turns the bytes of a ragdoll settings file into joint descriptions. LoadRagdollSettings reads
 * the file and hands its bytes to ParseRagdollSettings, which checks the count against the size,
 * then decodes the records one by one with the two small readers F32 and Limit. A bad record is
 * logged and skipped without ending the parse, so the result may be shorter than the count and
 * must be matched to bones by boneIndex, not by position.
 */
#include "ragdoll/RagdollSettings.h"

#include <cstring>

#include "Misc/LogMgr.h"
#include "Platform/LittleEndian.h"
#include "file_system/file_system.h"

namespace {

// The bits are assembled as little-endian and then copied into the float, which works at unaligned
// addresses too.
float F32(const uint8_t* p) {
  const uint32_t bits = le::load_u32(p);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// Four floats, 16 bytes in all, which is why the limits in a record start 16 apart, from 28 to 92.
NxJointLimitSoftDesc Limit(const uint8_t* p) {
  NxJointLimitSoftDesc l;
  l.value = F32(p), l.restitution = F32(p + 4), l.spring = F32(p + 8), l.damping = F32(p + 12);
  return l;
}

}  // namespace

// The SDK defaults must come first, as setToDefault would wipe the projection values. The angle is
// 5 degrees in radians. The pose needs its identity set here because a D3DXMATRIX starts out
// uninitialized.
RagdollSettings::RagdollSettings() {
  joint.setToDefault();
  joint.projectionDistance = 0.1f;
  joint.projectionAngle = 0.0872665f;
  D3DXMatrixIdentity(&pose);
}

std::vector<std::unique_ptr<RagdollSettings>> ParseRagdollSettings(const uint8_t* data, size_t size,
                                                                   uint32_t boneCount, const std::string& name) {
  std::vector<std::unique_ptr<RagdollSettings>> out;
  if (size < 4) {
    if (size > 0) LOG_MSG(3, "ragdoll settings " + name + " too short for its record count");
    return out;
  }
  const uint32_t stored = le::load_u32(data);
  // For 462 bytes, 458 follow the count: two whole records and 50 bytes over, so fits is 2 and
  // partial is true. A stored count of 3 then logs only the cut record; a count of 5 logs the
  // mismatch as well.
  const size_t fits = (size - 4) / RAGDOLL_SETTINGS_RECORD_SIZE;
  const bool partial = (size - 4) % RAGDOLL_SETTINGS_RECORD_SIZE != 0;
  if (stored > fits + (partial ? 1 : 0))
    LOG_MSG(3, "ragdoll settings " + name + " names " + std::to_string(stored) + " records and holds " +
                   std::to_string(fits));
  for (uint32_t i = 0; i < stored; ++i) {
    if (i >= fits) {
      if (partial && i == fits) LOG_MSG(3, "ragdoll settings " + name + ": record " + std::to_string(i) + " is cut short, dropped");
      break;
    }
    const uint8_t* r = data + 4 + size_t(i) * RAGDOLL_SETTINGS_RECORD_SIZE;
    auto s = std::make_unique<RagdollSettings>();
    s->boneIndex = int32_t(le::load_u32(r));
    if (s->boneIndex < 0 || uint32_t(s->boneIndex) >= boneCount) {
      LOG_MSG(3, "ragdoll settings " + name + ": record " + std::to_string(i) + " names bone " +
                     std::to_string(s->boneIndex) + " of " + std::to_string(boneCount) + ", dropped");
      continue;
    }
    // All six motions are read and checked before any is cast to the enum, so a dropped record
    // never leaves a half-filled joint behind.
    int32_t motions[6];
    bool motionsOk = true;
    for (int k = 0; k < 6; ++k) {
      motions[k] = int32_t(le::load_u32(r + 4 + 4 * k));
      motionsOk = motionsOk && motions[k] >= 0 && motions[k] <= 2;
    }
    if (!motionsOk) {
      LOG_MSG(3, "ragdoll settings " + name + ": record " + std::to_string(i) + " has a motion outside 0..2, dropped");
      continue;
    }
    NxD6JointDesc& j = s->joint;
    j.xMotion = NxD6JointMotion(motions[0]), j.yMotion = NxD6JointMotion(motions[1]);
    j.zMotion = NxD6JointMotion(motions[2]), j.twistMotion = NxD6JointMotion(motions[3]);
    j.swing1Motion = NxD6JointMotion(motions[4]), j.swing2Motion = NxD6JointMotion(motions[5]);
    j.linearLimit = Limit(r + 28);
    j.twistLimit.high = Limit(r + 44);
    j.twistLimit.low = Limit(r + 60);
    j.swing1Limit = Limit(r + 76);
    j.swing2Limit = Limit(r + 92);
    s->angles = D3DXVECTOR3(F32(r + 108), F32(r + 112), F32(r + 116));
    s->anchor = NxVec3(F32(r + 120), F32(r + 124), F32(r + 128));
    s->material = int32_t(le::load_u32(r + 132));
    s->damageFactor = F32(r + 136);
    // The 64 bytes of the pose end the record at 204. Entry 13 lies at byte 192 and goes to row 3,
    // column 1, the y translation.
    for (int k = 0; k < 16; ++k) s->pose.m[k / 4][k % 4] = F32(r + 140 + 4 * k);
    out.push_back(std::move(s));
  }
  return out;
}

bool LoadRagdollSettings(std::vector<std::unique_ptr<RagdollSettings>>& out, const std::string& fileName,
                         uint32_t boneCount) {
  std::vector<uint8_t> data;
  if (!ResReadFile(fileName.c_str(), data)) {
    LOG_MSG(3, " not found ragdoll settings " + fileName);
    return false;
  }
  // Records already in out are kept. An empty file adds nothing and still counts as loaded.
  for (auto& s : ParseRagdollSettings(data.data(), data.size(), boneCount, fileName)) out.push_back(std::move(s));
  return true;
}

// The search for the dot starts after the last slash, so a dot in a folder name does not cut the
// path: "a.b/man.x.y" becomes "a.b/man.rgd".
std::string RagdollSettingsName(const std::string& modelFile) {
  const size_t slash = modelFile.find_last_of("/\\");
  const size_t dot = modelFile.find('.', slash == std::string::npos ? 0 : slash + 1);
  return (dot == std::string::npos ? modelFile : modelFile.substr(0, dot)) + ".rgd";
}
