// Person voices and weapon sounds, played through OpenAL Soft's null output.
#include <set>

#include "Render/TextTables.h"
#include "Sound/SoundRandom.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "persons/NakModel.h"
#include "persons/PersonSounds.h"
#include "tests/persons/MeshTestUtil.h"
#include "tests/persons/PersonTestUtil.h"
#include "tests/HeadlessSound.h"
#include "tests/ScopedServices.h"

namespace {

// Adds the null sound output and one person in slot 0 to the person fixture. Most tests fill that
// person's sound path by hand and call the loaders directly, without a person file.
class PersonSoundTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    StartHeadlessSound();
    AllocPerson(0);
    // The count is set by hand because slot 0 was filled without CreatePerson.
    g_Persons.count = 1;
  }
  // Undoes SetUp from the top down: first the persons, which hold sound handles, then the slots
  // with their buffers, then the sound device, and the base fixture last.
  void TearDown() override {
    FreePersons();
    FreeSoundSlots();
    ReleaseSound();
    CloseMusicDevice();
    GameConfig.soundOn = 0;
    PersonTest::TearDown();
  }
  static Person& P() { return *GetPerson(0); }
  // The handle is a plain index into the slot table. It must not be -1, the value for "no sound",
  // because the cast would turn that into a huge index.
  static bool BufferPlaying(int handle) {
    uint32_t status = 0;
    SoundSlotTable[size_t(handle)]->buffer->GetStatus(&status);
    return (status & DSBSTATUS_PLAYING) != 0;
  }
  // Writes variants 0..count-1 of a category into the person's folder.
  static void WriteVariants(const char* pattern, int count, int frames = 2205) {
    // The pattern is a printf format that receives n, so "attack_%2.2d.wav" gives attack_00.wav,
    // attack_01.wav and so on. The default of 2205 frames lasts a tenth of a second, as 44100
    // frames last two.
    for (int n = 0; n < count; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, pattern, n);
      TestDir::Write(std::string("sounds/persons/t/") + name, demoperson::Tone(frames, 300 + 50 * n));
    }
  }
};

TEST_F(PersonSoundTest, SetsLoadFromTheFolderOfTheSoundPath) {
  WriteVariants("attack_%2.2d.wav", 3);
  WriteVariants("pain_%2.2d.wav", 1);
  TestDir::Write("sounds/persons/t/death_01.wav", demoperson::Tone());  // no death_00: none load
  // Written with backslashes on purpose: the slot name checked below has forward slashes. Only the
  // folder part counts, and voice.txt itself need not exist.
  std::strcpy(P().soundPath, "sounds\\persons\\t\\voice.txt");
  P().soundRange = 30;
  LoadPersonSoundSets(0);
  EXPECT_EQ(P().soundSets[PSND_ATTACK].count, 3);
  EXPECT_EQ(P().soundSets[PSND_PAIN].count, 1);
  EXPECT_EQ(P().soundSets[PSND_DEATH].count, 0);
  // A set starts with a preset in playedLast even when it found no files. It is 255 for this
  // category and 0 for attacks, and the next test shows what the difference does.
  EXPECT_EQ(P().soundSets[PSND_SPOT_PLAYER].playedLast, 255);
  EXPECT_EQ(P().soundSets[PSND_ATTACK].playedLast, 0);
  const SoundSlot& s = *SoundSlotTable[size_t(P().soundSets[PSND_ATTACK].variants[2])];
  EXPECT_STREQ(s.fileName, "sounds/persons/t/attack_02.wav");
  EXPECT_FLOAT_EQ(s.minDistance, 1000.0f);
  EXPECT_FLOAT_EQ(s.maxDistance, 3000.0f);

  // A path without "." names no folder.
  std::strcpy(P().soundPath, "sounds/persons/t/");
  // Loading again replaces the old result, so the count falls from 3 to 0.
  LoadPersonSoundSets(0);
  EXPECT_EQ(P().soundSets[PSND_ATTACK].count, 0);
}

