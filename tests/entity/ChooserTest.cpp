// The animation chooser (paths by weapon group, weighted picks, cool-downs,
// sectors), the situational sound sets (groups, weights, the shared timer) and
// the stay and to-stay behaviors playing through them.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Entity/Misc/EntitySound.h"
#include "Misc/ConfigNode.h"
#include "Platform/MsRand.h"
#include "tests/entity/AnimFigure.h"
#include "tests/ScopedServices.h"

namespace entitytest {
namespace {

// For every draw r in 0..sum, what `pick` answers when the generator's next
// value gives that r.
template <class T>
std::map<int, T> ByDraw(int sum, const std::function<T()>& pick) {
  std::map<int, T> out;
  for (uint32_t seed = 1; seed < 5000 && int(out.size()) <= sum; ++seed) {
    ms_srand(seed);
    const int r = ms_rand() % (sum + 1);
    ms_srand(seed);
    out[r] = pick();
  }
  return out;
}

struct Played {
  std::string file;
  Vec3 at;
  float maxDistance;
};
std::vector<Played> g_Played;
bool RecordSound(const std::string& file, const Vec3& at, float maxDistance, float) {
  g_Played.push_back({file, at, maxDistance});
  return true;
}
struct SoundRecorder {
  SoundRecorder() {
    g_Played.clear();
  }
  ScopedService<decltype(g_App.sound.playSoundAt)> player{g_App.sound.playSoundAt, RecordSound};
};

// A soldier mapping over the figure's motions.
constexpr const char* kSoldier = R"(<entity group="1">
  <RpgAb WayPointGroup="1"/>
  <AnimationAb><mapping>
    <nowpn>
      <stay><s1 id="4" cool_down="5"/><s2 id="5" cool_down="5"/><s3 id="6" cool_down="5"/></stay>
      <to_stay><battle id="7"/><normal id="8"/></to_stay>
      <rotate><left id="4"/></rotate>
      <move><walk prob="3" forward_only="1"><forward><normal id="1"/><battle/></forward></walk><run/></move>
      <battle><front angle="30" distance_far="15"><a id="4"/></front>
              <back angle_incr="180" distance_near="2" prob="0"><b id="5"/></back></battle>
    </nowpn>
    <avtomat>
      <stay><s id="9"/></stay>
      <to_stay><battle id="6"/><normal id="5"/></to_stay>
    </avtomat>
  </mapping></AnimationAb>
  <Sound>
    <Pain><p1 name="sounds/pain1.wav" prob="3"/><p2 name="sounds/pain2.wav" prob="1"/></Pain>
    <death><d name="sounds/death.wav" prob="2"/><d2 name="sounds/never.wav"/></death>
    <unknownword><x name="sounds/x.wav"/></unknownword>
  </Sound>
</entity>)";

class ChooserTest : public FigureTest {
 protected:
  CSoldierAH& Chooser() { return GetAnimationHelper()->soldier; }
  int Id(const AnimationDesc* d) { return d ? d->id : -1; }
};

TEST_F(ChooserTest, PathsFollowTheWeaponGroup) {
  CEntity* e = Soldier(kSoldier);
  auto* rpg = e->Ability<CRpgAb>(SLOT_RPG);
  ASSERT_NE(GetAnimationHelper(), nullptr);
  EXPECT_EQ(rpg->weaponGroup, "nowpn");
  struct Case {
    const char* group;
    bool armed;
    const char* asked;
    int id;
  } cases[] = {
      {"avtomat", true, "nowpn", 5},     // armed, putting away: the group's "normal"
      {"avtomat", true, "avtomat", 6},   // the asked group's "battle"
      {"avtomat", false, "nowpn", 7},    // unarmed: the asked group's "battle"
      {"nowpn", false, "avtomat", 6},
      {"nowpn", false, "knife", -1},
  };
  for (const Case& c : cases) {
    rpg->weaponGroup = c.group;
    rpg->armed = c.armed;
    EXPECT_EQ(Id(Chooser().GetToStayAnim(e, c.asked)), c.id) << c.group << " " << c.asked;
  }
  rpg->weaponGroup = "nowpn";
  EXPECT_EQ(Id(Chooser().GetRotateAnim(e, false)), 4);
  EXPECT_FALSE(Chooser().HasRotateAnims(e));
  EXPECT_TRUE(Chooser().IsForwardOnly(e, 0));
  EXPECT_FALSE(Chooser().IsForwardOnly(e, 1));
  // "battle" has no descriptor: the "normal" one.
  EXPECT_EQ(Id(Chooser().GetMoveAnim(e, 0, 0, true, false)), 1);
  EXPECT_EQ(Id(Chooser().GetMoveAnim(e, 0, 1, false, false)), -1);
  EXPECT_EQ(Id(Chooser().GetMoveAnim(e, 1, 0, false, false)), -1);
  // Move modes by weight: 3 and 1 (the default).
  const auto modes = ByDraw<int>(4, [&] { return Chooser().PickMoveMode(e, false); });
  EXPECT_EQ(modes, (std::map<int, int>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}));
  EXPECT_EQ(Chooser().PickMoveMode(e, true), 0);  // no fear node
  rpg->weaponGroup = "avtomat";
  EXPECT_EQ(Id(Chooser().PickStayAnim(e)), 9);
  EXPECT_EQ(Chooser().CreateCoverAttackSectors(e, "wall"), nullptr);
}

