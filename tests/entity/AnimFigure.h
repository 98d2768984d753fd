#pragma once
// A figure for the animation tests: a model with the bones "Bip01" and
// "tag_origin" in the model table, and its own animation set. The root bone
// walks 5 units a frame along +x (the model's forward axis) in motion 1
// (frames 0-9, loop from 0), turns 175 degrees about y between frames 10 and 11
// while stepping 5 along +x (motion 2) and stands in motion 3 (frames 0-30,
// loop from 2). Motions 4 to 9 stand too (frames 0-9).
#include <cmath>
#include <memory>
#include <string>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Control/GameMgr.h"
#include "persons/AnimationSet.h"
#include "persons/Model.h"
#include "persons/Person.h"
#include "tests/entity/EntityFixture.h"
#include "tests/entity/RootFigureModel.h"

namespace entitytest {

constexpr int32_t FIGURE_MODEL = 900;
constexpr int32_t MOTION_WALK = 1, MOTION_TURN = 2, MOTION_STAND = 3;

inline MotionEntry FigureMotion(float first, float last, float loop) {
  MotionEntry e;
  e.firstFrame = first, e.lastFrame = last, e.loopFrame = loop, e.rate = 1, e.present = 1;
  return e;
}

// Installs the figure's model at FIGURE_MODEL.
inline void InstallFigure() {
  auto m = RootFigureModel(40);
  AnimationSet& s = m->ownAnimSet;
  const float turn = 175.0f * 0.017453292f;
  s.rotationKeys = {D3DXQUATERNION(0, 0, 0, 1), D3DXQUATERNION(0, std::sin(turn / 2), 0, std::cos(turn / 2))};
  for (int f = 0; f < 40; ++f) s.positionKeys.push_back(D3DXVECTOR3(5.0f * float(f), 0, 0));
  AnimTrack hip, root;
  hip.rotationKeyIndex.assign(40, 0);
  hip.positionKeyIndex.assign(40, 0);
  root.rotationKeyIndex.assign(40, 0);
  for (int f = 0; f < 40; ++f) root.positionKeyIndex.push_back(f);
  root.positionKeyIndex[10] = 0, root.positionKeyIndex[11] = 1;
  root.rotationKeyIndex[11] = 1;
  hip.present = root.present = 1;
  s.tracks = {hip, root};
  s.trackCount = 2;
  s.motions[MOTION_WALK] = FigureMotion(0, 9, 0);
  s.motions[MOTION_TURN] = FigureMotion(10, 11, 10);
  s.motions[MOTION_STAND] = FigureMotion(0, 30, 2);
  for (int id = 4; id <= 9; ++id) s.motions[size_t(id)] = FigureMotion(0, 9, 0);
  g_Models.models[FIGURE_MODEL] = std::move(m);
}

inline void RemoveFigure() { g_Models.models[FIGURE_MODEL].reset(); }

// An AI person (type 10) with the figure, its description at "persons/NAME.xml".
inline std::unique_ptr<Person> FigurePerson(const std::string& name) {
  auto p = MakePerson("persons/" + name + ".per", 10);
  p->modelIndex = FIGURE_MODEL;
  for (int b = 0; b < PERSON_BONE_SLOTS; ++b) p->boneTrackMaps[0][b] = b;
  p->trackA.motion = NO_MOTION;
  return p;
}

// The id of the clip the entity's animation ability plays; -1 none.
inline int32_t CurrentClip(const CEntity* e) {
  const AnimationDesc* d = e->Ability<CAnimationAb>(SLOT_ANIMATION)->GetCurrent();
  return d ? d->id : -1;
}

// One update of the behavior 0.1 s of game time later: the clip that plays
// runs `frames` frames (the walk clip 5 units each); its end flag becomes
// `ended` (1 ended, 0 not; -1 leaves it as the test set it).
inline bool StepFigure(CBehavior& b, float frames, int ended = -1) {
  GetGameClock()->current += 0.1f;
  Person* p = b.owner->GetPers();
  if (const AnimationDesc* d = b.owner->Ability<CAnimationAb>(SLOT_ANIMATION)->GetCurrent())
    p->trackA.motion = uint32_t(d->id);
  p->trackA.lastFrame = 2;
  p->trackA.frame = 2 + frames;
  if (ended >= 0) p->trackA.endState = uint8_t(ended);
  return b.Update();
}

// Runs a to-stay behavior for the group: its first update starts a clip (whose
// id is returned, -1 none), the next ends it, the third finds the group held.
inline int RunToStay(CEntity* e, const std::string& group) {
  CToStayBehavior toStay(group);
  toStay.SetEntity(e);
  Person* p = e->GetPers();
  const auto* anim = e->Ability<CAnimationAb>(SLOT_ANIMATION);
  p->trackA.endState = 0;
  EXPECT_FALSE(toStay.Update());
  const int clip = anim->GetCurrent() ? anim->GetCurrent()->id : -1;
  p->trackA.endState = 1;
  EXPECT_FALSE(toStay.Update());
  EXPECT_TRUE(toStay.Update());
  return clip;
}

// The entity test with the figure installed and a game clock step of 0.1 s.
class FigureTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    InstallFigure();
    GetGameClock()->frameDelta = 0.1f;
  }
  void TearDown() override {
    EntityTest::TearDown();
    RemoveFigure();
  }
  // One soldier with the description `xml`, made by the game's manager.
  CEntity* Soldier(const std::string& xml, const std::string& name = "soldier") {
    TestDir::Write("persons/" + name + ".xml", xml);
    const int32_t i = Add(FigurePerson(name));
    Make(-1);
    return manager_->GetEntity(i);
  }
};

}  // namespace entitytest
