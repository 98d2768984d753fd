// The animation controller, the bone build and the per-frame person pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "persons/ScriptPersonGate.h"
#include "Misc/SharedState.h"
#include "persons/HeldWeaponPlacement.h"
#include "persons/AnimationSets.h"
#include "Misc/Console.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "persons/PersonWiring.h"
#include "persons/ProcessPersons.h"
#include "persons/TurretPose.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "tests/persons/AnimFixture.h"

namespace {

constexpr float kEps = 1e-4f;

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, const char* what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], kEps) << what << " [" << r << "][" << c << "]";
}

// The matrix of a rotation with a translation in its last row.
D3DXMATRIX Pose(const D3DXQUATERNION& q, const D3DXVECTOR3& t) {
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &q);
  m._41 = t.x, m._42 = t.y, m._43 = t.z;
  return m;
}

D3DXQUATERNION Slerp(const D3DXQUATERNION& a, const D3DXQUATERNION& b, float t) {
  D3DXQUATERNION q;
  D3DXQuaternionSlerp(&q, &a, &b, t);
  return q;
}

int32_t BoneOf(const Model& m, const char* name) {
  for (size_t i = 0; i < m.bones.size(); ++i)
    if (m.bones[i].name == name) return int32_t(i);
  return -1;
}

// Poses the person once, as the person pass does.
void Pose(PersAnimController& c) {
  c.PrepareModel();
  c.BuildBoneMatrices();
}

// ---- track update -------------------------------------------------------------------

TEST_F(AnimTest, TracksAdvanceLoopHoldAndTurn) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  PersAnimController& c = *p.animController;

  // At 60 frames per second a rate-1 motion advances half a frame per update.
  FrameStep = 0.5f;
  c.Tick();
  EXPECT_FLOAT_EQ(p.trackB.frame, 0.5f);
  EXPECT_FLOAT_EQ(p.trackA.frame, 0.5f);
  FrameStep = 1.0f;

  // A motion without a loop holds its last frame and reports the end every update.
  p.trackA.motion = p.trackB.motion = p.trackA.prevMotion = p.trackB.prevMotion = 20;
  p.trackA.frame = p.trackB.frame = 4.5f;
  for (int update = 0; update < 3; ++update) {
    uint8_t finished = 0;
    c.UpdateTrack(p.trackB, 1, &finished);
    EXPECT_EQ(p.trackB.frame, 5.0f) << update;
    EXPECT_EQ(finished, 1) << update;
    EXPECT_EQ(p.trackB.endState, 1) << update;
    EXPECT_EQ(p.trackB.motion, 20u);
  }

  // A looping motion past its last frame goes back to its loop frame.
  p.trackB.motion = p.trackB.prevMotion = 27;
  p.trackB.frame = 18.5f;
  c.UpdateTrack(p.trackB, 1);
  EXPECT_EQ(p.trackB.frame, 12.0f);

  // A turn from 0.1 to 6.2 goes the short way, through 0, and ends on 6.2.
  p.turnActive = 1;
  p.turnStartYaw = 0.1f;
  p.turnTargetYaw = 6.2f;
  p.turnRate = 0.25f;
  p.turnFraction = 0;
  std::vector<float> yaws;
  for (int update = 0; update < 4; ++update) {
    c.Tick();
    yaws.push_back(p.yaw);
  }
  EXPECT_LT(yaws[0], 0.1f);
  EXPECT_GT(yaws[0], 0.0f);
  EXPECT_LT(yaws[2], 0.0f);
  EXPECT_GT(yaws[2], -0.1f);
  EXPECT_EQ(yaws[3], 6.2f);
  EXPECT_EQ(p.turnActive, 0);
}

TEST_F(AnimTest, ASideMoveAfterASideMoveBlendsToItsLoopFrame) {
  const struct {
    bool mainHero;
    float blendTo;
  } cases[] = {{false, 15.0f}, {true, 10.0f}};
  for (const auto& k : cases) {
    const int32_t i = NewPerson();
    Person& p = *GetPerson(i);
    MainHeroIndex = k.mainHero ? i : -1;
    p.trackB.motion = 28;
    p.trackB.prevMotion = 27;
    p.trackB.blendOnChange = 1;
    p.trackB.frame = 13.6f;
    p.animController->UpdateTrack(p.trackB, 1);
    EXPECT_EQ(p.trackB.blending, 1) << k.mainHero;
    EXPECT_EQ(p.trackB.blendFrom, 13.0f) << k.mainHero;
    EXPECT_EQ(p.trackB.blendTo, k.blendTo) << k.mainHero;
    EXPECT_EQ(p.trackB.prevMotion, 28u);
    MainHeroIndex = -1;
    FreePerson(i);
  }
}

TEST_F(AnimTest, ADeathCountsItsFlagUpOnce) {
  std::vector<int32_t> counted;
  g_App.level.countUpGlobalFlag = [&](int32_t flag) { counted.push_back(flag); };
  ScopedGameTime clock(42.0f);
  for (const int32_t flag : {5, 2048, 0}) {
    counted.clear();
    const int32_t i = NewPerson();
    Person& p = *GetPerson(i);
    p.dead = 1;
    p.deathFlag = flag;
    p.animController->UpdateTrack(p.trackB, 1);
    p.animController->UpdateTrack(p.trackB, 1);
    EXPECT_EQ(p.deathTime, 42.0f);
    if (flag == 5) {
      EXPECT_EQ(counted, std::vector<int32_t>{5});
      EXPECT_EQ(p.deathFlag, 0);
    } else {
      EXPECT_TRUE(counted.empty()) << flag;
      EXPECT_EQ(p.deathFlag, flag);
    }
    FreePerson(i);
  }
  g_App.level.countUpGlobalFlag = nullptr;
}

