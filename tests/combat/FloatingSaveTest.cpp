// The floating persons' records in a saved game: a loaded game's floaters go
// on exactly as the saved game's would, and damaged files change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "tests/combat/FloatingSaveFixture.h"

namespace {

using namespace floatsave;

class FloatingSaveTest : public ::testing::Test {
 protected:
  void TearDown() override { Unload(); }
  static bool Load(const std::string& bytes) {
    std::istringstream in(bytes);
    return LoadFloatingPersons(in);
  }
};

TEST_F(FloatingSaveTest, ALoadedFloaterGoesOnWhereTheSavedOneWould) {
  LoadLevel();
  Frames(37);
  const std::string saved = Saved();
  Frames(25);
  const D3DXVECTOR3 a = GetPerson(kFloaterA)->position, b = GetPerson(kFloaterB)->position;
  const D3DXVECTOR3 spin = FloatingRecords[1].spin;

  // Loading the level again puts the floaters at their level places with a
  // fresh wave; the saved records take them up where they were.
  LoadLevel();
  ASSERT_TRUE(Load(saved));
  Frames(25);
  EXPECT_EQ(GetPerson(kFloaterA)->position, a);
  EXPECT_EQ(GetPerson(kFloaterB)->position, b);
  EXPECT_EQ(FloatingRecords[1].spin, spin);
  EXPECT_EQ(FloatingRecordOf[size_t(kWalker)], -1);
}

// A floater's model tumbles with its spin: each frame's spin is its root
// turn (the person's root matrix, which its bones are posed under); the
// walker keeps its own.
TEST_F(FloatingSaveTest, AFloatersSpinTurnsItsModel) {
  floatsave::LoadLevel();
  floatsave::Frames(3);
  const FloatingRecord& r = FloatingRecords[size_t(FloatingRecordOf[size_t(floatsave::kFloaterA)])];
  ASSERT_GT(D3DXVec3Length(&r.spin), 1.0f);
  D3DXMATRIX expected, identity;
  D3DXMatrixRotationYawPitchRoll(&expected, r.spin.y, r.spin.x, r.spin.z);
  D3DXMatrixIdentity(&identity);
  const Person& floater = *GetPerson(floatsave::kFloaterA);
  const Person& walker = *GetPerson(floatsave::kWalker);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR((&floater.personMatrix._11)[i], (&expected._11)[i], 1e-5f) << i;
    EXPECT_EQ((&walker.personMatrix._11)[i], (&identity._11)[i]) << i;
  }
  floatsave::Unload();
}

TEST_F(FloatingSaveTest, ARecordOfAPersonThatIsNoFloaterIsDropped) {
  LoadLevel();
  Frames(5);
  const std::string saved = Saved();
  GetPerson(kFloaterB)->group = 2;  // the level changed since the save
  ASSERT_TRUE(Load(saved));
  ASSERT_EQ(FloatingRecords.size(), 1u);
  EXPECT_EQ(FloatingRecords[0].person, kFloaterA);
  EXPECT_EQ(FloatingRecordOf[size_t(kFloaterB)], -1);
  const D3DXVECTOR3 before = GetPerson(kFloaterB)->position;
  Frames(3);
  EXPECT_EQ(GetPerson(kFloaterB)->position, before);
}

TEST_F(FloatingSaveTest, DamagedFilesAreRefusedAndChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case spoils the records before they are saved, or the saved bytes.
  const struct {
    const char* what;
    std::function<void(std::vector<FloatingRecord>&)> records;
    std::function<void(std::string&)> bytes;
  } cases[] = {
      {"cut short", nullptr, [](std::string& s) { s.resize(s.size() - 7); }},
      {"empty", nullptr, [](std::string& s) { s.clear(); }},
      {"not an archive", nullptr, [](std::string& s) { s.assign(s.size(), '\x7f'); }},
      {"more records than person slots",
       [](std::vector<FloatingRecord>& r) { r.resize(size_t(PERSON_TABLE_SIZE) + 1, r[0]); }, nullptr},
      {"a person outside the table", [](std::vector<FloatingRecord>& r) { r[1].person = PERSON_TABLE_SIZE; }, nullptr},
      {"a negative person", [](std::vector<FloatingRecord>& r) { r[0].person = -4; }, nullptr},
      {"a person twice", [](std::vector<FloatingRecord>& r) { r[1].person = r[0].person; }, nullptr},
      {"a home that is no number", [nan](std::vector<FloatingRecord>& r) { r[0].home.y = nan; }, nullptr},
      {"an endless phase rate",
       [](std::vector<FloatingRecord>& r) { r[1].phaseRate.x = std::numeric_limits<float>::infinity(); }, nullptr},
      {"an in-use byte of 7", [](std::vector<FloatingRecord>& r) { r[0].inUse = 7; }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoadLevel();
    Frames(9);
    std::string bytes = Saved();
    if (c.records) {
      const std::vector<FloatingRecord> good = FloatingRecords;
      c.records(FloatingRecords);
      bytes = Saved();
      FloatingRecords = good;
    }
    if (c.bytes) c.bytes(bytes);
    const std::vector<FloatingRecord> running = FloatingRecords;
    const D3DXVECTOR3 before = GetPerson(kFloaterA)->position;
    EXPECT_FALSE(Load(bytes));
    ASSERT_EQ(FloatingRecords.size(), running.size());
    for (size_t i = 0; i < running.size(); ++i) {
      EXPECT_EQ(FloatingRecords[i].person, running[i].person);
      EXPECT_EQ(FloatingRecords[i].phase, running[i].phase);
    }
    EXPECT_EQ(FloatingRecordOf[size_t(kFloaterA)], 0);
    Frames(1);
    EXPECT_LT(std::fabs(GetPerson(kFloaterA)->position.y - before.y), 10.0f);
  }
}

}  // namespace