TEST_F(ChooserTest, WeightedPicksAndCoolDowns) {
  CEntity* e = Soldier(kSoldier);
  const auto picks = ByDraw<int>(3, [&] { return Id(Chooser().PickStayAnim(e)); });
  EXPECT_EQ(picks, (std::map<int, int>{{0, 4}, {1, 4}, {2, 5}, {3, 6}}));

  // A played descriptor cools down for 5 seconds.
  auto* anim = e->Ability<CAnimationAb>(SLOT_ANIMATION);
  anim->PlayAnimationById(6, false);
  const auto cooling = ByDraw<int>(2, [&] { return Id(Chooser().PickStayAnim(e)); });
  EXPECT_EQ(cooling, (std::map<int, int>{{0, 4}, {1, 4}, {2, 5}}));
  anim->PlayAnimationById(4, false);
  anim->PlayAnimationById(5, false);
  EXPECT_EQ(Chooser().PickStayAnim(e), nullptr);  // all three cool down
  GetGameClock()->current += 5.0f;
  EXPECT_NE(Chooser().PickStayAnim(e), nullptr);
}

TEST_F(ChooserTest, SectorsHoldPointsByAngleAndDistance) {
  CEntity* e = Soldier(kSoldier);
  std::unique_ptr<AnimSectorSet> set(Chooser().CreateEntityData(e));
  ASSERT_EQ(set->sectors.size(), 2u);
  set->origin = Vec3(0, 0, 0);
  set->heading = -1.5707964f;  // facing +z
  const AnimSector& front = set->sectors[0];
  const AnimSector& back = set->sectors[1];
  EXPECT_FLOAT_EQ(front.angle, 30.0f);
  EXPECT_EQ(back.prob, 0);
  struct Case {
    Vec3 point;
    bool inFront, inBack;
  } cases[] = {
      {Vec3(0, 0, 1500), true, false},    // exactly 15 m
      {Vec3(0, 0, 1510), false, false},   // beyond
      {Vec3(700, 0, 1000), false, false},  // 35 degrees off the heading
      {Vec3(500, 0, 1000), true, false},   // 26.6 degrees
      {Vec3(0, 0, -500), false, true},
      {Vec3(0, 0, -100), false, false},   // nearer than 2 m
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set->Contains(front, c.point), c.inFront) << c.point.x << " " << c.point.z;
    EXPECT_EQ(set->Contains(back, c.point), c.inBack) << c.point.x << " " << c.point.z;
  }
  EXPECT_EQ(Id(set->PickAnim(e, Vec3(0, 0, 1000))), 4);
  EXPECT_EQ(Id(set->PickAnim(e, Vec3(0, 0, -1000))), 5);
  EXPECT_EQ(set->PickAnim(e, Vec3(1000, 0, 0)), nullptr);
  // A direction just left of 0 degrees is 358 degrees from one just right of it.
  AnimSectorSet wrap;
  ConfigNode node("s");
  node.AddAttribute("angle", "5");
  wrap.AddSector(&node);
  wrap.heading = -1.5707964f + 0.017453292f;  // facing 1 degree
  EXPECT_TRUE(wrap.Contains(wrap.sectors[0], Vec3(std::sin(0.05f) * 100, 0, std::cos(0.05f) * 100)));
  EXPECT_FALSE(wrap.Contains(wrap.sectors[0], Vec3(-std::sin(0.02f) * 100, 0, std::cos(0.02f) * 100)));
}