TEST_F(AnimTest, DroppingTheWeaponGoesToSharedSetZeroElseTheModelsOwnSet) {
  for (const bool setZeroExists : {true, false}) {
    g_AnimationSets.sets.clear();
    const int32_t i = NewPerson();
    Person& p = *GetPerson(i);
    if (!setZeroExists) {
      std::filesystem::remove(BASE_ANIMATION_FILE);
      g_AnimationSets.sets.clear();
    }
    // It held a weapon with animation set 7; its hand is empty now.
    p.usesSharedAnimSet = 1;
    p.sharedAnimSet = 0;
    p.sharedAnimSetTool = 7;
    p.handSlots[2][0] = p.handSlots[2][1] = 0;
    p.animController->UpdateTrack(p.trackA, 0);
    if (setZeroExists) {
      EXPECT_EQ(p.usesSharedAnimSet, 1);
      EXPECT_EQ(p.sharedAnimSetTool, 0);
      EXPECT_EQ(GetAnimationSet(p.sharedAnimSet)->name, BASE_ANIMATION_FILE);
    } else {
      EXPECT_EQ(p.usesSharedAnimSet, 0);
      EXPECT_EQ(PersonAnimSet(p), &GetModel(p.modelIndex)->ownAnimSet);
    }
    FreePerson(i);
  }
}

TEST_F(AnimTest, AMotionEndingAtTheSetsEndHandsOverToItsNextMotion) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  AnimationSet& s = *g_AnimationSets.sets[size_t(p.sharedAnimSet)];
  s.motions[30] = animfixture::Motion(15, 25, -1, 1, 9);  // runs past the 20 frames, then walks
  p.trackB.motion = p.trackB.prevMotion = 30;
  p.trackB.frame = 19.5f;
  p.aiState = 8;
  p.pendingAiState = 2;
  p.animController->UpdateTrack(p.trackB, 1);
  // The walk of a person that is not a player is one of its four variants.
  EXPECT_GE(p.trackB.motion, 9u);
  EXPECT_LE(p.trackB.motion, 12u);
  EXPECT_EQ(p.trackB.frame, 10.0f);
  EXPECT_EQ(p.aiState, 2);
  EXPECT_EQ(p.pendingAiState, 0u);
}

TEST_F(AnimTest, ARestartFadesTrackAInAndHandsBackToTrackBAtItsEnd) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  PersAnimController& c = *p.animController;
  p.trackA.frame = p.trackB.frame = 3.0f;
  c.RestartBlend(9);
  EXPECT_EQ(p.trackA.motion, 9u);
  EXPECT_EQ(p.trackA.frame, 10.0f);
  EXPECT_EQ(p.trackA.blending, 1);
  EXPECT_EQ(p.trackA.fading, 1);
  EXPECT_EQ(p.trackA.fadeRate, 0.2f);
  EXPECT_EQ(p.fadeTrackA.motion, 0u);
  EXPECT_EQ(p.fadeTrackA.frame, 3.0f);
  EXPECT_EQ(c.restartPending, 1);

  // When trackA's motion ends, trackB takes over trackA again.
  p.trackA.blending = 0;
  p.trackA.motion = p.trackA.prevMotion = 20;
  p.trackA.frame = 4.5f;
  c.Tick();
  EXPECT_EQ(c.restartPending, 0);
  EXPECT_EQ(p.trackA.motion, 0u);
  EXPECT_EQ(p.trackA.frame, p.trackB.frame);

  // The recovery start: both tracks at once, no blend, and the recovery runs.
  EXPECT_FALSE(IsPersTimedMotionActive(i));
  EXPECT_TRUE(StartPersTimedMotion(i, 13, 0.25f));
  EXPECT_TRUE(IsPersTimedMotionActive(i));
  EXPECT_EQ(p.trackA.motion, 13u);
  EXPECT_EQ(p.trackB.motion, 13u);
  EXPECT_EQ(p.trackA.blending, 0);
  EXPECT_EQ(c.recoverRate, 0.25f);
}

// ---- bones ---------------------------------------------------------------------------

