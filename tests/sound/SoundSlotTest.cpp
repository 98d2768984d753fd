// Sound slots, loading, the wave reader, listener space and the fixed sound sets.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <thread>

#include "App/AppState.h"
#include "generators/levelgen/SoundFixtures.h"
#include "SoundTestEnv.h"
#include "Misc/Services.h"
#include "persons/AnimationSet.h"
#include "persons/Person.h"
#include "persons/PersonSounds.h"
#include "Render/TextTables.h"
#include "Sound/SoundWiring.h"

using namespace sndtest;

namespace {

// 4410 frames at 22050 Hz last 0.2 s. Tests that need a sound to be still running when they look
// at it pass a larger count.
std::string MonoTone(uint32_t frames = 4410) { return MakeWave(Sine16(440, 22050, frames)); }
std::string StereoTone() {
  // The two runs of 2000 samples stand one after the other in the data, so a two-channel header
  // makes 2000 frames of them. What is heard does not matter here, only that the file is stereo
  // and has whole frames.
  WaveLayout w;
  w.channels = 2;
  return MakeWave(Sine16(440, 22050, 2000) + Sine16(440, 22050, 2000), w);
}

// Reads the level the buffer really has, not the slot's `volume` field. DirectSound levels run
// from -10000 to 0, so the starting 1 cannot pass for a level if GetVolume leaves it untouched.
int32_t BufferVolume(int index) {
  int32_t v = 1;
  SoundSlotTable[size_t(index)]->buffer->GetVolume(&v);
  return v;
}
// Asks the buffer itself. The slot's `playing` flag is the game's own record and can stay set
// after a one-shot has run out, until UpdateSounds looks at it. The status starts at 0, so a
// failed query counts as not playing.
bool BufferPlaying(int index) {
  uint32_t status = 0;
  SoundSlotTable[size_t(index)]->buffer->GetStatus(&status);
  return (status & DSBSTATUS_PLAYING) != 0;
}

// The renderer's material table for one test: no material has loaded
// properties but those the test loads; the table comes back at the end.
class ScopedMaterials {
 public:
  // The initialiser list copies both global arrays before the body empties the names, so the
  // destructor has the untouched tables to put back.
  ScopedMaterials()
      : names_(std::begin(MaterialNames), std::end(MaterialNames)),
        info_(std::begin(MaterialInfo), std::end(MaterialInfo)) {
    ClearMaterialUsedFlags();
    // An id of -1 marks a material without loaded properties. Load() gives the material its own
    // index as id.
    for (MaterialName& m : MaterialNames) m = MaterialName{{0}, -1};
  }
  ~ScopedMaterials() {
    std::copy(names_.begin(), names_.end(), MaterialNames);
    std::copy(info_.begin(), info_.end(), MaterialInfo);
  }
  // A second object would write the same saved tables back at a moment of its own, so copying is
  // ruled out.
  ScopedMaterials(const ScopedMaterials&) = delete;
  ScopedMaterials& operator=(const ScopedMaterials&) = delete;
  // Material m used by the level, named `name`, playing step row `row`.
  void Load(int m, const char* name, int row) {
    // The steps belong together: the used flag, the id and the name make the material count as
    // loaded, and `stepMaterial` links it to a row of a person's step sounds. `m` indexes the
    // global arrays unchecked and `row` has to fit in a byte.
    MarkMaterialUsed(m);
    MaterialNames[m].id = m;
    std::snprintf(MaterialNames[m].name, sizeof MaterialNames[m].name, "%s", name);
    MaterialInfo[m].stepMaterial = uint8_t(row);
  }

 private:
  std::vector<MaterialName> names_;
  std::vector<MaterialInfoRecord> info_;
};

}  // namespace

// The percentage moves a volume along the way from its own level down to -6000, and the slot's
// occlusion is added afterwards. For -3000 at 50 %, half of the remaining -3000 is added, which
// gives -4500. A volume already below -6000 ignores the percentage, and the sum stops at -10000:
// -8000 with -3000 of occlusion would be -11000.
TEST_F(SoundTest, AttenuateVolumeKeepsTheSoundsOwnDepthAndAddsOcclusion) {
  // The slot has no buffer. The rule needs nothing from it but `occlusion`, which each case sets
  // anew.
  SoundSlotTable.push_back(new SoundSlot);
  struct Case {
    int volume, percent, occlusion, expected;
  } cases[] = {
      {0, 100, 0, 0},         {0, 0, 0, -6000},        {-8000, 50, 0, -8000},    {-3000, 50, 0, -4500},
      {0, 100, -2500, -2500}, {0, 0, -2500, -8500},    {-8000, 50, -3000, -10000}, {-9000, 0, -6000, -10000},
      {-1000, 101, 0, -950},
      // Volumes read from level files are not range-checked; the rule must not overflow.
      {100000000, 100, 0, 100000000}, {-2147483647 - 1, 50, 0, -10000},
  };
  // 101 % is not cut to 100: -1000 moves by -1 % of the -5000 left to the floor and comes out 50
  // louder, at -950. Nor is there an upper limit, as the 100000000 case shows.
  for (const Case& c : cases) {
    SoundSlotTable[0]->occlusion = c.occlusion;
    EXPECT_EQ(AttenuateVolume(c.volume, c.percent, 0), c.expected)
        << c.volume << " at " << c.percent << "% with occlusion " << c.occlusion;
  }
  // No slot: no occlusion is added.
  EXPECT_EQ(AttenuateVolume(-1000, 100, -1), -1000);
}

// PlaySound takes the squared distance as its last argument, so the calls pass 600 * 600 for a
// listener 600 units away. Between the minimum and the maximum the volume falls in a straight line
// from 0 to -4000.
TEST_F(SoundTest, DistanceRuleOfThreeDSlots) {
  TestDir::Write("sounds/tone.wav", MonoTone());
  Vec3 origin(0, 0, 0);
  int i = LoadSound("sounds/tone.wav", 100, 1100, 0, true, &origin, 0, false, false);
  ASSERT_GE(i, 0);
  ASSERT_TRUE(SoundSlotTable[size_t(i)]->is3D);
  EXPECT_EQ(BufferVolume(i), -10000);  // loaded muted

  // Beyond the maximum nothing happens at all.
  PlaySound(i, 0, false, 1200.0f * 1200.0f);
  // A call from out of range returns early: the buffer keeps its muted load level and the slot is
  // not marked as playing.
  EXPECT_EQ(BufferVolume(i), -10000);
  EXPECT_FALSE(SoundSlotTable[size_t(i)]->playing);

  // 500 of the 1000 units between min and max: half of -4000.
  PlaySound(i, 0, false, 600.0f * 600.0f);
  EXPECT_EQ(BufferVolume(i), -2000);
  EXPECT_TRUE(SoundSlotTable[size_t(i)]->playing);

  // The percentage applies after the distance rule.
  GameConfig.soundVolume = 50;
  PlaySound(i, 0, false, 600.0f * 600.0f);
  EXPECT_EQ(BufferVolume(i), -4000);
}

