// The level's sound records: sound zones, placed sounds and the ambience values
// read and written at their byte offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/LittleEndian.h"
#include "load3d/SoundRecords.h"

namespace {

// Copies the float's bits through memcpy, which avoids an aliasing cast, and stores them low byte
// first, so the image does not depend on the host's byte order. The caller must leave four bytes
// from `at`; nothing is checked here.
void PutF32(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  le::store_u32(b.data() + at, u);
}
// Copies the NUL as well but leaves the rest of the field alone, so the fill marks survive behind
// the name: "sounds/zone/wind.wav" at 41 takes bytes 41 to 61. The text and its NUL must fit the
// field.
void PutText(std::vector<uint8_t>& b, size_t at, const char* s) { std::memcpy(b.data() + at, s, std::strlen(s) + 1); }

// A zone image as a level tool writes it: every field set, bytes the game does
// not use filled with marks (also after the NUL of each name), the run-time
// part zero.
std::vector<uint8_t> ZoneImage() {
  std::vector<uint8_t> b(SOUND_ZONE_RECORD_SIZE, 0);
  // The marks run from 0xA0 to 0xA6 and are never zero, so an unused byte that gets cleared or
  // shifted shows up when the whole record is compared.
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(0xA0 + i % 7);
  std::fill(b.begin() + SOUND_ZONE_RUNTIME_START, b.begin() + SOUND_ZONE_RUNTIME_END, 0);
  b[0] = 1;
  b[1] = 0;
  const float v[7] = {10, 20, 30, 1.5f, 2.5f, 3.5f, 45};
  // Seven floats at 4, 8 and so on to 28: centre, half size, then the rotation. They end at 32,
  // where the next field starts.
  for (int k = 0; k < 7; ++k) PutF32(b, 4 + 4 * size_t(k), v[k]);
  le::store_u32(b.data() + 32, 12);
  le::store_u32(b.data() + 36, 7);
  b[40] = 1;
  PutText(b, 41, "sounds/zone/wind.wav");
  // Negative volumes are stored as their two's complement bits and must read back as signed
  // values.
  le::store_u32(b.data() + 172, uint32_t(-1200));
  PutText(b, 176, "sounds/zone/gust01.wav");
  le::store_u32(b.data() + 304, uint32_t(-300));
  le::store_u32(b.data() + 308, 25);
  le::store_u32(b.data() + 312, 6);
  return b;
}

// A placed-sound record with the same kind of marks, here 0x51 to 0x55. Byte 143, between the
// three flags and the position, keeps its mark, so the round trip also covers that gap.
std::vector<uint8_t> LevelSoundImage() {
  std::vector<uint8_t> b(LEVEL_SOUND_RECORD_SIZE, 0);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(0x51 + i % 5);
  PutText(b, 0, "sounds/level/drip.wav");
  PutF32(b, 128, 100);
  PutF32(b, 132, 2500);
  le::store_u32(b.data() + 136, uint32_t(-700));
  b[140] = 1;
  b[141] = 0;
  b[142] = 1;
  PutF32(b, 144, -5);
  PutF32(b, 148, 6);
  PutF32(b, 152, 7.25f);
  le::store_u32(b.data() + 156, 3);
  le::store_u32(b.data() + 160, 40);
  PutF32(b, 164, 0);
  PutF32(b, 168, 0);
  return b;
}

}  // namespace

TEST(SoundRecords, ZoneFieldsSitAtTheirOffsetsAndRoundTrip) {
  const std::vector<uint8_t> image = ZoneImage();
  SoundZone z;
  ReadSoundZoneRecord(image.data(), image.size(), z);
  EXPECT_EQ(z.enabled, 1);
  EXPECT_EQ(z.excluded, 0);
  EXPECT_EQ(z.centre, Vec3(10, 20, 30));
  EXPECT_EQ(z.halfSize, Vec3(1.5f, 2.5f, 3.5f));
  EXPECT_EQ(z.rotationY, 45.0f);
  EXPECT_EQ(z.eaxEnvironment, 12);
  EXPECT_EQ(z.priority, 7u);
  EXPECT_EQ(z.hasSound, 1);
  EXPECT_STREQ(z.soundName, "sounds/zone/wind.wav");
  EXPECT_EQ(z.soundVolume, -1200);
  EXPECT_STREQ(z.variantName, "sounds/zone/gust01.wav");
  EXPECT_EQ(z.variantVolume, -300);
  EXPECT_EQ(z.variantPauseCentre, 25);
  EXPECT_EQ(z.variantPauseSpread, 6u);
  // The run-time part of the image is zero, yet the slots read as -1: 0 would be a valid slot
  // index.
  EXPECT_EQ(z.soundSlot, -1);
  for (int32_t v : z.variantSlots) EXPECT_EQ(v, -1);
  // Comparing whole records means the reader has to keep the unused bytes and the writer has to
  // put them back. The slots, now -1, must not reach the file either, as the image's run-time part
  // is zero.
  EXPECT_EQ(WriteSoundZoneRecord(z), image);
}