TEST_F(AnimTest, BonesMatchHandComputedMatrices) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  PersAnimController& c = *p.animController;
  const Model& m = *GetModel(p.modelIndex);
  const int32_t root = BoneOf(m, "Bip01"), head = BoneOf(m, "Bip01 Head");
  ASSERT_GE(root, 0);
  ASSERT_GE(head, 0);
  p.position = Vec3(100, 0, 50);
  const D3DXQUATERNION id(0, 0, 0, 1);
  D3DXMATRIX headLocal;
  D3DXMatrixTranslation(&headLocal, 0, 5, 0);

  // Frame 12.25 mixes the keys of frames 12 and 13 by 0.25.
  p.trackB.frame = p.trackA.frame = 12.25f;
  Pose(c);
  const D3DXMATRIX rootWorld = Pose(Slerp(id, animfixture::QuarterY(), 0.25f), D3DXVECTOR3(1, 10, 0));
  ExpectMatrixNear(c.worldMatrices[size_t(root)], rootWorld, "root at 12.25");
  D3DXMATRIX headWorld;
  D3DXMatrixMultiply(&headWorld, &headLocal, &rootWorld);
  ExpectMatrixNear(c.worldMatrices[size_t(head)], headWorld, "head at 12.25");
  // Skinning matrices: offset x world, 16-byte aligned.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c.skinMatrices.data) % 16, 0u);
  D3DXMATRIX skin;
  D3DXMatrixMultiply(&skin, &m.bones[size_t(head)].offsetMatrix, &headWorld);
  ExpectMatrixNear(c.skinMatrices[size_t(head)], skin, "head skin");
  // The centre is "Bip01" with the position added; the key bones too.
  EXPECT_NEAR(p.centre.x, 101.0f, kEps);
  EXPECT_NEAR(p.centre.y, 10.0f, kEps);
  EXPECT_NEAR(p.keyBonePositions[2].y, 15.0f, kEps);  // the head
  // The person's box is the bones' box, 15 taller at each end.
  EXPECT_NEAR(p.boxMin.y, 10.0f - 15.0f, kEps);
  EXPECT_NEAR(p.boxMax.y, 15.0f + 15.0f, kEps);

  // A frame of exactly 12 samples key 12 alone.
  p.trackB.frame = p.trackA.frame = 12.0f;
  Pose(c);
  ExpectMatrixNear(c.worldMatrices[size_t(root)], Pose(id, D3DXVECTOR3(0, 10, 0)), "root at 12");

  // The person's yaw turns the whole skeleton about the vertical axis.
  p.yaw = 1.5707964f;
  p.trackB.frame = p.trackA.frame = 12.0f;
  Pose(c);
  D3DXMATRIX turn, turned;
  D3DXMatrixRotationY(&turn, 1.5707964f);
  const D3DXMATRIX rootAt12 = Pose(id, D3DXVECTOR3(0, 10, 0));
  D3DXMatrixMultiply(&turned, &rootAt12, &turn);
  ExpectMatrixNear(c.worldMatrices[size_t(root)], turned, "turned root");
  p.yaw = 0;

  // Overlay weight 0.3 with bone weight 0.5 moves the root 15 % toward the
  // overlay keys of frame 5.
  p.trackB.frame = p.trackA.frame = 0.0f;
  c.overlayActive = 1;
  c.overlayFrame = 5.0f;
  c.overlayWeight = 0.3f;
  c.overlayWeightSet = 0;
  Pose(c);
  ExpectMatrixNear(c.worldMatrices[size_t(root)], Pose(Slerp(id, animfixture::QuarterX(), 0.15f), D3DXVECTOR3(3, 10, 0)),
                   "overlay");
  c.overlayActive = 0;

  // A blend mixes whole frames, clamped into the set, by its fraction.
  p.trackB.blending = 1;
  p.trackB.blendFrom = 12.0f;
  p.trackB.blendTo = 40.0f;  // past the set: its last frame
  p.trackB.blendFraction = 0.5f;
  p.trackB.blendRate = 0.1f;
  Pose(c);
  ExpectMatrixNear(c.worldMatrices[size_t(root)], Pose(id, D3DXVECTOR3(0, 10, 0)), "blend to a clamped frame");
  EXPECT_NEAR(p.trackB.blendFraction, 0.6f, kEps);

  // A cross-fade mixes the fade copy's pose into the track's by the fade fraction.
  p.trackB.blending = 0;
  p.trackB.frame = 13.0f;
  p.trackB.fading = 1;
  p.trackB.fadeRunning = 1;
  p.trackB.fadeFraction = 0.5f;
  p.trackB.fadeRate = 0.5f;
  p.fadeTrackB.motion = 0;
  p.fadeTrackB.frame = 12.0f;
  p.prevAiState = 9;
  Pose(c);
  ExpectMatrixNear(c.worldMatrices[size_t(root)], Pose(Slerp(id, animfixture::QuarterY(), 0.5f), D3DXVECTOR3(2, 10, 0)),
                   "cross-fade");
  EXPECT_EQ(p.trackB.fading, 0);  // 0.5 + 0.5 ends the fade
  EXPECT_EQ(p.prevAiState, 0);
}

TEST_F(AnimTest, BlendsEndOnTheirOwnTargets) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  p.trackA.blending = p.trackB.blending = 1;
  p.trackA.blendTo = 6.0f;
  p.trackB.blendTo = 3.0f;
  p.trackA.blendFraction = p.trackB.blendFraction = 0.9f;
  p.trackA.blendRate = p.trackB.blendRate = 0.2f;
  Pose(*p.animController);
  EXPECT_EQ(p.trackB.blending, 0);
  EXPECT_EQ(p.trackA.blending, 0);
  EXPECT_EQ(p.trackB.frame, 3.0f);
  EXPECT_EQ(p.trackA.frame, 6.0f);
}

TEST_F(AnimTest, MissingKeysAndAMissingRootFallBack) {
  // A set without the head's track: the head keeps its bind pose.
  TestDir::Write(BASE_ANIMATION_FILE, animfixture::Bytes(WriteAnimationFile(animfixture::Set(false))));
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  PersAnimController& c = *p.animController;
  const Model& m = *GetModel(p.modelIndex);
  const int32_t head = BoneOf(m, "Bip01 Head");
  p.trackB.frame = p.trackA.frame = 12.0f;
  Pose(c);
  EXPECT_NEAR(c.localMatrices[size_t(head)]._42, 7.0f, kEps);
  EXPECT_NEAR(c.worldMatrices[size_t(head)]._42, 17.0f, kEps);

  // Without "Bip01" the centre is the middle of the bones' box: here the root
  // (no track of its name) keeps its bind pose at the origin and the head's
  // keys put it 5 above.
  g_AnimationSets.sets.clear();
  TestDir::Write(BASE_ANIMATION_FILE, animfixture::Bytes(WriteAnimationFile(animfixture::Set())));
  const int32_t j = NewPerson(animfixture::BARE_PERSON);
  Person& q = *GetPerson(j);
  q.position = Vec3(10, 20, 30);
  Pose(*q.animController);
  EXPECT_NEAR(q.centre.x, 10.0f, kEps);
  EXPECT_NEAR(q.centre.y, 20.0f + 2.5f, kEps);
  EXPECT_NEAR(q.centre.z, 30.0f, kEps);
}