TEST_F(ChooserTest, SoundSetsPickByWeightAndShareATimer) {
  SoundRecorder sounds;
  CEntity* e = Soldier(kSoldier);
  AudioHelper* audio = AudioHelper::Get();
  const AudioHelper::SoundSet* set = audio->FindSoundSet(e);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(audio->GroupIdByName("PAIN"), 13);
  EXPECT_EQ(audio->GroupIdByName("foundcorpse"), 16);
  EXPECT_EQ(audio->GroupIdByName("pains"), -1);
  ASSERT_EQ(set->count(13), 1u);
  EXPECT_EQ(set->at(13).size(), 2u);
  EXPECT_EQ(set->count(-1), 1u);
  EXPECT_EQ(set->at(14)[1].weight, 0);  // no "prob"

  const auto pain = ByDraw<std::string>(4, [&] {
    g_Played.clear();
    audio->PlayForEntity(e, 13);
    return g_Played.empty() ? std::string() : g_Played[0].file;
  });
  for (int r = 0; r <= 3; ++r) EXPECT_EQ(pain.at(r), "sounds/pain1.wav") << r;
  EXPECT_EQ(pain.at(4), "sounds/pain2.wav");
  // A weight-0 entry after a weighted one never plays.
  for (const auto& [r, file] : ByDraw<std::string>(2, [&] {
         g_Played.clear();
         audio->PlayForEntity(e, 14);
         return g_Played[0].file;
       }))
    EXPECT_EQ(file, "sounds/death.wav") << r;
  EXPECT_EQ(g_Played[0].maxDistance, 2000.0f);
  EXPECT_EQ(g_Played[0].at.x, e->GetPers()->position.x);

  // The shared timer: every sound restarts it for 2 s; positioned requests wait for it.
  AudioHelper::Destroy();
  audio = AudioHelper::Get();
  g_Played.clear();
  audio->PlayAtPosition("sounds/turret.wav", Vec3(1, 2, 3), false);  // a new instance plays at once
  GetGameClock()->current += 1.5f;
  audio->PlayAtPosition("sounds/turret.wav", Vec3(1, 2, 3), false);
  audio->PlayAtPosition("sounds/turret.wav", Vec3(1, 2, 3), true);
  GetGameClock()->current += 2.0f;
  audio->PlayAtPosition("sounds/turret.wav", Vec3(1, 2, 3), false);
  EXPECT_EQ(g_Played.size(), 3u);
  EXPECT_EQ(g_Played[0].maxDistance, 5000.0f);
}

TEST_F(ChooserTest, StayAndToStayPlayThroughTheChooser) {
  CEntity* e = Soldier(kSoldier);
  auto* anim = e->Ability<CAnimationAb>(SLOT_ANIMATION);
  auto* rpg = e->Ability<CRpgAb>(SLOT_RPG);
  Person* p = e->GetPers();

  CStayBehavior stay;
  stay.SetEntity(e);
  EXPECT_FALSE(stay.Update());
  ASSERT_NE(anim->GetCurrent(), nullptr);
  const int first = anim->GetCurrent()->id;
  EXPECT_TRUE(first == 4 || first == 5 || first == 6);
  EXPECT_EQ(stay.state, 1);
  p->trackA.endState = 0;
  EXPECT_FALSE(stay.Update());
  EXPECT_EQ(stay.state, 1);
  p->trackA.endState = 1;  // the clip ended: the next update picks again
  EXPECT_FALSE(stay.Update());
  EXPECT_EQ(stay.state, 0);

  // Unarmed in "nowpn", asked for "avtomat": take-up ("avtomat" / "to_stay" /
  // "battle"), armed, finished.
  EXPECT_EQ(RunToStay(e, "avtomat"), 6);
  EXPECT_EQ(rpg->weaponGroup, "avtomat");
  EXPECT_TRUE(rpg->armed);
  // Armed, asked for "nowpn": put away ("avtomat" / "to_stay" / "normal").
  EXPECT_EQ(RunToStay(e, "nowpn"), 5);
  EXPECT_EQ(rpg->weaponGroup, "nowpn");
  EXPECT_FALSE(rpg->armed);
  // The group already held: finished at once, no clip.
  CToStayBehavior held("nowpn");
  held.SetEntity(e);
  EXPECT_TRUE(held.Update());
}

}  // namespace
}  // namespace entitytest