TEST_F(PersonSoundTest, VariantsNeverRepeatAndAFreshSetAvoidsItsPreset) {
  WriteVariants("attack_%2.2d.wav", 3);
  WriteVariants("spot_player_%2.2d.wav", 3);
  WriteVariants("jump_%2.2d.wav", 2);
  std::strcpy(P().soundPath, "sounds/persons/t/voice.wav");
  std::set<int> spotFirst;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SoundSrand(seed);
    // Reloading puts playedLast back to its preset, so each of the 40 seeds tests a first play.
    // With the attack preset 0, only variants 1 and 2 can come first.
    LoadPersonSoundSets(0);
    PlayPersonSound(PSND_ATTACK, 0, 0, 0);
    EXPECT_NE(P().soundSets[PSND_ATTACK].playedLast, 0) << seed;  // the preset is never first
    PlayPersonSound(PSND_SPOT_PLAYER, 0, 0, 0);
    spotFirst.insert(P().soundSets[PSND_SPOT_PLAYER].playedLast);
  }
  // The container is a set, so 1 means that at least one seed began with variant 0.
  EXPECT_EQ(spotFirst.count(0), 1u);  // a preset of 255 lets any variant come first
  // Two variants alternate strictly.
  int last = P().soundSets[PSND_JUMP].playedLast;
  for (int k = 0; k < 12; ++k) {
    PlayPersonSound(PSND_JUMP, 0, 0, 0);
    EXPECT_NE(P().soundSets[PSND_JUMP].playedLast, last);
    last = P().soundSets[PSND_JUMP].playedLast;
    // lastPersonSound holds the sound handle, while playedLast holds the variant's number within
    // its set.
    EXPECT_EQ(P().lastPersonSound, P().soundSets[PSND_JUMP].variants[last]);
  }
  // The dead are silent.
  P().dead = 1;
  // An unchanged handle is the proof of silence, since each played jump above changed it.
  const int before = P().lastPersonSound;
  PlayPersonSound(PSND_JUMP, 0, 0, 0);
  EXPECT_EQ(P().lastPersonSound, before);
}

TEST_F(PersonSoundTest, KeepPlayingLeavesAShoutThatStillPlays) {
  WriteVariants("attack_%2.2d.wav", 2, 44100);  // two seconds each
  std::strcpy(P().soundPath, "sounds/persons/t/voice.wav");
  LoadPersonSoundSets(0);
  // The last argument marks the shout as talk, which sets talking and talkingSound. The one before
  // it is keep-playing, used in the second call.
  PlayPersonSound(PSND_ATTACK, 0, 0, 1);
  const int32_t shout = P().soundSets[PSND_ATTACK].playing;
  ASSERT_GE(shout, 0);
  ASSERT_TRUE(BufferPlaying(shout));
  EXPECT_EQ(P().talking, 1);
  EXPECT_EQ(P().talkingSound, shout);
  PlayPersonSound(PSND_ATTACK, 0, 1, 0);
  EXPECT_EQ(P().soundSets[PSND_ATTACK].playing, shout);
  EXPECT_TRUE(BufferPlaying(shout));
  // Without keep-playing the other variant takes over.
  PlayPersonSound(PSND_ATTACK, 0, 0, 0);
  // The set has two variants and the last one is never repeated, so the new handle must differ.
  EXPECT_NE(P().soundSets[PSND_ATTACK].playing, shout);
}

TEST_F(PersonSoundTest, WeaponSoundListsStopAtTheirFirstGap) {
  // fire_02 is left out on purpose: loading stops there, so fire_03 is not taken although it
  // exists.
  for (const char* n : {"fire_00", "fire_01", "fire_03", "afire_00", "reld2_00", "fire_loop_00"})
    TestDir::Write(std::string("sounds/persons/weapon/0012/") + n + ".wav", demoperson::Tone());
  // The weapon number becomes a folder name of four digits, 12 giving 0012.
  LoadWeaponSounds(0, 12);
  const WeaponSounds& w = P().weaponSounds;
  EXPECT_EQ(w.fireCount, 2);
  EXPECT_EQ(w.fire[2], -1);
  EXPECT_EQ(w.fire[3], -1);
  EXPECT_EQ(w.afireCount, 1);
  EXPECT_GE(w.single[WSND_RELD2], 0);
  EXPECT_GE(w.single[WSND_FIRE_LOOP], 0);
  EXPECT_EQ(w.single[WSND_STOP1], -1);
  const SoundSlot& s = *SoundSlotTable[size_t(w.single[WSND_RELD2])];
  EXPECT_STREQ(s.fileName, "sounds/persons/weapon/0012/reld2_00.wav");
  EXPECT_FLOAT_EQ(s.minDistance, 2500.0f);
  EXPECT_FLOAT_EQ(s.maxDistance, 7000.0f);
}