TEST_F(AnimTest, CollidersAndHungModelsFollowTheirBones) {
  meshwriter::Mesh mesh = animfixture::Strip();
  mesh.bones[1].colliderEnabled = 1;  // "Bip01"
  mesh.bones[1].colliderHalfExtents = D3DXVECTOR3(1, 2, 3);
  WriteMesh(animfixture::MESH, mesh);
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  PersAnimController& c = *p.animController;
  const Model& m = *GetModel(p.modelIndex);
  const int32_t root = BoneOf(m, "Bip01");
  p.position = Vec3(100, 0, 0);
  p.trackA.frame = p.trackB.frame = 12.0f;  // the root stands at (0, 10, 0)

  // The collider's corners follow the root's skinning matrix; the person's box is theirs.
  Pose(c);
  ASSERT_NE(p.colliderCorners, nullptr);
  const Vec3* corners = p.colliderCorners + size_t(root) * 8;
  EXPECT_NEAR(corners[0].x, 99.0f, kEps);
  EXPECT_NEAR(corners[0].y, 8.0f, kEps);
  EXPECT_NEAR(corners[7].z, 3.0f, kEps);
  EXPECT_NEAR(p.boxMin.y, 8.0f, kEps);
  EXPECT_NEAR(p.boxMax.x, 1.0f, kEps);
  EXPECT_NEAR(p.boxMax.y, 12.0f, kEps);

  // A model hung on the root: angles, scale and offset of the root's track, then the bone.
  AnimTrack& track = g_AnimationSets.sets[size_t(p.sharedAnimSet)]->tracks[0];
  ASSERT_EQ(track.boneName, "Bip01");
  track.referenceA = D3DXVECTOR3(1, 2, 3);   // offset
  track.referenceB = D3DXVECTOR3(0, 90, 0);  // angles, degrees
  track.referenceC = D3DXVECTOR3(50, 0, 0);  // scale, percent
  p.attachedModels[root] = p.modelIndex;
  std::vector<std::pair<int32_t, D3DXMATRIX>> drawn;
  g_App.personsWorld.renderAttachedModel = [&](int32_t model, const D3DXMATRIX& world, int32_t) { drawn.push_back({model, world}); };
  c.DrawAttachedModels(false);
  g_App.personsWorld.renderAttachedModel = nullptr;
  ASSERT_EQ(drawn.size(), 1u);
  D3DXMATRIX turn, scale, shift, a, b, expected;
  D3DXMatrixRotationY(&turn, 1.5707964f);
  D3DXMatrixScaling(&scale, 0.5f, 0.5f, 0.5f);
  D3DXMatrixTranslation(&shift, 1, 2, 3);
  D3DXMatrixMultiply(&a, &turn, &scale);
  D3DXMatrixMultiply(&b, &a, &shift);
  D3DXMatrixMultiply(&expected, &b, &c.worldMatrices[size_t(root)]);
  expected._41 += 100;
  EXPECT_EQ(drawn[0].first, p.modelIndex);
  ExpectMatrixNear(drawn[0].second, expected, "hung model");

  // Held as the weapon (hold mode 2 hangs it on the root) it also takes the
  // person's weapon placement: the turn and offset added, the scale times 1 +
  // the stored value. Here the turn cancels and the scale doubles back to 1.
  p.holdMode = 2;
  p.handSlots[2][0] = 1;
  HeldWeaponPlacement* w = WeaponPlacementOf(i);
  ASSERT_NE(w, nullptr);
  w->offset = D3DXVECTOR3(10, 0, 0);
  w->rotation = D3DXVECTOR3(0, -90, 0);
  w->scaleMinusOne = D3DXVECTOR3(1, 1, 1);
  drawn.clear();
  g_App.personsWorld.renderAttachedModel = [&](int32_t model, const D3DXMATRIX& world, int32_t) { drawn.push_back({model, world}); };
  c.DrawAttachedModels(false);
  g_App.personsWorld.renderAttachedModel = nullptr;
  ASSERT_EQ(drawn.size(), 1u);
  D3DXMatrixTranslation(&shift, 11, 2, 3);
  D3DXMatrixMultiply(&expected, &shift, &c.worldMatrices[size_t(root)]);
  expected._41 += 100;
  ExpectMatrixNear(drawn[0].second, expected, "weapon in hand");
  FreePerson(i);
  EXPECT_EQ(WeaponPlacementOf(i)->offset.x, 0.0f) << "a freed slot's placement is cleared";
}