TEST(SoundRecords, LevelSoundFieldsSitAtTheirOffsetsAndRoundTrip) {
  const std::vector<uint8_t> image = LevelSoundImage();
  LevelSound s;
  ReadLevelSoundRecord(image.data(), image.size(), s);
  EXPECT_STREQ(s.fileName, "sounds/level/drip.wav");
  EXPECT_EQ(s.minDistance, 100.0f);
  EXPECT_EQ(s.maxDistance, 2500.0f);
  EXPECT_EQ(s.volume, -700);
  EXPECT_EQ(s.is3D, 1);
  EXPECT_EQ(s.loop, 0);
  EXPECT_EQ(s.enabled, 1);
  EXPECT_EQ(s.position, Vec3(-5, 6, 7.25f));
  // Unlike a zone's slots, this one is taken from the record, as is.
  EXPECT_EQ(s.slot, 3);
  EXPECT_EQ(s.maxPause, 40u);
  EXPECT_EQ(WriteLevelSoundRecord(s), image);
}

TEST(SoundRecords, RunTimeBytesAndUnterminatedNamesAreNotTaken) {
  std::vector<uint8_t> image = ZoneImage();
  // A record whose run-time part holds values and whose names fill their fields.
  for (size_t i = SOUND_ZONE_RUNTIME_START; i < SOUND_ZONE_RUNTIME_END; ++i) image[i] = 0x07;
  // Fills the name field, bytes 41 to 171, without a NUL. The volume follows directly at 172.
  std::memset(image.data() + 41, 'a', 131);
  std::memset(image.data() + 176, 'b', 128);
  SoundZone z;
  ReadSoundZoneRecord(image.data(), image.size(), z);
  EXPECT_EQ(z.soundSlot, -1);
  for (int32_t v : z.variantSlots) EXPECT_EQ(v, -1);
  // The last byte of the field gives way to the terminator: 131 bytes leave 130 characters, and
  // 128 leave 127.
  EXPECT_EQ(std::strlen(z.soundName), 130u);
  EXPECT_EQ(std::strlen(z.variantName), 127u);
  EXPECT_EQ(z.soundVolume, -1200);
  const std::vector<uint8_t> written = WriteSoundZoneRecord(z);
  ASSERT_EQ(written.size(), SOUND_ZONE_RECORD_SIZE);
  for (size_t i = SOUND_ZONE_RUNTIME_START; i < SOUND_ZONE_RUNTIME_END; ++i) ASSERT_EQ(written[i], 0) << i;
  // The final bytes of the two name fields (41 + 130 and 176 + 127) are written as the NUL, not as
  // the letter that was read.
  EXPECT_EQ(written[171], 0);
  EXPECT_EQ(written[303], 0);

  std::vector<uint8_t> sound = LevelSoundImage();
  std::memset(sound.data(), 'c', 128);
  LevelSound s;
  ReadLevelSoundRecord(sound.data(), sound.size(), s);
  EXPECT_EQ(std::strlen(s.fileName), 127u);
  // The distance starts at 128, right behind the full name, so it shows that cutting the name
  // leaves its neighbour intact.
  EXPECT_EQ(s.minDistance, 100.0f);
}

