#pragma once
// A person for the animation tests: the two-bone skinned strip ("Bip01" with
// "Bip01 Head" under it) playing a shared set of 20 frames whose keys are known
// at frames 12 and 13 and at the overlay frame 5, with motions at the offsets
// the start rules give a meaning.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "persons/AnimationFile.h"
#include "persons/PersAnimController.h"
#include "persons/PersonMotion.h"
#include "tests/persons/MeshTestUtil.h"
#include "tests/persons/PersonTestUtil.h"

namespace animfixture {

constexpr const char* MESH = "models/strip.msh";
constexpr const char* BARE_MESH = "models/bare.msh";
constexpr const char* PERSON = "persons/strip.per";
constexpr const char* BARE_PERSON = "persons/bare.per";

// Rotation keys: 0 identity, 1 identity, 2 a quarter turn about y, 3 a quarter
// turn about x. Position keys: 0 (0,10,0), 1 (0,10,0), 2 (4,10,0), 3 (20,10,0),
// 4 (0,5,0).
inline D3DXQUATERNION QuarterY() { return D3DXQUATERNION(0, std::sin(0.7853982f), 0, std::cos(0.7853982f)); }
inline D3DXQUATERNION QuarterX() { return D3DXQUATERNION(std::sin(0.7853982f), 0, 0, std::cos(0.7853982f)); }

inline MotionEntry Motion(float first, float last, float loop, float rate, int32_t next = 0) {
  MotionEntry e;
  e.firstFrame = first, e.lastFrame = last, e.loopFrame = loop, e.rate = rate, e.nextOffset = next, e.present = 1;
  return e;
}

inline AnimationSet Set(bool withHead = true) {
  AnimationSet s;
  s.frameCount = 20;
  s.rotationKeys = {D3DXQUATERNION(0, 0, 0, 1), D3DXQUATERNION(0, 0, 0, 1), QuarterY(), QuarterX()};
  s.positionKeys = {D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(4, 10, 0), D3DXVECTOR3(20, 10, 0),
                    D3DXVECTOR3(0, 5, 0)};
  AnimTrack root;
  root.boneName = "Bip01";
  for (int f = 0; f < 20; ++f) {
    const int k = f == 12 ? 1 : f == 13 ? 2 : f == 5 ? 3 : 0;
    root.rotationKeyIndex.push_back(k);
    root.positionKeyIndex.push_back(k);
  }
  root.present = 1;
  s.tracks.push_back(root);
  if (withHead) {
    AnimTrack head;
    head.boneName = "Bip01 Head";
    head.rotationKeyIndex.assign(20, 0);
    head.positionKeyIndex.assign(20, 4);
    head.present = 1;
    s.tracks.push_back(head);
  }
  s.trackCount = uint32_t(s.tracks.size());
  s.rotationKeyCount = uint32_t(s.rotationKeys.size());
  s.positionKeyCount = uint32_t(s.positionKeys.size());
  s.motions[0] = Motion(0, 9, 0, 1);         // standing idle
  for (int walk = 9; walk <= 12; ++walk) s.motions[size_t(walk)] = Motion(10, 19, 10, 1);
  s.motions[13] = Motion(10, 19, 10, 1.5f);  // run
  s.motions[20] = Motion(0, 5, -1, 1);       // holds its last frame
  s.motions[27] = Motion(10, 19, 12, 1);     // side moves
  s.motions[28] = Motion(10, 19, 15, 1);
  s.motions[124] = Motion(0, 19, -1, 1);     // reload
  s.motions[128] = Motion(0, 9, 0, 1);       // seated idle
  s.motions[137] = Motion(10, 19, 10, 1);    // seated walk
  s.motions[176] = Motion(0, 9, 0, 1);
  s.motions[1024] = Motion(3, 9, 3, 1);
  s.eventCodes.assign(20, 0);
  return s;
}

// The strip with a bind pose the tests can tell apart from any key, and the
// overlay weight 0.5 on its root.
inline meshwriter::Mesh Strip(bool withBip01 = true) {
  meshwriter::Mesh m = SkinnedStrip();
  D3DXMatrixTranslation(&m.bones[0].bindMatrix, 0, 7, 0);
  m.bones[1].overlayWeights = {0.5f};
  if (!withBip01) {
    m.bones[0].parentName = "Main";
    m.bones[1].name = "Main";
  }
  return m;
}

inline std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

inline void WriteFiles(const AnimationSet& set) {
  WriteMesh(MESH, Strip(true));
  WriteMesh(BARE_MESH, Strip(false));
  TestDir::Write(BASE_ANIMATION_FILE, Bytes(WriteAnimationFile(set)));
  auto record = demoperson::DemoRecord();
  std::strcpy(record->modelFile, MESH);
  TestDir::Write(PERSON, Bytes(personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH)));
  std::strcpy(record->modelFile, BARE_MESH);
  TestDir::Write(BARE_PERSON, Bytes(personwriter::Write(*record, personwriter::DESCRIPTION_LENGTH)));
}

}  // namespace animfixture

class AnimTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    FrameStep = InstantFrameStep = 1.0f;
    animfixture::WriteFiles(animfixture::Set());
  }
  void TearDown() override {
    PersonTest::TearDown();
    FrameStep = InstantFrameStep = 1.0f;
  }
  // A strip person standing idle at the origin.
  static int32_t NewPerson(const char* file = animfixture::PERSON) {
    const int32_t i = CreatePerson(file, D3DXVECTOR3(0, 0, 0), 0.0f, 0, 0);
    EXPECT_GE(i, 0);
    if (i >= 0) {
      EXPECT_NE(GetPerson(i)->animController, nullptr);
    }
    return i;
  }
};