// The bone state's previous build (what a bone's movement over the frame is
// measured from) follows the body's own turning; a body put somewhere new at
// once with another heading (TakePlacement) has no build before there: its
// next build is its own previous one, and the mark is cleared after it.
TEST_F(AnimTest, ABodyPlacedAnewHasNoPreviousBuildElsewhere) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  PersAnimController& c = *p.animController;
  p.trackA.frame = p.trackB.frame = 13.0f;  // the root stands at (4, 10, 0), off the vertical axis
  p.yaw = 0;
  Pose(c);
  for (bool placed : {false, true}) {
    SCOPED_TRACE(placed ? "placed anew" : "turned");
    if (placed)
      c.TakePlacement(1.5707964f, Vec3(500, 0, 0), 0);
    else
      p.yaw = 1.5707964f;
    Pose(c);
    D3DXMATRIX now, before;
    ASSERT_TRUE(c.GetBoneState("Bip01", &now));
    ASSERT_TRUE(c.GetBoneMatrix("Bip01", &before));
    const D3DXVECTOR3 moved(now._41 - before._41, now._42 - before._42, now._43 - before._43);
    if (placed)
      EXPECT_LT(D3DXVec3Length(&moved), kEps) << "no build before the placement";
    else
      EXPECT_GT(D3DXVec3Length(&moved), 1.0f) << "the turn moved the root";
    EXPECT_EQ(p.poseChanged, 0);
    p.yaw = 0;
    Pose(c);
  }
  EXPECT_EQ(p.position, Vec3(500, 0, 0));
}

TEST_F(AnimTest, HeadPitchTurnsTheHeadBeforeItsKeys) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  const Model& m = *GetModel(p.modelIndex);
  const int32_t head = BoneOf(m, "Bip01 Head");
  ASSERT_EQ(m.bones[size_t(head)].role, ROLE_HEAD);
  p.headPitchLook = 0.5f;
  Pose(*p.animController);
  D3DXMATRIX pitch, key, expected;
  D3DXMatrixRotationX(&pitch, 0.5f);
  D3DXMatrixTranslation(&key, 0, 5, 0);
  D3DXMatrixMultiply(&expected, &pitch, &key);
  ExpectMatrixNear(p.animController->localMatrices[size_t(head)], expected, "pitched head");
}

// A turret person (kind 43 or 44, or flagged) is posed with its bone angles:
// its neck turns by the bone yaw and pitch before its keys. Other persons
// keep the neck as keyed whatever the turret table holds.
TEST_F(AnimTest, ATurretPersonsNeckTurnsWithItsBoneAngles) {
  const int32_t i = NewPerson();
  ASSERT_NE(i, MainHeroIndex);
  Person& p = *GetPerson(i);
  Model& m = *GetModel(p.modelIndex);
  const int32_t neck = BoneOf(m, "Bip01 Head");
  m.bones[size_t(neck)].role = ROLE_NECK;  // the strip's upper bone stands in for a turret's neck
  TurretBones& bones = TurretBonesOf[size_t(i)];
  bones.bonePitch[0] = 0.3f;
  bones.boneYaw[0] = -1.2f;
  D3DXMATRIX turn, key, turned;
  D3DXMatrixRotationYawPitchRoll(&turn, -1.2f, 0.3f, 0);
  D3DXMatrixTranslation(&key, 0, 5, 0);
  D3DXMatrixMultiply(&turned, &turn, &key);
  const struct {
    int32_t group;
    uint8_t flag;
    bool turns;
  } cases[] = {{43, 0, true}, {44, 0, true}, {10, 1, true}, {10, 0, false}, {42, 0, false}};
  for (const auto& c : cases) {
    p.group = c.group;
    bones.turretFlag = c.flag;
    Pose(*p.animController);
    ExpectMatrixNear(p.animController->localMatrices[size_t(neck)], c.turns ? turned : key,
                     ("group " + std::to_string(c.group) + " flag " + std::to_string(c.flag)).c_str());
  }
  bones = TurretBones{};
}

