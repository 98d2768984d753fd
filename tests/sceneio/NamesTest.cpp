// Member names, the name tables, the string pool and the stream file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SceneIO/ScnNames.h"
#include "SceneIO/ScnRecordStream.h"
#include "SceneIO/ScnStreamFile.h"
#include "SceneIO/ScnStringPool.h"

using namespace SCN;

// A leading "m" is dropped only when an upper-case letter follows, so "massLocalPose" and a lone
// "m" stay whole. The letter after it is lowered ("mId" gives "id"), except where another capital
// follows, as in "mSDK", which gives "SDK".
TEST(MemberName, Rule) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"mId", "id"},
      {"mUserProperties", "userProperties"},
      {"mSDK", "SDK"},
      {"mX", "x"},
      {"massLocalPose", "massLocalPose"},
      {"flags", "flags"},
      {"m", "m"},
      {"NX_BF_KINEMATIC", "NX_BF_KINEMATIC"},
  };
  for (const Case& c : cases) EXPECT_STREQ(memberName(c.in), c.out) << c.in;
  EXPECT_EQ(memberName(nullptr), nullptr);
  // Dropping the prefix of these 101 characters would leave 100; the result is cut to 63.
  std::string longName = "m" + std::string(100, 'A');
  EXPECT_EQ(std::strlen(memberName(longName.c_str())), 63u);
  // The ring keeps 32 names alive at once.
  const char* first = memberName("mFirst");
  // These 31 calls and the one for "mFirst" fill the 32 places, so the first result has not been
  // overwritten yet.
  for (int i = 0; i < 31; ++i) memberName("mOther");
  EXPECT_STREQ(first, "first");
}

TEST(Names, EnumerationsParseIgnoringCaseAndKeepTheValueOtherwise) {
  uint32_t v = 9;
  EXPECT_TRUE(kNxCombineMode.parse("nx_cm_max", v));
  EXPECT_EQ(v, 3u);
  // An unknown or null text returns false and must leave v alone; it still holds the 3 parsed
  // before.
  EXPECT_FALSE(kNxCombineMode.parse("NX_CM_LOUDEST", v));
  EXPECT_FALSE(kNxCombineMode.parse(nullptr, v));
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(kNxFilterOp.nameOf(7), nullptr);
  EXPECT_STREQ(kNxFilterOp.nameOf(6), "NX_FILTEROP_SWAP_AND");
  // A count of 98 makes 97 the last valid index, the one asked for below.
  EXPECT_EQ(kNxParameter.count, 98);
  EXPECT_STREQ(kNxParameter.nameOf(15), "NX_DUMMY15");
  EXPECT_STREQ(kNxParameter.nameOf(69), "NX_COLL_VETO_JOINTED");
  EXPECT_STREQ(kNxParameter.nameOf(97), "NX_PARAMS_NUM_VALUES");
  EXPECT_TRUE(kNxParameter.parse("NX_DUMMY15", v));
  EXPECT_EQ(v, 15u);
}

TEST(Names, FlagBitsAndSchemaNames) {
  EXPECT_STREQ(flagNameOf(SC_NxBodyFlag, 0x800), "NX_BF_ENERGY_SLEEP_TEST");
  EXPECT_EQ(flagNameOf(SC_NxBodyFlag, 0x1000), nullptr);
  EXPECT_EQ(flagNameOf(SC_NxBodyFlag, 3), nullptr);  // not a single bit
  EXPECT_STREQ(flagNameOf(SC_NxShapeFlag, 0x100000), "NX_SF_SOFTBODY_TWOWAY");
  EXPECT_STREQ(flagNameOf(SC_NxContactPairFlag, 0x10000), "NX_NOTIFY_CONTACT_MODIFICATION");
  EXPECT_TRUE(isDummyFlagName(flagNameOf(SC_NxMaterialFlag, 2)));
  EXPECT_EQ(flagNameOf(SC_NxActorDesc, 1), nullptr);  // not a flag set

  EXPECT_STREQ(schemaNameOf(0), "SC_SCNSTREAM2");
  EXPECT_STREQ(schemaNameOf(99), "SC_ScnPhysicsCollection");
  EXPECT_STREQ(schemaNameOf(101), "SC_LAST");
  EXPECT_EQ(schemaNameOf(102), nullptr);
  EXPECT_EQ(schemaNameOf(-1), nullptr);
  EXPECT_STREQ(schemaElementNameOf(41), "NxActorDesc");
  EXPECT_STREQ(schemaElementNameOf(87), "NxSpringAndDamperEffectorDesc");
}

TEST(StringPool, EqualTextsShareOnePointer) {
  const char* a = internString("abc");
  std::string copy = "abc";
  // The copy lies at another address, so an equal result shows that texts are compared and not
  // pointers.
  EXPECT_EQ(internString(copy.c_str()), a);
  EXPECT_NE(internString("abd"), a);
  EXPECT_EQ(internString(""), nullptr);
  EXPECT_EQ(internString(nullptr), nullptr);
  EXPECT_NE(internString("ABC"), a);  // case matters
}

TEST(StreamFile, OwnedImageGrowsAndKeepsEveryByte) {
  StreamFile* f = StreamFile::open(nullptr, "WMEM", nullptr, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->capacity(), 1000000u);
  // Despite its name the buffer holds ones. It fills the image to 1000 bytes below its capacity,
  // so the next write has to grow it.
  std::vector<unsigned char> zeros(999000, 1);
  ASSERT_EQ(f->write(zeros.data(), 1, zeros.size()), zeros.size());
  std::vector<unsigned char> big(2500000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
  // Size and count are swapped against the write before: one item of 2500000 bytes, so the result
  // is 1 and not a byte count.
  ASSERT_EQ(f->write(big.data(), big.size(), 1), 1u);
  // The two writes need 999000 + 2500000 = 3499000 bytes; the grown capacity lies 2000000 above
  // that.
  EXPECT_EQ(f->capacity(), 5499000u);
  EXPECT_EQ(f->tell(), 3499000);
  EXPECT_EQ(std::memcmp(f->image() + 999000, big.data(), big.size()), 0);
  // The last byte of the first write must survive the move to the larger image.
  EXPECT_EQ(f->image()[998999], 1);
  EXPECT_EQ(f->write(big.data(), 1, 0), 0u);
  StreamFile::close(f);
}

TEST(StreamFile, ImagesReadWholeItemsAndRefuseWritesPastTheirEnd) {
  unsigned char image[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  StreamFile* f = StreamFile::open(nullptr, "rb", image, sizeof image);
  ASSERT_NE(f, nullptr);
  uint32_t items[4];
  // Ten bytes hold two whole 4-byte items. The two bytes left over are not consumed, so the
  // position is 8 and not 10.
  EXPECT_EQ(f->read(items, 4, 4), 2u);
  EXPECT_EQ(f->tell(), 8);
  f->seek(0, SEEK_END);
  EXPECT_EQ(f->tell(), 10);
  f->seek(11, SEEK_SET);  // past the end: ignored
  EXPECT_EQ(f->tell(), 10);
  f->seek(2, SEEK_SET);
  EXPECT_EQ(f->write("abcdefghij", 4, 2), 2u);  // bytes 2..9
  EXPECT_EQ(f->write("x", 1, 1), 0u);           // a supplied image never grows
  // Eight bytes from position 2 end exactly at byte 9, which gets the eighth letter.
  EXPECT_EQ(image[9], 'h');
  StreamFile::close(f);
  EXPECT_EQ(StreamFile::open("no/such/folder/file", "rb", nullptr, 0), nullptr);
}