// The rule is (distance - min) / (max - min) * -4000. At 600 with 100 and 1100 that is 500 / 1000
// * -4000 = -2000. The other rows are ranges a damaged level could hold: an infinite quotient has
// to end as INT32_MIN and a NaN as the value at the maximum, since converting either straight to
// int is undefined in C++.
TEST(DistanceAttenuation, DamagedDistancesAttenuateWithoutOverflow) {
  const float nan = std::nanf("");
  const struct {
    float distance, minDistance, maxDistance;
    int want;
  } cases[] = {
      {600, 100, 1100, -2000},             // half-way
      {50, 100, 1100, 0},                  // inside the minimum
      {200, 100, 100, INT32_MIN},  // no range: beyond the maximum at once
      {nan, 100, 1100, ATTENUATION_AT_MAX},
      {200, nan, 1100, ATTENUATION_AT_MAX},
      {3e38f, 0, 1e-30f, INT32_MIN},
      {200, 100, 50, 8000},  // a maximum below the minimum turns the sign
  };
  // In the last row the divisor is negative: 100 / -50 * -4000 = 8000. The result is positive, so
  // a caller cannot assume that it is at most 0.
  for (const auto& c : cases)
    EXPECT_EQ(DistanceAttenuation(c.distance, c.minDistance, c.maxDistance), c.want)
        << c.distance << " " << c.minDistance << " " << c.maxDistance;
}

// PlaySound3D gets the position instead of a squared distance and works out the volume before it
// starts anything. A sound that comes out at -6000 is not started, and its buffer stays at -10000.
TEST_F(SoundTest, PlaySound3DSkipsQuietSoundsAndTracksTheRest) {
  TestDir::Write("sounds/tone.wav", MonoTone());
  Vec3 far(0, 0, 1050), near(0, 0, 300);
  int i = LoadSound("sounds/tone.wav", 100, 1100, 0, true, nullptr, 0, false, false);
  ASSERT_GE(i, 0);
  GameConfig.soundVolume = 0;  // -6000 at any distance: too quiet to start
  PlaySound3D(i, 0, false, &near);
  EXPECT_FALSE(SoundSlotTable[size_t(i)]->playing);
  EXPECT_EQ(BufferVolume(i), -10000);
  GameConfig.soundVolume = 100;
  // 950 of the 1000 units between minimum and maximum give 0.95 * -4000 = -3800, which is still
  // above the -6000 that was refused before. The call also stores the position in the slot and
  // sets `active`, so UpdateSounds goes on tracking it.
  PlaySound3D(i, 0, false, &far);  // -3800
  EXPECT_TRUE(SoundSlotTable[size_t(i)]->playing);
  EXPECT_TRUE(SoundSlotTable[size_t(i)]->active);
  EXPECT_EQ(BufferVolume(i), -3800);
  EXPECT_FLOAT_EQ(SoundSlotTable[size_t(i)]->position.z, 1050.0f);
}

// The last argument of LoadSound allows sharing, the one before it sets `held`. With sharing, a
// slot with the same name and the same kind (3D or plain) is handed out unchanged. Without it, a
// slot marked `free` is taken over, or else a loaded one is duplicated into a new slot.
TEST_F(SoundTest, LoadSoundSharesReusesAndDuplicates) {
  TestDir::Write("sounds/tone.wav", MonoTone());
  TestDir::Write("sounds/stereo.wav", StereoTone());
  EXPECT_EQ(LoadSound("a.w", 0, 100, 0, false, nullptr, 0, false, true), -1);

  int a = LoadSound("sounds/tone.wav", 0, 500, 0, true, nullptr, 0, false, true);
  int b = LoadSound("sounds/tone.wav", 100, 900, -50, true, nullptr, 1, false, true);
  ASSERT_GE(a, 0);
  EXPECT_EQ(a, b);  // shared as it is
  // The second request asked for 900, but a shared slot keeps the settings of whoever loaded it
  // first. A caller that needs its own range or volume must not ask for sharing.
  EXPECT_FLOAT_EQ(SoundSlotTable[size_t(a)]->maxDistance, 500.0f);
  EXPECT_EQ(firstSound3DIndex, a);

  int c = LoadSound("sounds/tone.wav", 0, 700, -100, true, nullptr, 1, false, false);
  ASSERT_GE(c, 0);
  EXPECT_NE(c, a);
  EXPECT_EQ(duplicateSoundCount, 1);
  // A duplicate carries an empty name, so a search by file name finds the slot that read the file
  // and not its copies.
  EXPECT_STREQ(SoundSlotTable[size_t(c)]->fileName, "");
  EXPECT_NE(SoundSlotTable[size_t(c)]->buffer3D, nullptr);
  EXPECT_FLOAT_EQ(SoundSlotTable[size_t(c)]->maxDistance, 700.0f);

  // A plain request does not match the 3D slot: the file is read again.
  int p = LoadSound("sounds/tone.wav", 0, 500, 0, false, nullptr, 0, false, true);
  EXPECT_NE(p, a);
  EXPECT_FALSE(SoundSlotTable[size_t(p)]->is3D);

  // A freed slot is reused with the new arguments and muted.
  SoundSlotTable[size_t(a)]->free = true;
  SoundSlotTable[size_t(a)]->active = true;
  Vec3 at(5, 6, 7);
  size_t before = SoundSlotTable.size();
  int r = LoadSound("sounds/tone.wav", 10, 900, -300, true, &at, 1, true, false);
  EXPECT_EQ(r, a);
  EXPECT_EQ(SoundSlotTable.size(), before);
  const SoundSlot& s = *SoundSlotTable[size_t(r)];
  EXPECT_FALSE(s.free);
  EXPECT_FALSE(s.active);
  EXPECT_TRUE(s.held);
  EXPECT_EQ(s.volume, -300);
  // The squared maximum is kept next to the plain one and must be renewed with it: 900 * 900 =
  // 810000. PlaySound receives squared distances, so no root is needed for the range check.
  EXPECT_FLOAT_EQ(s.maxDistanceSq, 810000.0f);
  EXPECT_FLOAT_EQ(s.position.y, 6.0f);
  EXPECT_EQ(s.loopFlags, 1);

  // A stereo file asked as 3D becomes plain, and a later 3D request does not find it.
  int st = LoadSound("sounds/stereo.wav", 0, 500, 0, true, nullptr, 0, false, true);
  ASSERT_GE(st, 0);
  // DirectSound allows 3D control on mono buffers only. The slot is therefore stored as plain, and
  // as the search compares the kind, the repeated 3D request below ends in another slot.
  EXPECT_FALSE(SoundSlotTable[size_t(st)]->is3D);
  EXPECT_EQ(SoundSlotTable[size_t(st)]->buffer3D, nullptr);
  int st2 = LoadSound("sounds/stereo.wav", 0, 500, 0, true, nullptr, 0, false, true);
  EXPECT_NE(st2, st);
}

