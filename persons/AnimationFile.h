#pragma once
// Shared animation files (".anm"): one AnimationSet, read and written field by
// field. The game reads them; the animation tools write them.
//
// Layout, little-endian, in order:
//   uint32 trackCount T, frameCount N, rotationKeyCount R, positionKeyCount P;
//   R rotation keys (x, y, z, w float32), P position keys (x, y, z float32);
//   uint32 motion record size S; motions 0..255, S bytes each (44 are used);
//   T tracks: bone name (64 bytes), a second name (64 bytes, not kept),
//     N int32 position-key indices, N int32 rotation-key indices, the
//     reference vectors A, B, C, one flag byte, then the vectors kept at track
//     bytes 124 and 112 (in this order);
//   N bytes frameBytesA, N int32 frameIntsB, N bytes eventCodes, N bytes
//     frameBytesD, N int32 frameIntsE;
//   motions 256..511; 256 bytes not used; motions 512..2047;
//   N text flags; for each frame whose flag is set: uint32 L and L bytes of text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "persons/AnimationSet.h"

// What a file holds beyond what the game keeps of it, as stored: a tool that
// rewrites a file keeps these bytes as they were.
struct AnimationFileExtras {
  std::vector<std::array<uint8_t, 128>> trackNames;  // both 64-byte name fields of each track
  std::array<uint8_t, 256> gap{};                    // the bytes between motions 511 and 512
  std::vector<std::string> texts;                    // each frame's text bytes (empty where none)
  uint32_t motionRecordSize = 0;                     // S as the file gave it
};

// Reads a whole ".anm" image into `set` (its name is left alone). Every count
// is checked against the bytes left, every key index against its key count;
// false with the reason when the file is damaged or cut short. With `extras`
// the stored bytes the game does not keep are returned there too.
bool ReadAnimationFile(const uint8_t* data, size_t size, AnimationSet& set, std::string& error,
                       AnimationFileExtras* extras = nullptr);

// The ".anm" image of a set (motion records of 44 bytes). Per-frame arrays
// shorter than the frame count are written as zeros; track key indices missing
// at the end as -1. A frame's text flag is written as stored (1 for a frame
// that has a text but no flag). With `extras` the tracks' name fields, the gap
// and the frames' texts are written from there (where they hold an entry).
std::vector<uint8_t> WriteAnimationFile(const AnimationSet& set, const AnimationFileExtras* extras = nullptr);

// The stored 44-byte form of a motion entry.
void EncodeMotionEntry(const MotionEntry& entry, uint8_t* image);
