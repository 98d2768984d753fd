// Group relations, the random whole number and the small person utilities.
#include <cmath>
#include <vector>

#include "Platform/MsRand.h"
#include "tests/persons/PersonTestUtil.h"
#include "tests/ScopedServices.h"

namespace {

// Six persons with numbers 0 to 5 and an all-zero relation table. The table is global and the
// tests write to it, so it is cleared before each one.
class GroupTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    for (auto& row : GroupRelationTable)
      for (int32_t& v : row) v = 0;
    for (int i = 0; i < 6; ++i) AllocPerson(i);
    g_Persons.count = 6;
  }
  static Person& P(int i) { return *GetPerson(i); }
};

TEST_F(GroupTest, TheGroupFileFillsRowsFromItsLinesAndKeepsWhatItDoesNotName) {
  // Both values sit where the file gives no number: column 5 lies past the end of row 3's line,
  // and row 2's line holds only its label. A loader that cleared the rows first would lose them.
  GroupRelationTable[3][5] = 4;
  GroupRelationTable[2][0] = 9;
  std::string text = "0 1\n1 0 1\n2\n3 0 0 -2\n";
  // The lines run on to label 69, past row 63, the last row checked below.
  for (int line = 4; line < 70; ++line) text += std::to_string(line) + " -1 -1\n";
  TestDir::Write(GROUP_FILE, text);
  LoadGroups();
  EXPECT_EQ(GroupRelationTable[3][0], 0);
  EXPECT_EQ(GroupRelationTable[3][1], 0);
  EXPECT_EQ(GroupRelationTable[3][2], -2);
  EXPECT_EQ(GroupRelationTable[3][5], 4);   // past the line's numbers: unchanged
  EXPECT_EQ(GroupRelationTable[2][0], 9);   // a line with only its label
  EXPECT_EQ(GroupRelationTable[0][0], 1);
  EXPECT_EQ(GroupRelationTable[63][1], -1);
  EXPECT_EQ(GroupRelationTable[63][2], 0);

  // Columns 45 and beyond are never read; a missing file changes nothing.
  TestDir::Write(GROUP_FILE, [] {
    std::string row = "0";
    // Fifty numbers for one row: columns 0 to 44 take the 7, and column 45 keeps the zero from
    // SetUp.
    for (int c = 0; c < 50; ++c) row += " 7";
    return row + "\n";
  }());
  LoadGroups();
  EXPECT_EQ(GroupRelationTable[0][44], 7);
  EXPECT_EQ(GroupRelationTable[0][45], 0);
  std::filesystem::remove(GROUP_FILE);
  LoadGroups();
  EXPECT_EQ(GroupRelationTable[0][44], 7);
}

TEST_F(GroupTest, RelationsFollowGroupsAttitudesAndTruces) {
  bool truce = false;
  // The lambda reads truce by reference, so the loop can switch the truce on and off for each case
  // without installing the service again.
  ScopedService truces(g_App.level.groupTruceActive, [&] { return truce; });
  P(0).group = P(1).group = 4;
  P(2).group = 5;
  P(3).group = 70;  // outside the table
  // Persons 0 and 1 share group 4, so this -3 must not show up: the same group gives 1. The
  // unequal values for 4 to 5 and 5 to 4 show that the first person's group picks the row.
  GroupRelationTable[4][4] = -3;
  GroupRelationTable[4][5] = -2;
  GroupRelationTable[5][4] = 2;
  P(4).disabled = 1;
  // This -1 must never be the answer. Between persons 4 and 0 the result is 3, the attitude of the
  // enabled person, whichever of them asks.
  P(4).attitude = -1;
  P(5).disabled = 1;
  P(0).attitude = 3;
  struct Case {
    int a, b;
    bool truce;
    int expect;
  };
  const Case cases[] = {
      {0, 1, false, 1},   // same group, whatever the table says
      {0, 2, false, -2},  {2, 0, false, 2},  {0, 3, false, 0}, {3, 0, false, 0},
      {-1, 0, false, 0},  {0, -1, false, 0},
      {4, 5, false, 0},   // two disabled persons
      {4, 0, false, 3},   // a disabled person sees the other's attitude
      {0, 4, false, 3},   // and the other sees its own
      {4, 0, true, 0},    {0, 4, true, 0},
  };
  for (const Case& c : cases) {
    truce = c.truce;
    EXPECT_EQ(GetGroupRelation(c.a, c.b), c.expect) << c.a << " -> " << c.b << (c.truce ? " in a truce" : "");
  }
}