// A person whose spine brain aims (the spine-aim flag on) turns its first
// spine bone, and the upper body above it, toward the spine's aim point: a
// point to its side turns the chest's heading about the vertical by the angle
// to the point (at most 70 degrees), a point above bends it up; with the flag
// off the bone keeps its keyed pose.
TEST_F(AnimTest, SpineTurnsToItsAimPoint) {
  const int32_t i = NewPerson();
  ASSERT_NE(i, MainHeroIndex);
  Person& p = *GetPerson(i);
  Model& m = *GetModel(p.modelIndex);
  const int32_t spine = BoneOf(m, "Bip01 Head");
  m.bones[size_t(spine)].role = ROLE_SPINE1;  // the strip's upper bone stands in for the first spine bone
  p.position = Vec3(100, 0, 50);
  p.yaw = 0.3f;
  p.spineAim = 0;
  Pose(*p.animController);
  const D3DXMATRIX rest = p.animController->worldMatrices[size_t(spine)];
  const D3DXVECTOR3 heading(std::cos(p.yaw), 0, -std::sin(p.yaw));
  // The chest's heading after the turn: the resting heading carried by the
  // bone's change of world rotation.
  auto turnedHeading = [&] {
    D3DXMATRIX a = rest, b = p.animController->worldMatrices[size_t(spine)], undo, change;
    a._41 = a._42 = a._43 = b._41 = b._42 = b._43 = 0;
    D3DXMatrixInverse(&undo, nullptr, &a);
    D3DXMatrixMultiply(&change, &undo, &b);
    D3DXVECTOR3 h;
    D3DXVec3TransformNormal(&h, &heading, &change);
    return h;
  };
  const struct {
    const char* what;
    float angle, rise;  // the point's angle from the heading (left positive) and its rise angle
    uint8_t flag;
    float turn, bend;   // expected
  } cases[] = {
      {"left", 0.8f, 0, 1, 0.8f, 0},         {"right", -0.6f, 0, 1, -0.6f, 0},
      {"far round", 2.0f, 0, 1, 1.2217305f, 0}, {"above", 0, 0.5f, 1, 0, 0.5f},
      {"flag off", 0.8f, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const float a = p.yaw + c.angle;
    const Vec3 chest = p.position + Vec3(0, 120, 0);
    p.spineAimPoint = chest + Vec3(std::cos(a), 0, -std::sin(a)) * 500.0f + Vec3(0, 500.0f * std::tan(c.rise), 0);
    p.spineAim = c.flag;
    Pose(*p.animController);
    const D3DXVECTOR3 h = turnedHeading();
    const float turn = std::atan2(-h.z, h.x) - p.yaw;
    EXPECT_NEAR(turn, c.turn, 0.01f) << c.what;
    EXPECT_NEAR(std::asin(std::clamp(h.y, -1.0f, 1.0f)), c.bend, 0.01f) << c.what;
    // The bone turns where it stands.
    EXPECT_NEAR(p.animController->worldMatrices[size_t(spine)]._42, rest._42, 0.01f) << c.what;
  }
  p.spineAim = 0;
}

// A person that got up blends from the ragdoll's bodies back to its animation,
// and is first placed on the ground under its ragdoll.
TEST_F(AnimTest, RecoveryBlendsFromTheRagdollAndPlacesThePerson) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  PersAnimController& c = *p.animController;
  const Model& m = *GetModel(p.modelIndex);
  const int32_t root = BoneOf(m, "Bip01");
  p.ragdollBuilt = 1;
  p.ragdollMode = 1;
  p.position = Vec3(0, 0, 0);
  g_App.ragdoll.ragdollBoneMatrix = [root](int32_t, int32_t bone, D3DXMATRIX* out) {
    if (bone != root) return false;
    D3DXMatrixTranslation(out, 0, 50, 0);
    return true;
  };
  std::vector<D3DXVECTOR3> rays, placed;
  g_App.physics.rayCastClosest = [&](const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t mask, D3DXVECTOR3* hit) {
    EXPECT_EQ(mask, 131u);
    rays.push_back(from);
    rays.push_back(to);
    *hit = D3DXVECTOR3(5, 1, 5);
    return true;
  };
  g_App.entity.setEntityPositionByIndex = [&](int32_t, const D3DXVECTOR3& at) { placed.push_back(at); };
  c.StartRecoverMotion(0, 0.5f);
  c.RecoverFromRagdoll();
  // Placed from 10 above to 200 below the ragdoll's root, facing away from its head.
  ASSERT_EQ(rays.size(), 2u);
  EXPECT_EQ(rays[0], D3DXVECTOR3(0, 60, 0));
  EXPECT_EQ(rays[1], D3DXVECTOR3(0, -150, 0));
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(p.position, Vec3(5, 1, 5));
  EXPECT_NEAR(p.yaw, -3.1415927f, kEps);
  // At fraction 0 the bones stand where the ragdoll's bodies are.
  EXPECT_NEAR(c.worldMatrices[size_t(root)]._42, 50.0f, kEps);
  EXPECT_FLOAT_EQ(c.recoverFraction, 0.5f);
  // The pass ends the recovery once its fraction reached 1.
  c.RecoverFromRagdoll();
  EXPECT_FLOAT_EQ(c.recoverFraction, 1.0f);
  EXPECT_TRUE(IsPersTimedMotionActive(i));
  ProcessPersons(0);
  EXPECT_FALSE(IsPersTimedMotionActive(i));
  g_App.ragdoll.ragdollBoneMatrix = nullptr;
  g_App.physics.rayCastClosest = nullptr;
  g_App.entity.setEntityPositionByIndex = nullptr;
}

// Bones past the 128 entries of the bone maps keep their bind pose.
TEST_F(AnimTest, BonesBeyondTheMapsKeepTheirBindPose) {
  constexpr int kBones = 130;
  meshwriter::Mesh mesh = animfixture::Strip();
  mesh.bones.clear();
  mesh.frameCount = 1;
  mesh.rotationKeys = {D3DXQUATERNION(0, 0, 0, 1)};
  mesh.positionKeys = {D3DXVECTOR3(0, 0, 0)};
  AnimationSet set = animfixture::Set();
  set.tracks.clear();
  set.positionKeys.push_back(D3DXVECTOR3(1, 2, 3));  // key 5
  for (int b = 0; b < kBones; ++b) {
    meshwriter::Bone bone;
    bone.name = b == 0 ? "Bip01" : "B" + std::to_string(b);
    bone.parentName = b == 0 ? "Scene Root" : "Bip01";
    D3DXMatrixTranslation(&bone.bindMatrix, 0, float(b), 0);
    bone.rotationKeyIndex = {0};
    bone.positionKeyIndex = {0};
    mesh.bones.push_back(bone);
    AnimTrack t;
    t.boneName = bone.name;
    t.rotationKeyIndex.assign(20, 0);
    t.positionKeyIndex.assign(20, 5);
    t.present = 1;
    set.tracks.push_back(t);
  }
  set.trackCount = kBones;
  set.positionKeyCount = uint32_t(set.positionKeys.size());
  WriteMesh(animfixture::MESH, mesh);
  TestDir::Write(BASE_ANIMATION_FILE, animfixture::Bytes(WriteAnimationFile(set)));
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  const Model& m = *GetModel(p.modelIndex);
  ASSERT_EQ(m.boneCount, uint32_t(kBones));
  Pose(*p.animController);
  const PersAnimController& c = *p.animController;
  for (const char* name : {"B1", "B127"}) {
    const int32_t b = BoneOf(m, name);
    ASSERT_LT(b, 128);
    EXPECT_NEAR(c.localMatrices[size_t(b)]._42, 2.0f, kEps) << name;
  }
  for (int32_t b = 128; b < kBones; ++b)
    ExpectMatrixNear(c.localMatrices[size_t(b)], m.bones[size_t(b)].bindMatrix, m.bones[size_t(b)].name.c_str());
}

