// The shared map and camera file records: what is written reads back field
// for field, the named fields sit at their offsets, and damaged files are
// refused with a reason.
#include <gtest/gtest.h>

#include <functional>

#include "Platform/LittleEndian.h"
#include "load3d/LevelFile.h"
#include "tests/level/MapFixture.h"

namespace {

// Writing the read map again and comparing the bytes catches a field that is lost or altered on
// the way. The single values are checked as well, because a reader and a writer with the same
// mistake would still agree on the bytes.
TEST(LevelFile, MapRoundTripKeepsEveryByte) {
  for (uint32_t version : {MAP_VERSION_RGB8, MAP_VERSION_HDR, MAP_VERSION_AO}) {
    SCOPED_TRACE(version);
    MapFile src = fixture::FloorAndWall(version);
    std::vector<uint8_t> bytes = WriteMapFile(src);
    MapFile back;
    std::string err;
    ASSERT_TRUE(ReadMapFile(bytes.data(), bytes.size(), back, &err)) << err;
    EXPECT_EQ(WriteMapFile(back), bytes);

    EXPECT_EQ(back.version, version);
    EXPECT_EQ(back.kind, src.kind);
    ASSERT_EQ(back.objects.size(), 2u);
    const MapFileFace& q = back.objects[0].faces[0];
    // The extra bit 0x10 has to survive next to the quad flag.
    EXPECT_EQ(q.flags, FACE_FILE_QUAD | 0x10u);
    ASSERT_EQ(q.layers.size(), 1u);
    EXPECT_EQ(q.layers[0].key, 3);
    EXPECT_FLOAT_EQ(q.layers[0].uv[3][1], 0.6f);
    // Without stored corner normals the face normal stands for all four.
    EXPECT_FLOAT_EQ(q.vertexNormals[2].y, 2.0f);
    EXPECT_FLOAT_EQ(back.objects[1].faces[0].vertexNormals[3].x, 0.6f);
    EXPECT_FLOAT_EQ(back.objects[0].coords[1].u, 1.0f);
    ASSERT_EQ(back.lightmaps.size(), 1u);
    // The picture has 16 texels, and the bytes for each depend on the map version, which is one
    // reason to run all three versions.
    EXPECT_EQ(back.lightmaps[0].texels.size(), 16 * LightmapTexelBytes(version));
    EXPECT_EQ(back.materials[0].name(), "floor.tga");
    // Read by its raw offset, to show that bytes of a record are carried along even when no named
    // field is used for them.
    EXPECT_EQ(back.materials[0].u8(300), 0xAB);
    EXPECT_EQ(back.lights[1].nearDistance(), 50.0f);
    EXPECT_EQ(back.ambient, 0x40102030u);
    EXPECT_EQ(back.reflectionName, "sky_reflect");
    EXPECT_EQ(back.portals[0].u8(88), 7);
    ASSERT_EQ(back.levelObjects.size(), 1u);
    EXPECT_EQ(back.levelObjects[0].record.modelName(), "models/none.msh");
    EXPECT_EQ(back.levelObjects[0].record.vertexCount(), 3);
    EXPECT_EQ(back.levelObjects[0].colours[2], 0xFF708090u);
    EXPECT_EQ(back.levelObjects[0].lightSlots.at(0).at(1), 2u);
  }
}

// The file offsets of the named fields, checked against the written bytes.
TEST(LevelFile, NamedFieldsSitAtTheirOffsets) {
  MapMaterial m;
  m.setName("stone.tga");
  m.setTerrainMaterial(9);
  m.setScaleB(50.0f);
  m.setGrassType(9, 4);
  EXPECT_EQ(m.bytes[0], 's');
  EXPECT_EQ(m.bytes[292], 9);
  // Compares the bit pattern of the float, so both the offset and the little-endian byte order are
  // checked.
  EXPECT_EQ(le::load_u32(&m.bytes[772]), 0x42480000u);  // 50.0f
  EXPECT_EQ(m.bytes[817], 4);
  // A long name is cut below the one-sided byte.
  m.setU8(MapMaterial::kCollideOneSided, 1);
  m.setName(std::string(400, 'x'));
  EXPECT_EQ(m.name().size(), 243u);
  EXPECT_EQ(m.collideOneSided(), 1);

  LevelLight l;
  // Three different values, so two fields with exchanged offsets would be noticed.
  l.setIntensity(2.0f);
  l.setBaseIntensity(1.0f);
  l.setRangeB(3.0f);
  EXPECT_EQ(le::load_u32(&l.bytes[72]), 0x40000000u);
  EXPECT_EQ(le::load_u32(&l.bytes[272]), 0x3F800000u);
  EXPECT_EQ(le::load_u32(&l.bytes[292]), 0x40400000u);

  LevelObjectRecord o;
  o.setVertexCount(77);
  o.setModelIndex(-1);
  EXPECT_EQ(le::load_u32(&o.bytes[688]), 77u);
  EXPECT_EQ(le::load_u32(&o.bytes[616]), 0xFFFFFFFFu);

  // The flame source at the offsets the compiled map stores.
  FlameSourceRecord f;
  f.setKind(200);
  f.setSize(2.0f);
  f.setColour(0x05808080u);
  f.setSound(5);
  f.setOn(1);
  f.setBaseSize(3.0f);
  EXPECT_EQ(f.bytes[12], 200);
  EXPECT_EQ(le::load_u32(&f.bytes[528]), 0x40000000u);
  EXPECT_EQ(le::load_u32(&f.bytes[548]), 0x05808080u);
  EXPECT_EQ(le::load_u32(&f.bytes[556]), 5u);
  EXPECT_EQ(f.bytes[560], 1);
  EXPECT_EQ(le::load_u32(&f.bytes[564]), 0x40400000u);
}

// Short records (older compilers) are zero-filled to the full record.
TEST(LevelFile, ShortRecordsAreZeroFilled) {
  MapFile src = fixture::FloorAndWall();
  // The writer stores only this many bytes of each record. At 300 the material loses scaleB at
  // offset 772, and at 100 a light loses its base intensity at 272 but keeps its position at 40.
  src.materialRecordSize = 300;
  src.lightRecordSize = 100;
  std::vector<uint8_t> bytes = WriteMapFile(src);
  MapFile back;
  ASSERT_TRUE(ReadMapFile(bytes.data(), bytes.size(), back));
  EXPECT_EQ(back.materials[0].name(), "floor.tga");
  EXPECT_EQ(back.materials[0].scaleB(), 0.0f);  // beyond the stored 300 bytes
  EXPECT_EQ(back.lights[1].position().x, 50.0f);  // offset 40 within 100: kept
  EXPECT_EQ(back.lights[1].nearDistance(), 50.0f);
  EXPECT_EQ(back.lights[0].baseIntensity(), 0.0f);  // offset 272: not stored
}

// Each case makes one change to a sound map and expects the reader to refuse it. The error text
// must contain the given reason, so a refusal for some other cause does not count.
TEST(LevelFile, DamagedMapsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(MapFile&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"nine layers", [](MapFile& m) { m.objects[0].faces[0].layers.resize(9); }, "layers"},
      {"vertex outside", [](MapFile& m) { m.objects[0].faces[1].firstVertex = 5; }, "vertex index"},
      {"material record too big", [](MapFile& m) { m.materialRecordSize = 841; }, "record size"},
      {"light record too big", [](MapFile& m) { m.lightRecordSize = 501; }, "record size"},
      {"portal record too big", [](MapFile& m) { m.portalRecordSize = 93; }, "record size"},
      {"1025 flame sources", [](MapFile& m) { m.flames.resize(1025); }, "count"},
      {"257 light objects", [](MapFile& m) { m.lightObjects.resize(257); }, "count"},
      {"level object record too big", [](MapFile& m) { m.levelObjectRecordSize = 1221; }, "record size"},
      {"nine light slots", [](MapFile& m) { m.levelObjects[0].lightSlots.resize(9, {0, 0, 0}); }, "light slot"},
      // Records of size 0 cannot outnumber the bytes left.
      {"100000 portals of size 0", [](MapFile& m) { m.portalRecordSize = 0; m.portals.resize(100000); }, "too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh map for each case, so the damage of one does not carry over into the next.
    MapFile m = fixture::FloorAndWall();
    c.damage(m);
    // The writer passes the damaged values through unchecked, which leaves it to the reader to
    // find them.
    std::vector<uint8_t> bytes = WriteMapFile(m);
    MapFile back;
    std::string err;
    EXPECT_FALSE(ReadMapFile(bytes.data(), bytes.size(), back, &err));
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
}

TEST(LevelFile, EveryTruncationIsRefused) {
  std::vector<uint8_t> bytes = WriteMapFile(fixture::FloorAndWall());
  MapFile back;
  // Tries each shorter length from 0 up to one byte less than the whole. The assertion stops at
  // the first length that is accepted and prints it.
  for (size_t n = 0; n < bytes.size(); ++n)
    ASSERT_FALSE(ReadMapFile(bytes.data(), n, back)) << n << " of " << bytes.size();
}

TEST(LevelFile, CameraFileRoundTripAndName) {
  CameraFile src = fixture::TwoKeyCamera();
  std::vector<uint8_t> bytes = WriteCameraFile(src);
  // A four-byte key count followed by 40 bytes for each of the two keys, 84 in all.
  EXPECT_EQ(bytes.size(), 4u + 2 * 40);
  CameraFile back;
  ASSERT_TRUE(ReadCameraFile(bytes.data(), bytes.size(), back));
  EXPECT_EQ(WriteCameraFile(back), bytes);
  EXPECT_FLOAT_EQ(back.rotations[1].x, -0.5f);
  EXPECT_FLOAT_EQ(back.second[1].z, 1.0f);
  EXPECT_FALSE(ReadCameraFile(bytes.data(), bytes.size() - 1, back));
  // A count of 0x0FFFFFFF, stored low byte first, with no keys behind it. At 40 bytes a key that
  // would be over 10 billion bytes, more than 32 bits can hold, so a size check that wrapped
  // around could be fooled.
  uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x0F};
  EXPECT_FALSE(ReadCameraFile(huge, 4, back));

  // The number is padded to two digits, so 3 becomes 03.
  EXPECT_EQ(CameraFileName("levels/demo/demo.map", 3), "levels/demo/demo_03.cam");
  // The file name is cut at its first dot, which drops ".day" too, while the dot of the leading
  // "./" is left alone.
  EXPECT_EQ(CameraFileName("./levels/demo.day.map", 12), "./levels/demo_12.cam");
}

}  // namespace
