/*
 * Converts sound zones, placed level sounds and the level ambience between their little-endian
 * file form and the sound code's structs. The two section readers share one template, which checks
 * the count and record size against the rest of the file, then hands each record's bytes to the
 * matching record reader. That reader first pads them to the fixed record size, so its field reads
 * cannot run short. Writers emit the same fields in the same order with no offset checks, so a
 * field changed on one side must change on the other. Ambience values go straight through the
 * stream, without a count or size.
 */
#include "load3d/SoundRecords.h"

#include <algorithm>
#include <cstring>

namespace {

// A name field read whole (bytes after its NUL pass through); the last byte is
// forced to 0 when the field holds no NUL.
template <size_t N>
void ReadName(le::Reader& r, char (&field)[N]) {
  r.bytes(field, N);
  if (!std::memchr(field, 0, N)) field[N - 1] = 0;
}
// Works on a copy because the field is const: a name that fills all N bytes loses its last
// character in the file, not in memory.
template <size_t N>
void WriteName(le::Writer& w, const char (&field)[N]) {
  char copy[N];
  std::memcpy(copy, field, N);
  if (!std::memchr(copy, 0, N)) copy[N - 1] = 0;
  w.raw(copy, N);
}

// The record image zero-filled to `N` bytes.
template <size_t N>
std::vector<uint8_t> Padded(const uint8_t* image, size_t size) {
  std::vector<uint8_t> bytes(N, 0);
  // A null image yields an all-zero record.
  if (image) std::memcpy(bytes.data(), image, std::min(size, N));
  return bytes;
}

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The file's record size sets the stride and Size only caps what is decoded. With Size 452, a
// stored size of 460 consumes 460 bytes per record and drops the last 8; a stored size of 440
// leaves the last 12 as zeros.
template <class Record, size_t Size, class ReadOne>
bool ReadSection(le::Reader& r, std::vector<Record>& out, const char* what, std::string* error, ReadOne readOne) {
  out.clear();
  const int32_t count = r.i32();
  const int32_t recordSize = r.i32();
  if (!r.ok()) return Fail(error, std::string(what) + ": file too short");
  if (count < 0 || recordSize < 0)
    return Fail(error, std::string(what) + ": negative count or record size");
  // Every record takes at least one byte, so a size of 0 cannot make a huge
  // table out of a short file.
  if (uint64_t(count) * uint64_t(std::max<int32_t>(recordSize, 1)) > r.remaining())
    return Fail(error, std::string(what) + ": count " + std::to_string(count) + " does not fit the file");
  // Filled aside and swapped in only after the final check, so a failure leaves `out` empty.
  std::vector<Record> records(static_cast<size_t>(count));
  std::vector<uint8_t> image(static_cast<size_t>(recordSize));
  for (Record& rec : records) {
    r.bytes(image.data(), image.size());
    readOne(image.data(), std::min(image.size(), Size), rec);
  }
  if (!r.ok()) return Fail(error, std::string(what) + ": file too short");
  out.swap(records);
  return true;
}

}  // namespace

void ReadSoundZoneRecord(const uint8_t* image, size_t size, SoundZone& out) {
  const std::vector<uint8_t> bytes = Padded<SOUND_ZONE_RECORD_SIZE>(image, size);
  le::Reader r(bytes);
  // Resets the run-time fields, which are not read below, so a reused struct keeps no stale
  // values.
  out = SoundZone();
  out.enabled = r.u8();
  out.excluded = r.u8();
  r.bytes(out.fileBytes2, sizeof out.fileBytes2);
  r.vec3(out.centre);
  r.vec3(out.halfSize);
  out.rotationY = r.f32();
  out.eaxEnvironment = r.i32();
  out.priority = r.u32();
  out.hasSound = r.u8();
  ReadName(r, out.soundName);
  out.soundVolume = r.i32();
  ReadName(r, out.variantName);
  out.variantVolume = r.i32();
  out.variantPauseCentre = r.i32();
  out.variantPauseSpread = r.u32();
  // Run-time fields: whatever the file holds there is not taken.
  r.seek(SOUND_ZONE_RUNTIME_END);
  r.bytes(out.fileTail, sizeof out.fileTail);
}