// ---- the person pass -----------------------------------------------------------------

TEST_F(AnimTest, PassOneChangesNothing) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  PersAnimController& c = *p.animController;
  std::vector<uint8_t> before(sizeof(Person));
  std::memcpy(before.data(), static_cast<const void*>(&p), sizeof(Person));
  const uint8_t flags[4] = {c.visible, c.visibleKept, c.updatedThisFrame, c.everProcessed};
  ProcessPersons(1);
  EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(&p), sizeof(Person)), 0);
  const uint8_t after[4] = {c.visible, c.visibleKept, c.updatedThisFrame, c.everProcessed};
  EXPECT_EQ(std::memcmp(flags, after, 4), 0);
}

TEST_F(AnimTest, TheLevelOfDetailFollowsTheCameraDistance) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  Model& base = *GetModel(p.modelIndex);
  p.lodCount = 3;
  p.lodModels[1] = p.lodModels[2] = p.modelIndex;
  const CameraState camera = g_Camera;
  const struct {
    float distance;
    bool alternative, forceLast;
    int32_t lod;
    int32_t setting;
  } cases[] = {
      {100, false, false, 0, 1},   {1499, false, false, 1, 1}, {1500, false, false, 2, 1},
      {9000, false, false, 2, 1},  {1500, true, false, 1, 1},  {9000, true, false, 1, 1},
      {100, true, true, 2, 1},     {1500, false, false, 0, 0},
  };
  for (const auto& k : cases) {
    g_Camera.eye = D3DXVECTOR3(p.centre) + D3DXVECTOR3(k.distance, 0, 0);
    base.attachments[31].modelIndex = k.alternative ? p.modelIndex : -1;
    p.forceLastLod = k.forceLast;
    LevelOfDetail = k.setting;
    CullPersonControllers();
    EXPECT_EQ(p.lodLevel, k.lod) << k.distance << " " << k.alternative << " " << k.forceLast << " " << k.setting;
    EXPECT_NEAR(p.animController->cameraDistance, k.distance, 0.01f);
  }
  LevelOfDetail = 1;
  base.attachments[31].modelIndex = -1;
  g_Camera = camera;
}

TEST_F(AnimTest, EveryActiveEntityIsPingedOnceAfterThePosesOfTheFrame) {
  const int32_t a = NewPerson(), b = NewPerson();
  const CameraState camera = g_Camera;
  g_Camera.eye = D3DXVECTOR3(0, 100, -1000);  // not inside either person
  GetPerson(b)->slideActive = 1;  // no walk variants
  ASSERT_TRUE(StartPersMotion(b, 9, 0, 0.2f, 0, 1, 0));
  GetPerson(b)->trackA.frame = GetPerson(b)->trackB.frame = 10.0f;
  bool checkPosed = true;
  std::vector<std::string> events;
  auto allPosed = [&] {
    for (const int32_t i : {a, b})
      if (!GetPerson(i)->animController->updatedThisFrame) return false;
    return true;
  };
  g_App.entity.activeEntityPersons = [&] { return std::vector<int32_t>{b, 77, a}; };
  g_App.entity.resyncEntity = [&](int32_t i) {
    events.push_back("resync " + std::to_string(i));
    return i != 77;  // no entity there
  };
  g_App.entity.pingEntity = [&](int32_t i) {
    if (checkPosed) {
      EXPECT_TRUE(allPosed());
    }
    events.push_back("ping " + std::to_string(i));
  };
  g_App.personsWorld.drawPersonController = [&](PersAnimController& c, int pass) {
    events.push_back("draw " + std::to_string(c.personIndex) + " " + std::to_string(pass));
  };
  const float frameB = GetPerson(b)->trackB.frame;
  ProcessPersons(0);
  const std::vector<std::string> expected = {"resync " + std::to_string(b), "ping " + std::to_string(b), "resync 77",
                                             "resync " + std::to_string(a), "ping " + std::to_string(a),
                                             "draw " + std::to_string(a) + " 0", "draw " + std::to_string(b) + " 0"};
  EXPECT_EQ(events, expected);
  EXPECT_FLOAT_EQ(GetPerson(b)->trackB.frame, frameB + 1.0f);

  // With "multicore" nothing is updated and nobody is pinged; the persons are still drawn.
  events.clear();
  MultiCore = 1;
  ProcessPersons(0);
  MultiCore = 0;
  EXPECT_EQ(events, (std::vector<std::string>{"draw " + std::to_string(a) + " 0", "draw " + std::to_string(b) + " 0"}));
  EXPECT_FLOAT_EQ(GetPerson(b)->trackB.frame, frameB + 1.0f);

  // A person out of view is posed but not drawn; a dead one out of view keeps its pose.
  events.clear();
  checkPosed = false;
  const CFrustum view = g_Frustum;
  g_Frustum.planes[0] = D3DXPLANE(0, 0, 0, -1);  // nothing lies in front of it
  GetPerson(a)->dead = 1;
  const float frameA = GetPerson(a)->trackB.frame;
  ProcessPersons(0);
  EXPECT_FLOAT_EQ(GetPerson(b)->trackB.frame, frameB + 2.0f);
  EXPECT_EQ(GetPerson(a)->trackB.frame, frameA);
  EXPECT_FALSE(GetPerson(a)->animController->updatedThisFrame);
  // Out of view, the person keeps its right hand's place and a facing near its yaw.
  const PersAnimController& cb = *GetPerson(b)->animController;
  EXPECT_EQ(cb.culledPos, D3DXVECTOR3(GetPerson(b)->keyBonePositions[0]));
  D3DXVECTOR3 facing;
  D3DXMATRIX turn;
  D3DXMatrixRotationY(&turn, GetPerson(b)->yaw);
  const D3DXVECTOR3 back(-1, 0, 0);
  D3DXVec3TransformNormal(&facing, &back, &turn);
  EXPECT_GT(D3DXVec3Dot(&facing, &cb.culledDir), std::cos(0.026f));
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("draw", 0) == 0; }),
            0);

  g_Frustum = view;
  g_App.entity.activeEntityPersons = nullptr;
  g_App.entity.resyncEntity = nullptr;
  g_App.entity.pingEntity = nullptr;
  g_App.personsWorld.drawPersonController = nullptr;
  g_Camera = camera;
}

