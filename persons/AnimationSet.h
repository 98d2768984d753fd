#pragma once
// A set of motions: the tracks, keys and per-frame arrays that pose a model.
// Every mesh carries one (its built-in set); shared sets come from ".anm" files.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3DXMath.h"

constexpr size_t MOTION_ENTRY_SIZE = 44;
constexpr size_t MOTION_COUNT = 2048;
constexpr size_t ANIM_TRACK_SIZE = 136;

// One motion of a set, indexed by motion id.
struct MotionEntry {
  float firstFrame = 0;
  float lastFrame = 0;
  float loopFrame = 0;  // -1: continue with the next motion
  float rate = 0;       // frames per frame step
  int32_t nextOffset = 0;
  uint8_t present = 0;
  uint8_t turn = 0;
  std::array<uint8_t, 22> reserved{};
};

// The keys of one bone over the frames of a set.
struct AnimTrack {
  std::string boneName;                    // set by ".anm" files; empty in a mesh
  std::vector<int32_t> rotationKeyIndex;   // one per frame, -1: no key at that frame
  std::vector<int32_t> positionKeyIndex;   // one per frame, -1: no key at that frame
  D3DXVECTOR3 referenceA, referenceB, referenceC;
  uint8_t flag = 0;
  uint8_t present = 0;
  D3DXVECTOR3 vector112, vector124;        // used by ".anm" files
};

struct AnimationSet {
  std::string name;  // file name of a shared set; empty in a mesh
  uint32_t trackCount = 0;
  uint32_t frameCount = 0;
  uint32_t rotationKeyCount = 0;
  uint32_t positionKeyCount = 0;
  std::vector<D3DXQUATERNION> rotationKeys;
  std::vector<D3DXVECTOR3> positionKeys;
  std::vector<MotionEntry> motions = std::vector<MotionEntry>(MOTION_COUNT);
  std::vector<AnimTrack> tracks;
  std::vector<int32_t> frameIntsB;
  std::vector<uint8_t> frameBytesA;
  std::vector<uint8_t> eventCodes;
  std::vector<uint8_t> frameBytesD;
  std::vector<int32_t> frameIntsE;
  std::vector<uint8_t> textFlags;
  std::vector<std::string> texts;  // one per frame, empty where none
};

// Decodes a 44-byte motion record image.
MotionEntry DecodeMotionEntry(const uint8_t* image);
