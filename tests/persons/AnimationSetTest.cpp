// ".anm" files and the shared animation sets persons play.
#include <cstring>
#include <filesystem>

#include "Platform/LittleEndian.h"
#include "persons/AnimationFile.h"
#include "tests/persons/MeshTestUtil.h"
#include "tests/persons/PersonTestUtil.h"

namespace {

// A two-track set with keys, motions in all three ranges, frame arrays and texts.
AnimationSet SmallSet() {
  // Only the source fields are filled in. trackCount, textFlags and each track's present are left
  // unset, so a test that checks them after a read sees values the writer or reader worked out.
  AnimationSet s;
  s.frameCount = 3;
  // Two rotation keys and three position keys: the unequal counts make the two key arrays differ
  // in length in the file, and the highest valid indices are 1 and 2.
  s.rotationKeys = {D3DXQUATERNION(0, 0, 0, 1), D3DXQUATERNION(0, 1, 0, 0)};
  s.positionKeys = {D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6), D3DXVECTOR3(7, 8, 9)};
  for (const char* bone : {"Bip01", "Bip01 Head"}) {
    AnimTrack t;
    t.boneName = bone;
    // The first position index is 2 and the first rotation index is 1, so swapped arrays would
    // show at once. The -1 must survive reading although it names no key; an index of 3 or more
    // would be refused.
    t.positionKeyIndex = {2, 1, 0};
    t.rotationKeyIndex = {1, -1, 0};
    t.referenceA = D3DXVECTOR3(1, 0, 0);
    t.flag = 5;
    t.vector112 = D3DXVECTOR3(0, 0, 112);
    t.vector124 = D3DXVECTOR3(0, 0, 124);
    s.tracks.push_back(t);
  }
  s.motions[0].present = 1;
  s.motions[0].lastFrame = 2;
  // The file stores motions in three separate blocks: 0 to 255, 256 to 511 and 512 to 2047.
  // Motions 0, 300 and 2047 put one marked record in each, so a block read from the wrong place
  // loses its mark.
  s.motions[300].rate = 0.5f;
  s.motions[2047].nextOffset = 13;
  s.eventCodes = {0, 7, 1};
  s.frameIntsB = {1, 2, 3};
  s.frameIntsE = {-1, -2, -3};
  s.texts = {"", "hello", ""};
  return s;
}