// A failed load leaves a record with the name but without a buffer. That record is what stops
// repeated requests from adding rows to the table or to the log.
TEST_F(SoundTest, RefusedFilesGiveMinusOneAndAreLoggedOnce) {
  TestDir::Write("sounds/text.wav", "this is not a wave file at all, just text");
  size_t before = SoundSlotTable.size();
  EXPECT_EQ(LoadSound("sounds/text.wav", 0, 100, 0, false, nullptr, 0, false, false), -1);
  EXPECT_EQ(SoundSlotTable.size(), before + 1);  // the record stays, without a buffer
  EXPECT_EQ(SoundSlotTable.back()->buffer, nullptr);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(LoadSound("sounds/text.wav", 0, 100, 0, false, nullptr, 0, false, false), -1);
  // Six loads of the same bad file have run by now: one new record, one row in the log.
  EXPECT_EQ(SoundSlotTable.size(), before + 1);  // repeated loads do not grow the table
  EXPECT_EQ(LogRows("Error wrong sound format: sounds/text.wav"), 1);

  EXPECT_EQ(LoadSound("sounds/missing.wav", 0, 100, 0, false, nullptr, 0, false, false), -1);
  EXPECT_EQ(LoadSound("sounds/missing.wav", 0, 100, 0, false, nullptr, 0, false, false), -1);
  EXPECT_EQ(LogRows("sounds/missing.wav"), 1);

  // Playing the failed index or the record left behind does nothing.
  PlaySound(-1, 0, true, -1.0f);
  PlaySound(int(before), 0, true, -1.0f);
  StopSound(int(SoundSlotTable.size()));
  PlaySound3D(int(SoundSlotTable.size()), 0, true, nullptr);

  // The name is 7 + 130 + 4 = 141 characters long and no such file exists; the load has to end in
  // -1 like that of a short name.
  std::string longName = "sounds/" + std::string(130, 'x') + ".wav";
  EXPECT_EQ(LoadSound(longName.c_str(), 0, 100, 0, false, nullptr, 0, false, false), -1);
}

// ParseWave returns nullptr when it accepts the file and otherwise the text of the refusal. `file`
// is refilled through the `bytes` lambda for every case, so `w` has to be looked at before the
// next call.
TEST(SoundWave, ReaderWalksChunksAndChecksTheFormat) {
  std::string tone = Sine16(1000, 22050, 100);
  WaveData w;
  // A LIST chunk between fmt and data, and an 18-byte fmt: the samples are found.
  WaveLayout withList;
  withList.fmt18 = true;
  // RIFF chunks start at even offsets, so the odd LIST size of 33 makes finding `fact` and `data`
  // depend on the padding being counted.
  withList.beforeData = Chunk("LIST", std::string(33, 'L')) + Chunk("fact", std::string(4, '\0'));
  std::vector<uint8_t> file;
  auto bytes = [&](const std::string& s) { file.assign(s.begin(), s.end()); };
  bytes(MakeWave(tone, withList));
  ASSERT_EQ(ParseWave(file, w), nullptr);
  EXPECT_EQ(w.size, tone.size());
  EXPECT_EQ(std::memcmp(w.samples, tone.data(), tone.size()), 0);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.rate, 22050u);

  // A data size beyond the file is clamped to what the file holds.
  WaveLayout huge;
  // The header promises nearly 2 GB for 200 bytes of samples. The size that comes out has to be
  // 200, or every reader of the samples would run past the end of the file.
  huge.declaredData = 0x7FFFFFF0;
  bytes(MakeWave(tone, huge));
  ASSERT_EQ(ParseWave(file, w), nullptr);
  EXPECT_EQ(w.size, tone.size());

  struct Refusal {
    const char* what;
    std::string file;
    const char* message;
  };
  WaveLayout floatTag, bits24, threeChannels;
  floatTag.tag = 3;
  floatTag.bits = 32;
  bits24.bits = 24;
  threeChannels.channels = 3;
  // 12 bytes of RIFF header, 8 of chunk header and 16 of format make 36, so the cut falls just
  // before the `data` chunk.
  std::string noData = MakeWave("", WaveLayout()).substr(0, 36);
  Refusal refusals[] = {
      {"not RIFF", "RIFX" + MakeWave(tone).substr(4), "Error wrong sound format"},
      {"too short", "RIF", "Error wrong sound format"},
      {"float samples", MakeWave(tone, floatTag), "Error compressed sound file"},
      {"24-bit samples", MakeWave(tone, bits24), "Error compressed sound file"},
      {"three channels", MakeWave(tone + tone.substr(0, 2), threeChannels), "Error wrong sound format"},
      {"no data chunk", noData, "Error wrong sound format"},
      {"empty data", MakeWave(""), "wrong lenght of sound file"},
  };
  for (const Refusal& r : refusals) {
    bytes(r.file);
    const char* got = ParseWave(file, w);
    ASSERT_NE(got, nullptr) << r.what;
    EXPECT_STREQ(got, r.message) << r.what;
  }
}