// The demo person walks for 30 frames of the person pass: its trackB frame
// advances by FrameStep x rate each frame and its bones move.
TEST_F(AnimTest, TheDemoPersonWalksThroughThirtyFrames) {
  g_AnimationSets.sets.clear();
  WriteDemoFiles();
  const int32_t i = CreatePerson(demoperson::PERSON_FILE, D3DXVECTOR3(0, 0, 0), 0.0f, 0, 0);
  ASSERT_GE(i, 0);
  Person& p = *GetPerson(i);
  ASSERT_NE(p.animController, nullptr);
  ASSERT_TRUE(StartPersMotion(i, 9, 0, 0.2f, 0, 1, 0));
  const float rate = PersonAnimSet(p)->motions[9].rate;
  FrameStep = 0.5f;
  ProcessPersons(0);
  const uint32_t bones = GetModel(p.modelIndex)->boneCount;
  std::vector<D3DXMATRIX> last(p.animController->skinMatrices.data, p.animController->skinMatrices.data + bones);
  const std::vector<D3DXMATRIX> first = last;
  int changes = 0;
  for (int frame = 0; frame < 30; ++frame) {
    const float before = p.trackB.frame;
    ProcessPersons(0);
    EXPECT_FLOAT_EQ(p.trackB.frame, before + FrameStep * rate) << frame;
    const std::vector<D3DXMATRIX> now(p.animController->skinMatrices.data,
                                      p.animController->skinMatrices.data + bones);
    if (std::memcmp(now.data(), last.data(), sizeof(D3DXMATRIX) * bones) != 0) ++changes;
    last = now;
  }
  EXPECT_GE(changes, 2);
  EXPECT_NE(std::memcmp(first.data(), last.data(), sizeof(D3DXMATRIX) * bones), 0);
}

}  // namespace

namespace {

// The persons' wiring hands the frame renderer the person pass and the person
// table, and registers "lod".
TEST(PersonWiringTest, ThePersonPassAndThePersonTableAreWired) {
  ResetConsole();
  ScopedServices services;
  WirePersonServices();
  EXPECT_TRUE(bool(g_App.persons.processPersons));
  EXPECT_TRUE(bool(g_App.persons.personBoneMatrix));
  const int32_t hero = MainHeroIndex;
  MainHeroIndex = -1;
  D3DXVECTOR3 at(1, 2, 3);
  EXPECT_FALSE(CallService(g_App.persons.mainHeroPosition, &at));  // no hero: the debug line is not drawn
  MainHeroIndex = hero;
  bool lod = false;
  for (int i = 0; i < ConsoleVarCount; ++i)
    if (ConsoleVarTable[i].inUse && std::strcmp(ConsoleVarTable[i].name, "lod") == 0) lod = true;
  EXPECT_TRUE(lod);
  ResetConsole();
}

}  // namespace

namespace {

// A person-owned script runs while its person is in play and not burning; a
// burnt person's script is deleted; an id without a person runs.
TEST(PersonScriptGateTest, TheScriptGateFollowsThePersonsPlayAndBurning) {
  ClearPersons();
  AllocPerson(0);
  Person& p = *GetPerson(0);
  struct Case {
    uint8_t spawned, placed, burn;
    ScriptPersonGate gate;
  };
  const Case cases[] = {{1, 1, 0, ScriptPersonGate::Run},  {0, 1, 0, ScriptPersonGate::Skip},
                        {1, 0, 0, ScriptPersonGate::Skip}, {1, 1, 1, ScriptPersonGate::Skip},
                        {1, 1, 2, ScriptPersonGate::Delete}};
  for (const Case& c : cases) {
    p.spawned = c.spawned;
    p.placed = c.placed;
    p.burnState = c.burn;
    EXPECT_EQ(int(PersonScriptGate(0)), int(c.gate))
        << int(c.spawned) << int(c.placed) << int(c.burn);
  }
  EXPECT_EQ(int(PersonScriptGate(7)), int(ScriptPersonGate::Run));
  EXPECT_EQ(int(PersonScriptGate(-1)), int(ScriptPersonGate::Run));
  ClearPersons();
}

}  // namespace