// Fields must stay in the order ReadSoundZoneRecord takes them, as position alone identifies them.
std::vector<uint8_t> WriteSoundZoneRecord(const SoundZone& z) {
  le::Writer w;
  w.u8(z.enabled);
  w.u8(z.excluded);
  w.raw(z.fileBytes2, sizeof z.fileBytes2);
  w.vec3(z.centre);
  w.vec3(z.halfSize);
  w.f32(z.rotationY);
  w.i32(z.eaxEnvironment);
  w.u32(z.priority);
  w.u8(z.hasSound);
  WriteName(w, z.soundName);
  w.i32(z.soundVolume);
  WriteName(w, z.variantName);
  w.i32(z.variantVolume);
  w.i32(z.variantPauseCentre);
  w.u32(z.variantPauseSpread);
  // 424 - 316 = 108 zero bytes, which keep the tail at the offset the reader seeks to.
  w.zeros(SOUND_ZONE_RUNTIME_END - SOUND_ZONE_RUNTIME_START);
  w.raw(z.fileTail, sizeof z.fileTail);
  return std::move(w.data());
}

void ReadLevelSoundRecord(const uint8_t* image, size_t size, LevelSound& out) {
  const std::vector<uint8_t> bytes = Padded<LEVEL_SOUND_RECORD_SIZE>(image, size);
  le::Reader r(bytes);
  out = LevelSound();
  ReadName(r, out.fileName);
  out.minDistance = r.f32();
  out.maxDistance = r.f32();
  out.volume = r.i32();
  out.is3D = r.u8();
  out.loop = r.u8();
  out.enabled = r.u8();
  // Carried through unchanged; it also fills the gap between the flags and the position at 144.
  out.fileByte143 = r.u8();
  r.vec3(out.position);
  out.slot = r.i32();
  out.maxPause = r.u32();
  out.wait = r.f32();
  out.waitStart = r.f32();
  r.bytes(out.fileTail, sizeof out.fileTail);
}

std::vector<uint8_t> WriteLevelSoundRecord(const LevelSound& s) {
  le::Writer w;
  WriteName(w, s.fileName);
  w.f32(s.minDistance);
  w.f32(s.maxDistance);
  w.i32(s.volume);
  w.u8(s.is3D);
  w.u8(s.loop);
  w.u8(s.enabled);
  w.u8(s.fileByte143);
  w.vec3(s.position);
  w.i32(s.slot);
  w.u32(s.maxPause);
  w.f32(s.wait);
  w.f32(s.waitStart);
  w.raw(s.fileTail, sizeof s.fileTail);
  return std::move(w.data());
}

bool ReadSoundZoneSection(le::Reader& r, std::vector<SoundZone>& out, std::string* error) {
  return ReadSection<SoundZone, SOUND_ZONE_RECORD_SIZE>(r, out, "sound zones", error, ReadSoundZoneRecord);
}

bool ReadLevelSoundSection(le::Reader& r, std::vector<LevelSound>& out, std::string* error) {
  return ReadSection<LevelSound, LEVEL_SOUND_RECORD_SIZE>(r, out, "level sounds", error, ReadLevelSoundRecord);
}

void WriteSoundZoneSection(le::Writer& w, const std::vector<SoundZone>& zones) {
  w.i32(int32_t(zones.size()));
  // The size written is the constant, even if the section was read with another record size. Two
  // zones take 8 + 2 * 452 = 912 bytes.
  w.i32(int32_t(SOUND_ZONE_RECORD_SIZE));
  for (const SoundZone& z : zones) {
    const std::vector<uint8_t> image = WriteSoundZoneRecord(z);
    w.raw(image.data(), image.size());
  }
}

void WriteLevelSoundSection(le::Writer& w, const std::vector<LevelSound>& sounds) {
  w.i32(int32_t(sounds.size()));
  w.i32(int32_t(LEVEL_SOUND_RECORD_SIZE));
  for (const LevelSound& s : sounds) {
    const std::vector<uint8_t> image = WriteLevelSoundRecord(s);
    w.raw(image.data(), image.size());
  }
}

// Reads 256 + 4 + 256 + 4 + 4 + 4 = 528 bytes, and tests the reader once, after the last field.
bool ReadLevelAmbienceValues(le::Reader& r, LevelAmbienceInfo& out) {
  out = LevelAmbienceInfo();
  ReadName(r, out.ambientName);
  out.ambientVolume = r.i32();
  ReadName(r, out.variantName);
  out.variantVolume = r.i32();
  out.variantPauseCentre = r.i32();
  out.variantPauseSpread = r.u32();
  return r.ok();
}

void WriteLevelAmbienceValues(le::Writer& w, const LevelAmbienceInfo& a) {
  WriteName(w, a.ambientName);
  w.i32(a.ambientVolume);
  WriteName(w, a.variantName);
  w.i32(a.variantVolume);
  w.i32(a.variantPauseCentre);
  w.u32(a.variantPauseSpread);
}