// Nothing reports the end of a sound. UpdateSounds finds the buffer stopped while `playing` is
// still set, clears the flag and, because of `holdAfterStop`, sets `held`.
TEST_F(SoundTest, OneShotEndsAndTakesItsHoldFlag) {
  TestDir::Write("sounds/short.wav", MakeWave(Sine16(440, 22050, 400)));  // 18 ms
  int i = LoadSound("sounds/short.wav", 0, -1.0f, 0, false, nullptr, 0, false, false);
  ASSERT_GE(i, 0);
  SoundSlotTable[size_t(i)]->holdAfterStop = true;
  PlaySound(i, 0, true, -1.0f);
  EXPECT_TRUE(SoundSlotTable[size_t(i)]->playing);
  EXPECT_FALSE(SoundSlotTable[size_t(i)]->active);
  // Waits for the buffer for at most 100 * 10 ms = 1 s. The loop must not look at the slot's
  // `playing`, which does not change before UpdateSounds runs.
  for (int k = 0; k < 100 && BufferPlaying(i); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(BufferPlaying(i));
  UpdateSounds();
  EXPECT_FALSE(SoundSlotTable[size_t(i)]->playing);
  EXPECT_TRUE(SoundSlotTable[size_t(i)]->held);
  // -2 differs from the -1 of a sound that was tested and found free of blockers, so a sound that
  // ended can be told from an unblocked one.
  EXPECT_EQ(SoundSlotTable[size_t(i)]->occlusionPreset, -2);
}

// Follows two loops through several updates: one without a maximum distance (-1) and one placed at
// 400 with a range of 100 to 1100. UpdateSounds carries out what the flags ask for; setting
// `active` and `restart` alone plays nothing.
TEST_F(SoundTest, UpdateSoundsStartsRequestsAndKeepsUnlimitedLoopsPlaying) {
  TestDir::Write("sounds/loop.wav", MonoTone());
  TestDir::Write("sounds/near.wav", MonoTone(2205));
  int loop = LoadSound("sounds/loop.wav", 0, -1.0f, -500, false, nullptr, 1, false, false);
  Vec3 spot(0, 0, 400);
  int req = LoadSound("sounds/near.wav", 100, 1100, 0, true, &spot, 1, false, false);
  ASSERT_GE(loop, 0);
  ASSERT_GE(req, 0);
  SoundSlotTable[size_t(loop)]->active = true;
  SoundSlot& r = *SoundSlotTable[size_t(req)];
  r.active = true;
  r.restart = true;
  UpdateSounds();
  EXPECT_TRUE(BufferPlaying(loop));
  EXPECT_EQ(BufferVolume(loop), -500);
  EXPECT_TRUE(BufferPlaying(req));
  // The listener is 400 units away, so 300 / 1000 * -4000 = -1200.
  EXPECT_EQ(BufferVolume(req), -1200);  // 300 of 1000 units: -1200

  // Slowed time plays every tracked slot at "slowmomult" x 10000 Hz.
  uint32_t frequency = 0;
  SlowTimeFlag = 1;
  SlowMoMult = 0.5f;
  UpdateSounds();
  SoundSlotTable[size_t(loop)]->buffer->GetFrequency(&frequency);
  // 0.5 * 10000 = 5000 Hz, whatever rate the file has. When the flag goes off, the next update has
  // to put the file's own rate back, or the sound would stay slow.
  EXPECT_EQ(frequency, 5000u);
  SlowTimeFlag = 0;
  UpdateSounds();
  SoundSlotTable[size_t(loop)]->buffer->GetFrequency(&frequency);
  EXPECT_EQ(frequency, 22050u);  // the file's own rate
  // `SlowMoMult` is global, so the test does not leave its 0.5 behind for the tests after it.
  SlowMoMult = 0.1f;

  // The listener walks away from the placed loop: it halts; the unlimited one plays on.
  SoundListenerState.position = Vec3(0, 0, 5000);
  SoundListenerState.lookAt = Vec3(0, 0, 6000);
  UpdateSounds();
  EXPECT_FALSE(BufferPlaying(req));
  EXPECT_FALSE(r.playing);
  // The distance is now 4600 against a maximum of 1100. Only `playing` is cleared; `active`
  // remains as the request, so the loop is not forgotten while the listener is away.
  EXPECT_TRUE(r.active);
  EXPECT_TRUE(BufferPlaying(loop));

  // A held slot is cut.
  SoundSlotTable[size_t(loop)]->held = true;
  UpdateSounds();
  EXPECT_FALSE(BufferPlaying(loop));
}

// Listener space has x to the right, y up and z ahead, and only the yaw turns it. With the view
// along +x, the point (0, 60, 0) lies at (-100, 10, 0) from the listener at (100, 50, 0). That is
// 100 behind and 10 above, hence (0, 10, -100).
TEST_F(SoundTest, ListenerSpaceFollowsTheCameraYaw) {
  TestDir::Write("sounds/tone.wav", MonoTone());
  SoundListenerState.position = Vec3(100, 50, 0);
  SoundListenerState.lookAt = Vec3(200, 80, 0);  // looking along +x; the pitch is ignored
  // UpdateSound3DPosition works with the matrix built here, so it has to be built after the
  // listener was moved and before the first position is converted.
  BuildListenerMatrix();
  struct Case {
    Vec3 world;
    Vec3 listener;
  } cases[] = {
      {Vec3(300, 50, 0), Vec3(0, 0, 200)},    // ahead
      {Vec3(100, 50, -50), Vec3(50, 0, 0)},   // on the right
      {Vec3(0, 60, 0), Vec3(0, 10, -100)},    // behind, above
  };
  int i = LoadSound("sounds/tone.wav", 0, 1000, 0, true, nullptr, 0, false, false);
  ASSERT_GE(i, 0);
  for (const Case& c : cases) {
    SoundSlotTable[size_t(i)]->position = c.world;
    UpdateSound3DPosition(i);
    D3DVALUE3 p{};
    SoundSlotTable[size_t(i)]->buffer3D->GetPosition(&p);
    EXPECT_NEAR(p.x, c.listener.x, 0.01f);
    EXPECT_NEAR(p.y, c.listener.y, 0.01f);
    EXPECT_NEAR(p.z, c.listener.z, 0.01f);
  }
}

// SaveSoundStates has to run before SetSoundsVolume, since the mute overwrites the levels that
// RestoreSoundStates is to bring back.
TEST_F(SoundTest, SavedStatesComeBackAfterTheMenuMutedEverything) {
  TestDir::Write("sounds/loop.wav", MonoTone(22050));
  int i = LoadSound("sounds/loop.wav", 0, -1.0f, 0, false, nullptr, 1, false, false);
  ASSERT_GE(i, 0);
  IDirectSoundBuffer* b = SoundSlotTable[size_t(i)]->buffer;
  // This goes straight to the buffer while the slot's own volume is 0, so the -700 at the end can
  // only come from the level saved from the buffer.
  b->SetVolume(-700);
  b->Play(0, 0, DSBPLAY_LOOPING);
  // The cursor counts bytes. The tone has 22050 frames of 2 bytes, 44100 in all, so 10000 is about
  // 0.23 s into the loop.
  b->SetCurrentPosition(10000);
  SoundSlotTable[size_t(i)]->active = true;
  SoundSlotTable[size_t(i)]->playing = true;
  SaveSoundStates();
  SetSoundsVolume(-10000);
  EXPECT_EQ(BufferVolume(i), -10000);
  RestoreSoundStates();
  uint32_t status = 0, pos = 0;
  b->GetStatus(&status);
  b->GetCurrentPosition(&pos, nullptr);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  EXPECT_GE(pos, SoundSlotTable[size_t(i)]->keptPosition);
  // Playback goes on between setting the cursor and saving it, so the kept position is 10000 or a
  // little more. The upper limit on `pos` leaves the sound 22050 bytes, half a second, to run on.
  EXPECT_GE(SoundSlotTable[size_t(i)]->keptPosition, 10000u);
  EXPECT_LT(pos, 10000u + 22050u);  // resumed near the kept cursor, not from the start
  EXPECT_EQ(BufferVolume(i), -700);
  EXPECT_TRUE(SoundSlotTable[size_t(i)]->active);
}

// Twelve files fill thirteen entries of MenuSoundList, because entries 2 and 3 use one file in two
// slots. The list holds slot numbers and is valid only as long as the slots are.
TEST_F(SoundTest, MenuSoundsAreCheckedAndForgottenWithTheirSlots) {
  const char* names[] = {"cancel2", "Bott1", "Bott2", "galka_on", "galka_off", "line1", "line2", "click1",
                         "08x_Base_Panel_off", "08x_Map_on", "08x_Map_off", "scream"};
  for (const char* n : names) TestDir::Write(std::string("sounds/menu/") + n + ".wav", MonoTone(22050));
  LoadMenuSounds();
  for (int k = 0; k < 13; ++k) ASSERT_GE(MenuSoundList[k], 0) << k;
  EXPECT_NE(MenuSoundList[2], MenuSoundList[3]);  // a second slot of the same file
  EXPECT_EQ(MenuSoundList[13], -1);

  GameConfig.soundVolume = 50;
  SaveSoundStates();
  // Everything is muted first, so the level read next must have been set by ApplyMenuSoundVolumes.
  SetSoundsVolume(-10000);
  ApplyMenuSoundVolumes();
  // Menu sounds have their own scale: 50 % gives -2500 here, where AttenuateVolume would take a
  // sound of volume 0 to -3000.
  EXPECT_EQ(BufferVolume(MenuSoundList[0]), -2500);

  PlayMenuSound(0);
  EXPECT_TRUE(BufferPlaying(MenuSoundList[0]));
  IDirectSoundBuffer* b = SoundSlotTable[size_t(MenuSoundList[0])]->buffer;
  // Byte 30000 of 44100 is still inside the sound, so a smaller cursor after the second call shows
  // a restart and not a sound that had already ended.
  b->SetCurrentPosition(30000);
  PlayMenuSound(0);  // still playing: starts over
  uint32_t pos = 0;
  b->GetCurrentPosition(&pos, nullptr);
  EXPECT_LT(pos, 30000u);
  // All three numbers lie outside the thirteen entries that LoadMenuSounds filled; the calls must
  // return without playing.
  PlayMenuSound(-1);
  PlayMenuSound(64);
  PlayMenuSound(20);

  FreeSoundSlots();
  // FreeSoundSlots has to clear the list too. Old numbers would point past the emptied table, or
  // at unrelated sounds once new ones are loaded.
  for (int32_t m : MenuSoundList) EXPECT_EQ(m, -1);
  PlayMenuSound(0);  // names no slot now
  ApplyMenuSoundVolumes();
}

// The sound is loaded while sound is on, so the later calls are turned away by the switch and not
// for want of a slot.
TEST_F(SoundTest, SoundOffTurnsEveryOperationAway) {
  TestDir::Write("sounds/tone.wav", MonoTone());
  int i = LoadSound("sounds/tone.wav", 0, 1000, 0, false, nullptr, 0, false, false);
  ASSERT_GE(i, 0);
  GameConfig.soundOn = 0;
  EXPECT_EQ(CheckSoundIndex(5), -1);
  // Sharing is allowed and the file is loaded, so with sound on this call would return `i`.
  EXPECT_EQ(LoadSound("sounds/tone.wav", 0, 1000, 0, false, nullptr, 0, false, true), -1);
  PlaySound(i, 0, true, -1.0f);
  EXPECT_FALSE(SoundSlotTable[size_t(i)]->playing);
  UpdateSounds();
  GameConfig.soundOn = 1;
  // The test has loaded a single slot, yet 5 comes back unchanged: CheckSoundIndex looks at the
  // switch here and not at the table's size. Callers still need their own range check.
  EXPECT_EQ(CheckSoundIndex(5), 5);
}

// SetStepsFolder looks for a `steps` folder in any letter case, with either slash behind it, and
// replaces the rest by the new folder and a `/`. A path without such a folder, or one that ends in
// `steps`, stays as it is.
TEST(SoundNames, StepFoldersAndNumberedVariants) {
  struct Case {
    const char* path;
    const char* folder;
    const char* expected;
  } folders[] = {
      {"sounds/persons/hero/steps/global", "metal", "sounds/persons/hero/steps/metal/"},
      {"sounds/x/steps/global", "wood", "sounds/x/steps/wood/"},
      {"sounds/x/STEPS\\global", "wood", "sounds/x/STEPS\\wood/"},
      {"sounds/x/steps/metal/", "global", "sounds/x/steps/global/"},
      {"sounds/x/walk/global", "wood", "sounds/x/walk/global"},
      {"sounds/steps", "wood", "sounds/steps"},
  };
  for (const Case& c : folders) {
    std::string p = c.path;
    SetStepsFolder(p, c.folder);
    EXPECT_EQ(p, c.expected) << c.path;
  }
  std::string p = "sounds/persons/hero/steps/global";
  // Here the `steps` folder itself goes as well, so the new name lands in the person's own folder.
  ReplaceStepsPart(p, "death1.wav");
  EXPECT_EQ(p, "sounds/persons/hero/death1.wav");
  p = "sounds/none/global";
  ReplaceStepsPart(p, "death1.wav");
  EXPECT_EQ(p, "sounds/none/global");

  EXPECT_EQ(NumberedSoundVariants("amb/wind05.wav"),
            (std::vector<std::string>{"amb/wind05.wav", "amb/wind06.wav", "amb/wind07.wav", "amb/wind08.wav"}));
  // The two characters before the dot are the number, and four names are counted up from it: 98,
  // 99, 100, 101. The number may grow to three digits, while numbers below ten keep their leading
  // zero.
  EXPECT_EQ(NumberedSoundVariants("amb/x98.wav")[3], "amb/x101.wav");
  EXPECT_TRUE(NumberedSoundVariants("a.wav").empty());  // one character before the '.'
  EXPECT_TRUE(NumberedSoundVariants(".wav").empty());
  EXPECT_TRUE(NumberedSoundVariants("amb/wind").empty());
}

// The base sound becomes a loop that is active from the start. The variants come from the numbered
// names 05 to 08, of which the test writes three.
TEST_F(SoundTest, LevelAmbienceLoadsItsLoopAndVariants) {
  TestDir::Write("amb/base.wav", MonoTone());
  for (int n = 5; n <= 7; ++n) TestDir::Write("amb/wind0" + std::to_string(n) + ".wav", MonoTone());
  std::snprintf(LevelAmbience.ambientName, sizeof LevelAmbience.ambientName, "amb/base.wav");
  std::snprintf(LevelAmbience.variantName, sizeof LevelAmbience.variantName, "amb/wind05.wav");
  LevelAmbience.ambientVolume = -300;
  LevelAmbience.variantVolume = -600;
  LoadLevelAmbientSounds();
  ASSERT_GE(LevelAmbientSlot, 0);
  const SoundSlot& a = *SoundSlotTable[size_t(LevelAmbientSlot)];
  EXPECT_TRUE(a.useEffectsVolume);
  EXPECT_TRUE(a.active);
  EXPECT_EQ(a.loopFlags, 1);
  EXPECT_GE(LevelVariantSlots[0], 0);
  EXPECT_GE(LevelVariantSlots[2], 0);
  EXPECT_EQ(LevelVariantSlots[3], -1);  // wind08.wav does not exist
  EXPECT_EQ(LevelFirstVariantSlot, LevelVariantSlots[0]);
  EXPECT_EQ(SoundSlotTable[size_t(LevelVariantSlots[1])]->volume, -600);

  // The ambience follows the effects volume.
  GameConfig.effectsVolume = 0;
  GameConfig.soundVolume = 100;
  UpdateSounds();
  EXPECT_EQ(BufferVolume(LevelAmbientSlot), -6000);
  // The names are global and would be loaded again by a later test, so they are emptied.
  LevelAmbience = LevelAmbienceInfo();
}

// Each loaded material fills its row of step slots from the folder of its name, or from `global`
// if there is no such folder. Entries 0 to 3 are the step variants and entry 7 is the jump.
TEST_F(SoundTest, HeroSoundsFallBackToTheGlobalStepsAndCountTheirCries) {
  for (int v = 1; v <= 4; ++v) {
    TestDir::Write("sounds/persons/hero/steps/global/step_0" + std::to_string(v) + ".wav", MonoTone(2205));
    TestDir::Write("sounds/persons/hero/steps/wood/step_0" + std::to_string(v) + ".wav", MonoTone(2205));
  }
  TestDir::Write("sounds/persons/hero/steps/global/jump.wav", MonoTone(2205));
  TestDir::Write("sounds/persons/hero/hscream1.wav", MonoTone(2205));
  TestDir::Write("sounds/persons/hero/hscream2.wav", MonoTone(2205));
  TestDir::Write("sounds/persons/hero/hscream4.wav", MonoTone(2205));
  ScopedMaterials materials;
  materials.Load(0, "metal", 0);  // no folder of its own
  materials.Load(1, "wood", 1);
  materials.Load(2, "", 2);
  auto record = std::make_unique<Person>();
  Person& p = *record;
  for (auto& row : p.stepSounds)
    for (int32_t& e : row) e = 0x5A5A5A5A;
  HeroSoundLists& person = p.heroSounds;
  for (int k = 0; k < 4; ++k) person.fall[k] = person.death[k] = -1;
  person.fall[0] = 3;
  person.death[0] = 1;
  person.death[1] = 2;
  for (int k = 0; k < 4; ++k) person.scream[k] = person.rand2[k] = person.rand3[k] = -1;
  LoadHeroSounds(p, "", true);

  int global1 = p.stepSounds[0][0];
  ASSERT_GE(global1, 0);
  EXPECT_EQ(std::string(SoundSlotTable[size_t(global1)]->fileName),
            "sounds/persons/hero/steps/global/step_01.wav");
  EXPECT_GE(p.stepSounds[0][7], 0);  // jump.wav of the global folder
  EXPECT_EQ(std::string(SoundSlotTable[size_t(p.stepSounds[1][3])]->fileName),
            "sounds/persons/hero/steps/wood/step_04.wav");
  // The fallback works by folder and not by file: `wood` exists, so its missing jump stays -1
  // although `global` has one.
  EXPECT_EQ(p.stepSounds[1][7], -1);  // wood has no jump.wav
  EXPECT_TRUE(SoundSlotTable[size_t(p.stepSounds[1][0])]->held);
  EXPECT_EQ(p.stepSounds[2][0], 0x5A5A5A5A);  // loaded but nameless: untouched
  EXPECT_EQ(p.stepSounds[5][0], -1);          // not loaded: emptied
  // Files 1, 2 and 4 exist. The count stops at 2 and hscream4.wav is not taken, so entries below
  // the count are valid without gaps.
  EXPECT_EQ(person.hscreamCount, 2);               // the list ends at the first gap
  EXPECT_EQ(person.hscream[2], -1);
  EXPECT_EQ(person.hscream[3], -1);
  // The lists set before the call are counted, not loaded: one `fall` entry and two `death`
  // entries differ from -1.
  EXPECT_EQ(person.fallCount, 1);
  EXPECT_EQ(person.deathCount, 2);
  EXPECT_EQ(person.screamCount, 0);
}

TEST_F(SoundTest, HeroStepRowsHoldOnlyTheSlotsTheyLoaded) {
  // A zeroed person record: the unused entries 4..6 of a step row hold 0, the
  // index of the level's ambient loop, which must keep playing.
  TestDir::Write("sounds/amb.wav", MonoTone());
  for (int v = 1; v <= 4; ++v)
    TestDir::Write("sounds/persons/hero/steps/global/step_0" + std::to_string(v) + ".wav", MonoTone(2205));
  // Loading the loop first gives it index 0, the same number that the unfilled entries of a zeroed
  // row hold.
  int ambient = LoadSound("sounds/amb.wav", 0, -1.0f, 0, false, nullptr, 1, false, false);
  ASSERT_EQ(ambient, 0);
  ScopedMaterials materials;
  materials.Load(0, "global", 0);
  auto record = std::make_unique<Person>();
  Person& person = *record;
  HeroSoundLists& hero = person.heroSounds;
  for (int k = 0; k < 4; ++k) hero.fall[k] = hero.scream[k] = hero.rand2[k] = -1;
  for (int k = 0; k < 4; ++k) hero.rand3[k] = hero.death[k] = -1;
  LoadHeroSounds(person, "", true);
  ASSERT_GT(person.stepSounds[0][0], 0);
  EXPECT_TRUE(SoundSlotTable[size_t(person.stepSounds[0][0])]->held);
  // If every entry of the row were marked as held, the zeros would hit this slot, and UpdateSounds
  // cuts held sounds.
  EXPECT_FALSE(SoundSlotTable[size_t(ambient)]->held);
}

// Sharing is off, so each of the 1200 calls needs a buffer of its own. Buffers therefore cannot
// each claim a mixer source when they are loaded.
TEST_F(SoundTest, ALevelsWorthOfSlotsAllGetBuffers) {
  TestDir::Write("sounds/step.wav", MonoTone(441));
  TestDir::Write("sounds/amb.wav", StereoTone());
  int first = LoadSound("sounds/step.wav", 0, 1000, 0, true, nullptr, 0, false, false);
  ASSERT_GE(first, 0);
  // Far more buffers than the mixer's default source count.
  for (int k = 0; k < 1200; ++k) {
    int i = LoadSound(k % 4 ? "sounds/step.wav" : "sounds/amb.wav", 0, 1000, 0, k % 4 != 0, nullptr, 0, false,
                      false);
    ASSERT_GE(i, 0) << k;
    ASSERT_NE(SoundSlotTable[size_t(i)]->buffer, nullptr) << k;
  }
  int last = int(SoundSlotTable.size()) - 1;
  PlaySound(last, 0, true, -1.0f);
  EXPECT_TRUE(BufferPlaying(last));
}

// PlayHeroStepSound only fills in a request: `active`, `restart` and the position. UpdateSounds
// has to run before a step is heard.
TEST_F(SoundTest, HeroStepsComeAtMostEveryFewTenthsAndRequestTheirSlot) {
  TestDir::Write("steps/a.wav", MonoTone(441));
  TestDir::Write("steps/b.wav", MonoTone(441));
  auto record = std::make_unique<Person>();
  Person& person = *record;
  for (auto& row : person.stepSounds)
    for (int32_t& e : row) e = -1;
  person.lastStepVariant = 0;
  // Material 3 plays step row 9; row 9 has a slot per variant, row 7 (water) the jump.
  for (int v = 0; v < 4; ++v) person.stepSounds[9][v] = LoadSound("steps/a.wav", 150, 2500, 0, true, nullptr, 0, true, true);
  person.stepSounds[7][7] = LoadSound("steps/b.wav", 150, 2500, 0, true, nullptr, 0, true, true);
  ASSERT_GE(person.stepSounds[9][0], 0);
  ScopedMaterials materials;
  materials.Load(3, "x", 9);
  HeroStepInputs hero;
  hero.person = &person;
  hero.position = Vec3(10, 0, 20);
  hero.groundMaterial = 3;
  HeroLastStepTime = 0.0f;
  SoundFrame.gameTime = 1.0f;
  PlayHeroStepSound(0, hero);
  SoundSlot& s = *SoundSlotTable[size_t(person.stepSounds[9][0])];
  EXPECT_TRUE(s.active);
  EXPECT_TRUE(s.restart);
  EXPECT_FALSE(s.held);
  // `held` is lifted for this step and `holdAfterStop` set, so the slot goes back to being held
  // when the step has ended.
  EXPECT_TRUE(s.holdAfterStop);
  EXPECT_FLOAT_EQ(s.position.z, 20.0f);
  EXPECT_EQ(person.lastStepSurface, 9);
  uint8_t first = person.lastStepVariant;
  EXPECT_NE(first, 0);  // never the variant of the step before
  EXPECT_LT(first, 4);

  // 1.3 - 1.0 = 0.3 is under the pause of 0.4, and neither the variant nor the time may change. If
  // the refused call stored its time, frequent calls would put the next step off for ever. At 1.5
  // the gap is 0.5 and a step comes.
  SoundFrame.gameTime = 1.3f;  // within 0.4: no step
  PlayHeroStepSound(0, hero);
  EXPECT_EQ(person.lastStepVariant, first);
  EXPECT_FLOAT_EQ(HeroLastStepTime, 1.0f);
  SoundFrame.gameTime = 1.5f;
  PlayHeroStepSound(0, hero);
  EXPECT_NE(person.lastStepVariant, first);
  EXPECT_FLOAT_EQ(HeroLastStepTime, 1.5f);

  // A jump in water needs no pause and plays entry 7 of the water row.
  hero.inWater = true;
  // The time is still 1.5, that of the last step, so a pause applied to jumps would refuse this
  // one.
  PlayHeroStepSound(2, hero);
  EXPECT_EQ(person.lastStepVariant, 7);
  EXPECT_EQ(person.lastStepSurface, 7);
  EXPECT_TRUE(SoundSlotTable[size_t(person.stepSounds[7][7])]->active);

  // Nothing under the hero: nothing plays.
  hero.inWater = false;
  // Material 200 was not loaded. With the time at 5.0 the pause is long over, so the missing
  // ground is the reason that the variant stays at 7.
  hero.groundMaterial = 200;
  SoundFrame.gameTime = 5.0f;
  PlayHeroStepSound(0, hero);
  EXPECT_EQ(person.lastStepVariant, 7);
}

// A call goes through a range of animation frames and keeps one sound, the last event found, so
// earlier events in the range are dropped. In the codes used here, 1 is a footstep, 6 is
// `animationSounds[0]`, 12 is `animationSounds[6]`, 25 is `furtherSounds[0]`, and 0 and 99 give
// nothing.
TEST_F(SoundTest, AnimationEventsAndVoicesBecomeOneSoundRequest) {
  for (const char* n : {"p/a0.wav", "p/a6.wav", "p/f0.wav", "p/step.wav", "p/v0.wav", "p/v1.wav", "p/v2.wav"})
    TestDir::Write(n, MonoTone(2205));
  // Sharing is off, so the step variants and voices get separate slots and the test can tell which
  // one was requested.
  auto load = [](const char* n) { return LoadSound(n, 100, 2500, 0, true, nullptr, 0, true, false); };
  auto record = std::make_unique<Person>();
  Person& p = *record;
  for (int32_t& a : p.animationSounds) a = -1;
  for (int32_t& a : p.furtherSounds) a = -1;
  int32_t* anim = p.animationSounds;
  int32_t* further = p.furtherSounds;
  further[0] = load("p/f0.wav");
  anim[0] = load("p/a0.wav");
  anim[6] = load("p/a6.wav");
  Person& steps = p;
  for (auto& row : p.stepSounds)
    for (int32_t& e : row) e = -1;
  steps.lastStepVariant = 3;
  for (int v = 0; v < 4; ++v) steps.stepSounds[4][v] = load("p/step.wav");
  int32_t* voices = p.voices[0];
  for (int v = 0; v < 3; ++v) voices[v] = load(("p/v" + std::to_string(v) + ".wav").c_str());
  p.voiceCounts[0] = 3;
  p.lastVoice = 0;
  p.currentVoiceSlot = -1;
  int32_t& lastVoice = p.lastVoice;
  int32_t& lastSlot = p.currentVoiceSlot;
  AnimationSet animation;
  animation.frameCount = 6;
  animation.eventCodes = {0, 6, 1, 25, 99, 0};
  p.walkingA = 1;
  // Material 4 under every foot.
  ScopedService ground(g_App.level.groundMaterialAt, [](const D3DXVECTOR3&) { return 4; });
  p.position = Vec3(0, 100, 50);
  auto requested = [](int i) { return SoundSlotTable[size_t(i)]->active && SoundSlotTable[size_t(i)]->playing; };

  // Frames 0..2: the footstep is the last event and plays at the feet.
  PlayPersonAnimSounds(p, animation, 0, 3, 0, false);
  ASSERT_NE(steps.lastStepVariant, 3);
  int step = steps.stepSounds[4][steps.lastStepVariant];
  EXPECT_EQ(lastSlot, step);
  EXPECT_TRUE(requested(step));
  // Frame 1 carries code 6, but the footstep in frame 2 comes later and replaces it.
  EXPECT_FALSE(requested(anim[0]));
  EXPECT_FLOAT_EQ(SoundSlotTable[size_t(step)]->position.z, 50.0f);

  // Up to frame 4: the further sound wins; it takes the last sound's occlusion along.
  SoundSlotTable[size_t(step)]->occlusionPreset = 6;
  SoundSlotTable[size_t(step)]->targetOcclusion = -6000;
  PlayPersonAnimSounds(p, animation, 0, 6, 0, false);
  EXPECT_TRUE(requested(further[0]));
  EXPECT_EQ(SoundSlotTable[size_t(further[0])]->occlusionPreset, 6);
  EXPECT_EQ(SoundSlotTable[size_t(further[0])]->targetOcclusion, -6000);
  EXPECT_EQ(lastSlot, further[0]);

  // Voice mode 2 with a silent first frame plays event 12.
  PlayPersonAnimSounds(p, animation, 0, 1, 2, false);
  EXPECT_TRUE(requested(anim[6]));

  // A voice: another line than the last, which is cut; it sounds from ahead of the person.
  p.velocity = Vec3(0, 0, 10);
  PlayPersonAnimSounds(p, animation, 4, 5, 1, false);
  EXPECT_NE(lastVoice, 0);
  EXPECT_TRUE(SoundSlotTable[size_t(voices[0])]->held);
  EXPECT_TRUE(requested(voices[lastVoice]));
  // The source is placed at position plus velocity: 50 + 10 = 60.
  EXPECT_FLOAT_EQ(SoundSlotTable[size_t(voices[lastVoice])]->position.z, 60.0f);

  // Voice mode 10 and a silenced person play nothing.
  StopSound(anim[0]);
  animation.frameCount = 2;
  // Both frames name `animationSounds[0]`, so the silence below comes from the voice mode and then
  // from the `silent` flag, not from a lack of events.
  animation.eventCodes = {6, 6};
  PlayPersonAnimSounds(p, animation, 0, 1, 10, false);
  EXPECT_FALSE(requested(anim[0]));
  p.silent = true;
  PlayPersonAnimSounds(p, animation, 0, 1, 0, false);
  EXPECT_FALSE(requested(anim[0]));
}

// The statistics' count of hardware 3D voices in use: a 3D sound in hardware
// takes a voice while it plays (the listener's own voice is not counted); 2D
// sounds, software 3D sounds and a game without sound take none.
TEST_F(SoundTest, HardwareVoicesInUseAreThePlaying3DSoundsInHardware) {
  // The count is read through a service of `g_App`, so the services have to be wired before the
  // first `inUse` call.
  WireSoundServices();
  const auto inUse = [] { return CallService(g_App.sound.hardware3DVoicesInUse); };
  TestDir::Write("sounds/tone.wav", MonoTone(22050 * 5));  // 5 s: still playing while looked at
  TestDir::Write("sounds/hum.wav", MonoTone(22050 * 5 + 2));
  const Vec3 near(0, 0, 100);
  const int a = LoadSound("sounds/tone.wav", 100, 5000, 0, true, nullptr, 0, false, false);
  const int b = LoadSound("sounds/hum.wav", 100, 5000, 0, true, nullptr, 0, false, false);
  // This uses the same file as `a` but as a plain sound, so the count has to go by the kind of
  // buffer and not by the file.
  const int flat = LoadSound("sounds/tone.wav", 0, -1.0f, 0, false, nullptr, 0, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(flat, 0);
  ASSERT_TRUE(SoundSlotTable[size_t(a)]->is3D);
  EXPECT_EQ(inUse(), 0) << "loaded, nothing plays";
  PlaySound3D(a, 0, true, &near);
  ASSERT_TRUE(BufferPlaying(a));
  EXPECT_EQ(inUse(), 1);
  PlaySound3D(b, 0, true, &near);
  PlaySound(flat, 0, true, -1.0f);
  ASSERT_TRUE(BufferPlaying(flat));
  EXPECT_EQ(inUse(), 2) << "the 2D sound takes no 3D voice";
  StopSound(a);
  EXPECT_EQ(inUse(), 1);
  StopSound(b);
  EXPECT_EQ(inUse(), 0);

  // Software 3D sounds.
  FreeSoundSlots();
  ReleaseSound();
  GameConfig.hardwareSound = 0;
  InitSound();
  const int soft = LoadSound("sounds/tone.wav", 100, 5000, 0, true, nullptr, 0, false, false);
  ASSERT_GE(soft, 0);
  PlaySound3D(soft, 0, true, &near);
  ASSERT_TRUE(BufferPlaying(soft));
  EXPECT_EQ(inUse(), 0);
  // No sound.
  GameConfig.soundOn = 0;
  EXPECT_EQ(inUse(), 0);
}