TEST_F(GroupTest, HitsWorsenNeutralAndHostileRelationsDownToMinusThree) {
  P(0).group = 1;
  P(1).group = 2;
  P(2).group = 1;
  GroupRelationTable[2][1] = 0;
  // The relation starts at 0 from SetUp and drops by one a hit; the fourth hit finds -3 and leaves
  // it there.
  for (int expect : {-1, -2, -3, -3}) {
    WorsenGroupRelation(0, 1);
    EXPECT_EQ(GroupRelationTable[1][2], expect);
  }
  EXPECT_EQ(GroupRelationTable[2][1], 0);  // the other direction is not touched
  GroupRelationTable[1][2] = 1;
  WorsenGroupRelation(0, 1);
  EXPECT_EQ(GroupRelationTable[1][2], 1);  // friends stay friends
  GroupRelationTable[1][1] = 0;
  WorsenGroupRelation(0, 2);
  EXPECT_EQ(GroupRelationTable[1][1], 0);  // same group
  // The arguments are persons, not groups: person 1 is in group 2 and person 0 in group 1, so row
  // 2, column 1 changes.
  SetGroupRelation(1, 0, -3);
  EXPECT_EQ(GroupRelationTable[2][1], -3);
  // A negative group would index in front of the table, so both calls have to return without
  // touching it.
  P(1).group = -5;
  WorsenGroupRelation(0, 1);  // outside the table: nothing happens
  SetGroupRelation(0, 1, 2);
}

TEST(RandomIntTest, EveryGeneratorValueStaysBelowTheBound) {
  EXPECT_EQ(RandomInt(0.0f), 0);
  // One mark for each value the generator can return. The loop runs until all have been seen; the
  // draw limit ends it if some value never comes, and the check on left then fails.
  std::vector<bool> seen(MS_RAND_MAX + 1, false);
  int left = MS_RAND_MAX + 1;
  ms_srand(7);
  for (int draw = 0; left > 0 && draw < 4000000; ++draw) {
    // Putting the state back makes ms_rand return the same value RandomInt has just used, so each
    // result is tied to the generator value behind it.
    const uint32_t state = ms_rand_state();
    const int v = RandomInt(3.0f);
    ms_srand(state);
    const int r = ms_rand();
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 3) << "generator value " << r;
    if (!seen[size_t(r)]) {
      seen[size_t(r)] = true;
      --left;
    }
  }
  EXPECT_EQ(left, 0);
}

TEST_F(GroupTest, BusyStateBestItemAndLookDirection) {
  Person& p = P(0);
  p.motionBase = 128;
  // The motion is judged relative to motionBase: 161 - 128 = 33 counts as busy, while 137 - 128 =
  // 9 does not. With that same free motion, aiState 3 still gives 2.
  p.trackB.motion = 128 + 33;
  EXPECT_EQ(GetPersonBusyState(0), 1);
  p.trackB.motion = 128 + 9;
  EXPECT_EQ(GetPersonBusyState(0), 0);
  p.aiState = 3;
  EXPECT_EQ(GetPersonBusyState(0), 2);

  // In each inventory entry the first number is the item and the second how many are left. Item 12
  // is the only weapon with any left, so it must replace 5.
  PersonWeaponTool(p) = 5;
  p.inventory[0][0][0] = 12;
  p.inventory[0][0][1] = 1;
  p.inventory[3][2][0] = 40;
  p.inventory[3][2][1] = 0;   // none left
  p.inventory[9][1][0] = 60;  // not a weapon
  p.inventory[9][1][1] = 1;
  SelectPersonBestItem(0);
  EXPECT_EQ(PersonWeaponTool(p), 5);  // only entity-like persons choose
  p.entityLike = 1;
  SelectPersonBestItem(0);
  EXPECT_EQ(PersonWeaponTool(p), 12);

  D3DXVECTOR3 dir;
  p.yaw = 0;
  p.headYaw = 0;
  p.aimPitch = 0.5f;
  GetPersonLookDir(dir, 0);
  // At yaw 0 and pitch 0.5 the direction is about (0.878, -0.479, 0): a positive pitch lowers y.
  EXPECT_NEAR(dir.x, std::cos(0.5f), 1e-5f);
  EXPECT_NEAR(dir.y, -std::sin(0.5f), 1e-5f);
  EXPECT_NEAR(dir.z, 0.0f, 1e-5f);
  // When the service returns true, its vector replaces the one worked out from the angles, so z
  // goes from 0 to 1.
  ScopedService lookDir(g_App.personControl.personControllerLookDir, [](int32_t, D3DXVECTOR3* out) {
    *out = D3DXVECTOR3(0, 0, 1);
    return true;
  });
  GetPersonLookDir(dir, 0);
  EXPECT_FLOAT_EQ(dir.z, 1.0f);
}

}  // namespace