TEST_F(PersonSoundTest, ImpactSoundsPlayOnTheFirstFreeCopyOfTheModelsSet) {
  for (const char* n : {"03/sound_00", "03/sound_01", "03/sound1_00"})
    TestDir::Write(std::string("sounds/predmet/material_udar/") + n + ".wav", demoperson::Tone(44100));
  // Two copies: the first two entries of the material table are used in the level.
  ClearMaterialUsedFlags();
  // The flags must be set before LoadImpactSounds, which makes as many copies of each sound as
  // there are marked materials. They are cleared afterwards so that other tests do not inherit
  // them.
  MarkMaterialUsed(0);
  MarkMaterialUsed(1);
  LoadImpactSounds();
  ClearMaterialUsedFlags();
  WriteMesh("models/crate.msh", meshwriter::Cube());
  const int32_t model = LoadMeshSlot("models/crate.msh", 0, 0);
  ASSERT_GE(model, 0);
  // Selects the files named sound1_ instead of sound_. That set has a single variant, so the file
  // name checked below does not depend on chance.
  GetModel(model)->impactSoundSet = 1;
  const D3DXVECTOR3 at(0, 0, 0);
  const int32_t a = PlayNakModelImpactSound(at, 3, model);
  ASSERT_GE(a, 0);
  EXPECT_STREQ(SoundSlotTable[size_t(a)]->fileName, "sounds/predmet/material_udar/03/sound1_00.wav");
  EXPECT_TRUE(BufferPlaying(a));
  const int32_t b = PlayNakModelImpactSound(at, 3, model);  // the first copy still sounds
  ASSERT_GE(b, 0);
  EXPECT_NE(b, a);
  EXPECT_EQ(PlayNakModelImpactSound(at, 3, model), -1);  // every copy busy
  EXPECT_EQ(PlayNakModelImpactSound(at, 4, model), -1);  // nothing for material 4
  GetModel(model)->impactSoundSet = 0;
  const int32_t plain = PlayNakModelImpactSound(at, 3, model);
  ASSERT_GE(plain, 0);
  // Set 0 has two variants and either may be drawn, so only the common part of the name is
  // checked. Its copies are free even though those of set 1 still sound.
  EXPECT_NE(std::string(SoundSlotTable[size_t(plain)]->fileName).find("/03/sound_0"), std::string::npos);
}

// The last letter of "door" gives way to a digit: doo0 is the start sound, doo1 the moving sound
// and doo2 the stop sound. Only the moving sound loops.
TEST_F(PersonSoundTest, PlacedModelSoundsReplaceTheLastLetterOfTheStem) {
  for (const char* n : {"sounds/lift/doo0.wav", "sounds/lift/doo1.wav", "sounds/lift/doo2.wav"})
    TestDir::Write(n, demoperson::Tone());
  NakModel m = NewNakModel();
  std::strcpy(m.soundName, "sounds/lift/door.wav");
  g_NakModels.models = {m};
  LoadNakModelSounds(0);
  // Read from the list and not from m, which was copied into it and does not see the loaded
  // handles.
  const NakModel& n = g_NakModels.models[0];
  ASSERT_GE(n.soundStart, 0);
  ASSERT_GE(n.soundMove, 0);
  ASSERT_GE(n.soundStop, 0);
  EXPECT_STREQ(SoundSlotTable[size_t(n.soundStart)]->fileName, "sounds/lift/doo0.wav");
  EXPECT_STREQ(SoundSlotTable[size_t(n.soundStop)]->fileName, "sounds/lift/doo2.wav");
  EXPECT_EQ(SoundSlotTable[size_t(n.soundMove)]->loopFlags, 1);
  EXPECT_EQ(SoundSlotTable[size_t(n.soundStart)]->loopFlags, 0);
  EXPECT_FLOAT_EQ(SoundSlotTable[size_t(n.soundStop)]->maxDistance, 2000.0f);
  // The list is global and TearDown does not empty it.
  g_NakModels.models.clear();
}

TEST_F(PersonSoundTest, TheDemoPersonComesWithItsVoice) {
  // The committed demo files, as the game reads them.
  for (const auto& f : demoperson::Files())
    TestDir::Write(f.first, TestDir::Read(std::string(KAVEL_DEMO_DATA) + "/" + f.first));
  // Removes the person that SetUp put in slot 0, so the demo person is created into an empty list.
  FreePersons();
  const int32_t i = CreatePerson(demoperson::PERSON_FILE, D3DXVECTOR3(0, 0, 0), 0, 1, 0);
  ASSERT_GE(i, 0);
  const Person& p = *GetPerson(i);
  // Every situation has the four variants a set takes.
  for (int set = 0; set < PERSON_SOUND_SET_COUNT; ++set) EXPECT_EQ(p.soundSets[set].count, 4) << set;
  EXPECT_EQ(p.lodCount, 2u);
  EXPECT_EQ(p.usesSharedAnimSet, 1);
  PlayPersonSound(PSND_ATTACK, i, 0, 0);
  EXPECT_TRUE(BufferPlaying(p.soundSets[PSND_ATTACK].playing));
}

}  // namespace