TEST(SoundRecords, SectionsCheckTheirCountsAgainstTheFile) {
  std::vector<SoundZone> zones(2);
  // The marked values sit in different elements, the last one included, so a wrong stride between
  // records would lose them.
  zones[0].enabled = 1;
  std::snprintf(zones[1].soundName, sizeof zones[1].soundName, "sounds/b.wav");
  std::vector<LevelSound> sounds(3);
  sounds[2].maxPause = 9;
  LevelAmbienceInfo ambience;
  std::snprintf(ambience.ambientName, sizeof ambience.ambientName, "sounds/level.wav");
  ambience.ambientVolume = -100;
  std::snprintf(ambience.variantName, sizeof ambience.variantName, "sounds/var01.wav");
  ambience.variantPauseCentre = 10;
  ambience.variantPauseSpread = 4;
  le::Writer w;
  WriteSoundZoneSection(w, zones);
  WriteLevelSoundSection(w, sounds);
  WriteLevelAmbienceValues(w, ambience);
  // Each section starts with 8 bytes, its count and its record size; the ambience values follow
  // without such a header.
  EXPECT_EQ(w.size(), 8 + 2 * SOUND_ZONE_RECORD_SIZE + 8 + 3 * LEVEL_SOUND_RECORD_SIZE + LEVEL_AMBIENCE_SIZE);

  le::Reader r(w.data());
  std::vector<SoundZone> zonesRead;
  std::vector<LevelSound> soundsRead;
  LevelAmbienceInfo ambienceRead;
  std::string error;
  // The sections must be read in the order they were written, since each read goes on where the
  // last one stopped.
  ASSERT_TRUE(ReadSoundZoneSection(r, zonesRead, &error)) << error;
  ASSERT_TRUE(ReadLevelSoundSection(r, soundsRead, &error)) << error;
  ASSERT_TRUE(ReadLevelAmbienceValues(r, ambienceRead));
  ASSERT_EQ(zonesRead.size(), 2u);
  EXPECT_EQ(zonesRead[0].enabled, 1);
  EXPECT_STREQ(zonesRead[1].soundName, "sounds/b.wav");
  ASSERT_EQ(soundsRead.size(), 3u);
  EXPECT_EQ(soundsRead[2].maxPause, 9u);
  EXPECT_STREQ(ambienceRead.ambientName, "sounds/level.wav");
  EXPECT_STREQ(ambienceRead.variantName, "sounds/var01.wav");
  EXPECT_EQ(ambienceRead.ambientVolume, -100);
  EXPECT_EQ(ambienceRead.variantPauseCentre, 10);
  EXPECT_EQ(ambienceRead.variantPauseSpread, 4u);

  // Record sizes other than the program's: a short record leaves the rest
  // zero, a long one is cut; counts beyond the file are refused.
  struct Case {
    const char* what;
    int32_t count, recordSize;
    // The body bytes really present, set apart from count times record size so that a case can
    // claim more than it holds: 2 records of 452 need 904 bytes but get 600.
    size_t bytes;
    bool ok;
  } cases[] = {
      {"short records", 2, 44, 88, true},
      {"long records", 1, 500, 500, true},
      {"empty section", 0, 452, 0, true},
      {"count beyond the file", 1000000, 452, 452, false},
      {"size 0 with a huge count", 0x7FFFFFFF, 0, 16, false},
      {"negative count", -1, 452, 452, false},
      {"records cut short", 2, 452, 600, false},
      // Whatever the count, a record size beyond the bound allocates nothing.
      {"no records of 2 GiB", 0, 0x7FFFFFFF, 8, false},
      {"a record beyond the bound", 1, 4097, 4097, false},
      {"a record at the bound", 1, 4096, 4096, true},
  };
  for (const Case& c : cases) {
    le::Writer s;
    s.i32(c.count);
    s.i32(c.recordSize);
    std::vector<uint8_t> body(c.bytes, 0);
    // A 1 every 44 bytes lands on the first byte, `enabled`, of both short records (0 and 44). The
    // 0x33 elsewhere would show in any field read from the wrong place.
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i % 44 == 0 ? 1 : 0x33);
    s.raw(body.data(), body.size());
    le::Reader in(s.data());
    // Starts with one element, so a refused section has to empty the vector and an accepted one
    // has to replace what was there.
    std::vector<SoundZone> out(1);
    EXPECT_EQ(ReadSoundZoneSection(in, out, &error), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_TRUE(out.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(out.size(), size_t(c.count)) << c.what;
    for (const SoundZone& z : out) {
      EXPECT_EQ(z.enabled, 1) << c.what;
      // The volume lies at offset 172, past a 44-byte record, so it must be 0 and not bytes of the
      // following record.
      if (c.recordSize < 100) {
        EXPECT_EQ(z.soundVolume, 0) << c.what;  // beyond the short record
      }
    }
  }
}
