#pragma once
// Writes person files (".per"): uint32 N, the first N bytes of the person
// image, uint32 S, then the two extra-model entries of S bytes each.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/LittleEndian.h"
#include "persons/PersonImage.h"

namespace personwriter {

inline std::vector<uint8_t> Write(const Person& person, uint32_t imageLength, uint32_t entrySize = 616) {
  le::Writer w;
  w.u32(imageLength);
  const auto image = EncodePersonImage(person, 0, imageLength);
  w.raw(image.data(), image.size());
  w.u32(entrySize);
  for (const ExtraModel& e : person.extraModels) {
    // Offsets and the further vectors are stored ten times larger.
    ExtraModel stored = e;
    stored.offset *= 10.0f;
    for (Vec3& v : stored.further) v *= 10.0f;
    const auto entry = EncodeExtraModel(stored, entrySize);
    w.raw(entry.data(), entry.size());
  }
  return w.data();
}

// The image length that covers every description field a person file holds.
constexpr uint32_t DESCRIPTION_LENGTH = 19604;

}  // namespace personwriter