TEST(AnimationFileTest, WrittenSetsReadBackFieldForFieldInTheFileOrder) {
  const auto bytes = WriteAnimationFile(SmallSet());
  // Position-key indices come before rotation-key indices in a track.
  const size_t track0 = 16 + 2 * 16 + 3 * 12 + 4 + 256 * 44 + 128;
  // track0 is 11480: a 16-byte head, 32 bytes of rotation keys, 36 of position keys, the 4-byte
  // motion record size, 256 motions of 44 bytes and the track's 128-byte name. Three position
  // indices take 12 bytes, so the rotation indices start at track0 + 12.
  EXPECT_EQ(int32_t(le::load_u32(bytes.data() + track0)), 2);
  EXPECT_EQ(int32_t(le::load_u32(bytes.data() + track0 + 12)), 1);

  AnimationSet back;
  std::string error;
  ASSERT_TRUE(ReadAnimationFile(bytes.data(), bytes.size(), back, error)) << error;
  EXPECT_EQ(back.trackCount, 2u);
  // Fatal on purpose, because the checks below index tracks[0] and tracks[1].
  ASSERT_EQ(back.tracks.size(), 2u);
  EXPECT_EQ(back.tracks[1].boneName, "Bip01 Head");
  EXPECT_EQ(back.tracks[0].positionKeyIndex, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(back.tracks[0].rotationKeyIndex, (std::vector<int32_t>{1, -1, 0}));
  EXPECT_FLOAT_EQ(back.tracks[0].vector112.z, 112.0f);
  EXPECT_FLOAT_EQ(back.tracks[0].vector124.z, 124.0f);
  EXPECT_EQ(back.tracks[0].flag, 5);
  EXPECT_EQ(back.tracks[0].present, 1);
  EXPECT_EQ(back.motions[0].present, 1);
  EXPECT_FLOAT_EQ(back.motions[300].rate, 0.5f);
  EXPECT_EQ(back.motions[2047].nextOffset, 13);
  EXPECT_EQ(back.eventCodes, (std::vector<uint8_t>{0, 7, 1}));
  EXPECT_EQ(back.frameIntsE, (std::vector<int32_t>{-1, -2, -3}));
  // The flag of frame 1 comes back as 1 because that frame holds "hello".
  EXPECT_EQ(back.textFlags, (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(back.texts[1], "hello");
  EXPECT_FLOAT_EQ(back.positionKeys[2].y, 8.0f);
  // Writing the set again must give the same bytes, which also covers the fields not compared one
  // by one above.
  EXPECT_EQ(WriteAnimationFile(back), bytes);
}

TEST(AnimationFileTest, OversizedMotionRecordsAreCutAndDamagedFilesRefused) {
  const auto good = WriteAnimationFile(SmallSet());
  const size_t sizeAt = 16 + 2 * 16 + 3 * 12;
  // Motion records of 60 bytes: 44 are read, 16 skipped.
  {
    // Rebuilds the good file with wider motion records. `at` walks the 44-byte source while the
    // writer runs ahead by 16 bytes a record, so every part between the motion blocks must be
    // copied and stepped over in file order.
    le::Writer w;
    w.raw(good.data(), sizeAt);
    w.u32(60);
    size_t at = sizeAt + 4;
    auto copyMotions = [&](size_t count) {
      for (size_t i = 0; i < count; ++i, at += 44) {
        w.raw(good.data() + at, 44);
        w.zeros(16);
      }
    };
    copyMotions(256);
    // Each of the two tracks takes 213 bytes, 24 of them its two arrays of three 4-byte indices.
    // Each of the three frames takes 11 more, which makes 459 bytes in all.
    const size_t tracksAndFrames = 2 * (128 + 24 + 60 + 1) + 3 * 11;
    w.raw(good.data() + at, tracksAndFrames);
    at += tracksAndFrames;
    copyMotions(256);
    w.raw(good.data() + at, 256);
    at += 256;
    copyMotions(1536);
    w.raw(good.data() + at, good.size() - at);
    AnimationSet s;
    std::string error;
    ASSERT_TRUE(ReadAnimationFile(w.data().data(), w.size(), s, error)) << error;
    // Motions 300 and 2047 lie in the second and third blocks, so they come out right only if the
    // 16 extra bytes were skipped after every record before them. The text near the end checks the
    // same for the whole file.
    EXPECT_FLOAT_EQ(s.motions[300].rate, 0.5f);
    EXPECT_EQ(s.motions[2047].nextOffset, 13);
    EXPECT_EQ(s.texts[1], "hello");
  }
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;  // stored over the word at `at`; 0 with cut > 0 cuts the file instead
    size_t cut;
  };
  const size_t track0 = sizeAt + 4 + 256 * 44 + 128;
  // With three position keys the valid indices end at 2, so 3 is the smallest bad one. The cut at
  // track0 + 10 falls inside the first track's 12 bytes of position indices.
  const Damage cases[] = {
      {"huge track count", 0, 0x10000000, 0},
      {"huge frame count", 4, 0x01000000, 0},
      {"huge key count", 8, 0x40000000, 0},
      {"key index past the keys", track0, 3, 0},
      {"cut inside the tracks", 0, 0, track0 + 10},
      {"cut inside the texts", 0, 0, good.size() - 2},
  };
  for (const Damage& d : cases) {
    // Each case damages a fresh copy, so that one fault cannot hide behind the one before it.
    std::vector<uint8_t> bad = good;
    if (d.cut)
      bad.resize(d.cut);
    else
      le::store_u32(bad.data() + d.at, d.value);
    AnimationSet s;
    std::string error;
    EXPECT_FALSE(ReadAnimationFile(bad.data(), bad.size(), s, error)) << d.what;
    EXPECT_FALSE(error.empty()) << d.what;
  }
}

TEST(AnimationFileTest, SetNumbersNameFilesBesideTheModelsAnimationFile) {
  EXPECT_EQ(AnimationSetFileName("", 3), "models/animation/base/03.anm");
  EXPECT_EQ(AnimationSetFileName("models/anim/soldier/00.anm", 12), "models/anim/soldier/12.anm");
  // The separator style of the given path is kept, and the number is padded to two digits: 1
  // becomes "01".
  EXPECT_EQ(AnimationSetFileName("models\\anim\\00.anm", 1), "models\\anim\\01.anm");
}

TEST_F(PersonTest, SharedSetsLoadOnceAndMissingSetsFollowTheMeshsOwnTracks) {
  meshwriter::Mesh strip = SkinnedStrip();
  strip.animationFileName = "models/anim/strip/00.anm";
  WriteMesh("models/strip.msh", strip);
  AnimationSet set = SmallSet();
  std::swap(set.tracks[0].boneName, set.tracks[1].boneName);  // "Bip01 Head" is track 0
  TestDir::Write("models/anim/strip/03.anm", [&] {
    const auto b = WriteAnimationFile(set);
    return std::string(b.begin(), b.end());
  }());
  const int32_t model = LoadMeshSlot("models/strip.msh", 0, 0);
  ASSERT_GE(model, 0);
  AllocPerson(0);
  g_Persons.count = 1;
  Person& p = *GetPerson(0);
  // The bone maps checked below belong to this person, so the strip has to be its detail level 0
  // before the set is loaded.
  p.lodCount = 1;
  p.lodModels[0] = model;

  const int32_t index = LoadPersonAnimations(model, 3, 0, 0);
  ASSERT_EQ(index, 0);
  EXPECT_EQ(GetAnimationSet(index)->name, "models/anim/strip/03.anm");
  const Model& m = *GetModel(model);
  for (size_t b = 0; b < m.bones.size(); ++b)
    EXPECT_EQ(GetAnimationSet(index)->tracks[size_t(p.boneTrackMaps[0][b])].boneName, m.bones[b].name);
  EXPECT_EQ(p.lodBoneMaps[0][0], 0);

  // The second request reads nothing.
  std::filesystem::remove("models/anim/strip/03.anm");
  // With the file deleted, a second read would fail, so getting the same index shows that the set
  // came from the table.
  EXPECT_EQ(LoadPersonAnimations(model, 3, 0, 0), index);
  EXPECT_EQ(g_AnimationSets.sets.size(), 1u);

  // A missing set: -1, and each bone plays the mesh's own track of its bone.
  for (auto& map : p.boneTrackMaps) map[0] = map[1] = 77;
  EXPECT_EQ(LoadPersonAnimations(model, 4, 0, 0), -1);
  // Set 3 had already left 0 and 1 in this map, so the 77s written beforehand are what prove that
  // the fallback really fills it.
  EXPECT_EQ(p.boneTrackMaps[0][0], 0);
  EXPECT_EQ(p.boneTrackMaps[0][1], 1);

  // A full set table refuses new sets; the loaded ones are still found.
  while (g_AnimationSets.sets.size() < ANIMATION_SET_TABLE_SIZE)
    g_AnimationSets.sets.push_back(std::make_unique<AnimationSet>());
  // Set 5 is a valid file on disk, so the -1 below can only come from the full table and not from
  // a missing file.
  const auto bytes = WriteAnimationFile(SmallSet());
  TestDir::Write("models/anim/strip/05.anm", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(LoadPersonAnimations(model, 5, 0, 0), -1);
  EXPECT_EQ(g_AnimationSets.sets.size(), ANIMATION_SET_TABLE_SIZE);
  EXPECT_EQ(LoadPersonAnimations(model, 3, 0, 0), index);
}

}  // namespace
