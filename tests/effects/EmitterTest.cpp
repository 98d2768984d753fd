// The emitter table: emitter files loaded as new, reused and person emitters,
// the level's emitter records, emission and simulation of particles (seeded),
// and the explosion emitters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Effects/Emitters.h"
#include "Misc/FrameTime.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/TextureTables.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "generators/itemgen/EmitterWriter.h"

namespace {

using emitterwriter::Record;

std::string File(const Record& r, uint32_t length = EMITTER_INSTANCE_SIZE) {
  const std::vector<uint8_t> b = emitterwriter::Write(r, length);
  return std::string(b.begin(), b.end());
}

Record Smoke(uint32_t capacity = 16) {
  return emitterwriter::Sprite("", capacity, 100, 0xFFFFFFFF, 0xFF808080, D3DXVECTOR3(0, 1, 0), 2);
}

class EmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    SetLogMgr(new LogMgr("scripts/emitters_test.html"));
    FreeEmitterInstances();
    FrameStep = 1.0f;
    ParticleTickAccumulator = 0;
    ms_srand(1);
  }
  void TearDown() override {
    FreeEmitterInstances();
    FrameStep = 1.0f;
    delete SetLogMgr(nullptr);
  }
  // An emitter loaded from a file and running with a stand-in texture handle.
  int32_t Running(const Record& r) {
    TestDir::Write("emitters/run.emt", File(r));
    const int32_t i = LoadEmitter("emitters/run.emt", 0);
    EXPECT_GE(i, 0);
    EmitterInstance* e = GetEmitter(i);
    e->setU8(emt::Active, 1);
    e->setI32(emt::TextureHandle, 0);
    return i;
  }
  static uint32_t Live(int32_t i) {
    uint32_t n = 0;
    for (const EmitterParticle& p : GetEmitter(i)->particles) n += p.life > 0;
    return n;
  }
  TestDir dir_;
};

// Short images leave the rest of a new record zero; long or cut files are
// refused without taking an index; run-time fields are the loader's.
TEST_F(EmitterTest, FilesLoadIntoTheRecord) {
  Record r = Smoke();
  r.setU8(emt::Active, 1);
  r.setU8(700, 9);
  r.setU8(emt::ParticleType, 9);
  r.setU8(emt::AlphaMask, 1);
  r.setI32(emt::SoundHandle, 5);
  TestDir::Write("emitters/short.emt", File(r, 600));
  TestDir::Write("emitters/long.emt", File(r, 857));
  TestDir::Write("emitters/cut.emt", File(r).substr(0, 500));
  TestDir::Write("emitters/empty.emt", "");
  for (const char* bad : {"emitters/long.emt", "emitters/cut.emt", "emitters/empty.emt", "e.x", "missing.emt"})
    EXPECT_EQ(LoadEmitter(bad, 0), -1) << bad;
  EXPECT_EQ(EmitterCount, 0u);
  EXPECT_NE(TestDir::Read("scripts/emitters_test.html").find("record length 857 exceeds the record"),
            std::string::npos);

  ASSERT_EQ(LoadEmitter("emitters/short.emt", 0), 0);
  const EmitterInstance& e = *GetEmitter(0);
  EXPECT_EQ(e.u8(700), 0);
  EXPECT_EQ(e.u32(emt::Capacity), 16u);
  EXPECT_EQ(e.particles.size(), 16u);
  // Every particle starts free, at the first particle's start angle.
  for (const EmitterParticle& p : e.particles) {
    EXPECT_EQ(p.life, 0);
    EXPECT_EQ(p.speedFactor, 1.0f);
    EXPECT_EQ(p.angle, e.particles[0].angle);
  }
  EXPECT_EQ(e.u8(emt::Active), 0);
  EXPECT_EQ(e.i32(emt::SoundHandle), -1);
  EXPECT_EQ(e.u8(emt::AlphaMaskOverridden), 0) << "the alpha mask lies beyond the image";
  EXPECT_FLOAT_EQ(e.f32(emt::Speed), 1.0f);
  EXPECT_EQ(e.vec3(emt::BoxMax), D3DXVECTOR3(50, 150, 50));
  const D3DXVECTOR3 diagonal(100, 160, 100);
  EXPECT_FLOAT_EQ(e.f32(emt::BoxRadius), D3DXVec3Length(&diagonal) / 2);

  // A reused dead record keeps its bytes beyond the image.
  GetEmitter(0)->setU8(emt::Dead, 1);
  GetEmitter(0)->setU8(720, 3);
  ASSERT_EQ(LoadEmitterReusingSlot("emitters/short.emt"), 0);
  EXPECT_EQ(GetEmitter(0)->u8(720), 3);
  EXPECT_EQ(GetEmitter(0)->u8(emt::LoadKind), 1);

  // Blend type 9 with the alpha mask takes the texture's alpha.
  TestDir::Write("emitters/whole.emt", File(r));
  ASSERT_EQ(LoadEmitter("emitters/whole.emt", 0), 1);
  EXPECT_EQ(GetEmitter(1)->u8(emt::AlphaMaskOverridden), 1);

  // A particle array that cannot be had gives its index back.
  TestDir::Write("emitters/huge.emt", File(Smoke(MAX_EMITTER_PARTICLES + 1)));
  EXPECT_EQ(LoadEmitter("emitters/huge.emt", 0), -1);
  EXPECT_EQ(LoadEmitterReusingSlot("emitters/huge.emt"), -1);
  EXPECT_EQ(EmitterCount, 2u);
  EXPECT_EQ(LoadEmitter("emitters/short.emt", 0), 2);
}

// Kind 1 revives a dead kind-1 record without the file; the 4097th load is
// refused and logged while a dead index still takes a reused load; a person's
// emitter reload takes its old index again.
TEST_F(EmitterTest, TheTableFillsAndSlotsAreReused) {
  TestDir::Write("emitters/a.emt", File(Smoke(1)));
  ASSERT_EQ(LoadEmitter("emitters/a.emt", 0), 0);
  ASSERT_EQ(LoadEmitter("emitters/a.emt", 1), 1);
  GetEmitter(0)->setU8(emt::Dead, 1);
  GetEmitter(1)->setU8(emt::Dead, 1);
  std::filesystem::remove("emitters/a.emt");
  EXPECT_EQ(LoadEmitter("emitters/a.emt", 1), 1) << "the dead kind-1 record comes back unread";
  EXPECT_EQ(GetEmitter(1)->u8(emt::Dead), 0);
  EXPECT_EQ(LoadEmitter("emitters/a.emt", 0), -1);

  TestDir::Write("emitters/a.emt", File(Smoke(1)));
  while (EmitterCount < MAX_EMITTER_INSTANCES) ASSERT_GE(LoadEmitter("emitters/a.emt", 0), 0);
  EXPECT_EQ(LoadEmitter("emitters/a.emt", 0), -1);
  EXPECT_NE(TestDir::Read("startup_log.txt").find("AddBloodParticle NumSmokes>4096\nemitters/a.emt\n"),
            std::string::npos);
  EXPECT_EQ(LoadEmitterReusingSlot("emitters/a.emt"), 0) << "index 0 is still dead";
  EXPECT_EQ(LoadEmitterReusingSlot("emitters/a.emt"), -1);

  int32_t entry = 2;
  LoadPersonEmitter(entry, "emitters/a.emt");
  EXPECT_EQ(entry, 2);
  LoadPersonEmitter(entry, "emitters/none.emt");
  EXPECT_EQ(entry, 2);
  EXPECT_EQ(GetEmitter(2)->u8(emt::Dead), 0);
}


// While records are kept (a level's load) a file is read once: loads of the
// same name take its first image, a new or reused index alike, even after
// the file changed or went; a file that could not be used is not kept. Once
// the last holder goes, the file is read again.
TEST_F(EmitterTest, RecordsAreKeptByNameOnlyWhileHeld) {
  TestDir::Write("emitters/k.emt", File(Smoke(3)));
  TestDir::Write("emitters/bad.emt", "");
  {
    const EmitterRecordsKept outer;
    ASSERT_EQ(LoadEmitter("emitters/k.emt", 0), 0);
    EXPECT_EQ(LoadEmitter("emitters/bad.emt", 0), -1);
    TestDir::Write("emitters/k.emt", File(Smoke(5)));
    TestDir::Write("emitters/bad.emt", File(Smoke(2)));
    {
      const EmitterRecordsKept inner;
      ASSERT_EQ(LoadEmitter("emitters/k.emt", 0), 1);
    }
    std::filesystem::remove("emitters/k.emt");
    ASSERT_EQ(LoadEmitterReusingSlot("emitters/k.emt"), 2);
    ASSERT_EQ(LoadEmitter("emitters/bad.emt", 0), 3) << "a refused file is read again";
    for (int32_t i : {0, 1, 2}) EXPECT_EQ(GetEmitter(i)->particles.size(), 3u) << i;
    EXPECT_EQ(GetEmitter(3)->particles.size(), 2u);
  }
  EXPECT_EQ(LoadEmitter("emitters/k.emt", 0), -1) << "nothing is kept once the holders are gone";
  TestDir::Write("emitters/k.emt", File(Smoke(7), 600));
  ASSERT_EQ(LoadEmitter("emitters/k.emt", 0), 4);
  EXPECT_EQ(GetEmitter(4)->particles.size(), 7u);
}
// The level's records: finished cleared, the phase from its start, the box in
// the world, the count from the records.
TEST_F(EmitterTest, LevelRecordsFillTheTable) {
  Record r = Smoke(4);
  r.setVec3(emt::Position, D3DXVECTOR3(100, 0, 0));
  r.setU8(emt::Finished, 1);
  r.setVec3(emt::OscInitialPhase, D3DXVECTOR3(1, 2, 3));
  TestDir::Write("emitters/a.emt", File(Smoke(1)));
  LoadEmitter("emitters/a.emt", 0);
  SetupLevelEmitters({std::vector<uint8_t>(r.bytes.begin(), r.bytes.end())});
  EXPECT_EQ(EmitterCount, 1u);
  const EmitterInstance& e = *GetEmitter(0);
  EXPECT_EQ(e.u8(emt::Finished), 0);
  EXPECT_EQ(e.vec3(emt::OscPhase), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(e.vec3(emt::FileBoxMin), D3DXVECTOR3(50, -10, -50));
  EXPECT_EQ(e.vec3(emt::BoxMin), D3DXVECTOR3(-50, -10, -50));
  EXPECT_EQ(e.particles.size(), 4u);
}

// A burst without an off-phase emits once and is finished; at half the frame
// step the frame's emission takes twice the calls for a burst, FireEmitter the
// same number.
TEST_F(EmitterTest, BurstsCountDown) {
  Record r = emitterwriter::Burst("", 64, 100, 0xFFFFFFFF, 0xFFFFFFFF, D3DXVECTOR3(0, 1, 0), 1, 3);
  r.setU32(emt::PerSpawn, 1);
  r.setU8(emt::BurstOn, 1);
  r.setF32(emt::BurstCountdown, 3);
  const int32_t once = Running(r);
  for (int k = 0; k < 6; ++k) EmitParticles();
  EXPECT_EQ(GetEmitter(once)->u8(emt::Finished), 1);
  EXPECT_EQ(Live(once), 3u) << "one particle per frame of the burst";

  r.setU32(emt::OffPhaseBase, 10);
  for (const float step : {1.0f, 0.5f}) {
    FrameStep = step;
    const int32_t byFrame = Running(r);
    int frames = 0, calls = 0;
    while (GetEmitter(byFrame)->u8(emt::BurstOn) && frames < 100) {
      EmitParticles();
      ++frames;
    }
    GetEmitter(byFrame)->setU8(emt::Active, 0);
    const int32_t byCall = Running(r);
    while (GetEmitter(byCall)->u8(emt::BurstOn) && calls < 100) {
      FireEmitter(byCall);
      ++calls;
    }
    EXPECT_EQ(frames, step == 1.0f ? 3 : 6) << step;
    EXPECT_EQ(calls, 3) << step;
    EXPECT_EQ(GetEmitter(byCall)->u8(emt::Finished), 0);
    FreeEmitterInstances();
  }
  // FireEmitter moves the box of an inactive emitter too.
  const int32_t idle = Running(r);
  GetEmitter(idle)->setU8(emt::Active, 0);
  GetEmitter(idle)->setVec3(emt::Position, D3DXVECTOR3(0, 1000, 0));
  FireEmitter(idle);
  EXPECT_EQ(GetEmitter(idle)->vec3(emt::BoxCentre), D3DXVECTOR3(0, 1070, 0));
  EXPECT_EQ(Live(idle), 0u);
}

// Particles: a fade of length 0 takes one tick to the end colour (black ends
// the particle); the bound drops only when the top particle dies; moving
// particles follow start + distance x velocity + age^2/2 x acceleration.
TEST_F(EmitterTest, ParticlesFadeMoveAndFree) {
  Record fade = Smoke(4);
  fade.setU8(emt::FadeOverLife, 0);
  fade.setU32(emt::FadeLength, 0);
  fade.setU32(emt::EndColour, 0);
  const int32_t f = Running(fade);
  SpawnEmitterParticles(f);
  ASSERT_EQ(Live(f), 1u);
  EXPECT_EQ(GetEmitter(f)->particles[0].fadeLength, 1u);
  SimulateParticles();
  EXPECT_EQ(Live(f), 0u);
  EXPECT_EQ(GetEmitter(f)->u32(emt::LiveBound), 0u);

  const int32_t b = Running(Smoke(8));
  for (int k = 0; k < 3; ++k) SpawnEmitterParticles(b);
  std::vector<EmitterParticle>& ps = GetEmitter(b)->particles;
  ps[0].life = 50, ps[1].life = 1, ps[2].life = 1;
  ParticleTickAccumulator = 0;
  SimulateParticles();
  EXPECT_EQ(GetEmitter(b)->u32(emt::LiveBound), 2u) << "the top particle died";
  SimulateParticles();
  EXPECT_EQ(GetEmitter(b)->u32(emt::LiveBound), 1u) << "then the one below it, now on top";
  SpawnEmitterParticles(b);
  EXPECT_EQ(GetEmitter(b)->u32(emt::LiveBound), 2u) << "the lowest free slot is taken";
  EXPECT_GT(ps[1].life, 0);

  const EmitterParticle& p = ps[0];
  const float distance = p.distance, age = p.age;
  SimulateParticles();
  const D3DXVECTOR3 expected = p.start + p.velocity * distance + p.acceleration * (age * age * 0.5f);
  EXPECT_NEAR(p.position.x, expected.x, 1e-3);
  EXPECT_NEAR(p.position.y, expected.y, 1e-3);
  EXPECT_NEAR(p.position.z, expected.z, 1e-3);
  EXPECT_GT(p.distance, distance);
  EXPECT_FLOAT_EQ(p.age, age + 0.5f);
}

// Explosions: eight copies of three files per size; a column whose copies all
// burn is skipped, the others start their first free copy.
TEST_F(EmitterTest, ExplosionsTakeAFreeCopyPerColumn) {
  const Record boom = emitterwriter::Burst("", 8, 10, 0xFFFFFFFF, 0, D3DXVECTOR3(0, 1, 0), 1, 3);
  for (const char* size : {"small", "middle", "big"})
    for (int k = 1; k <= 3; ++k)
      TestDir::Write(std::string("emitters/boom/boom_") + size + "_0" + std::to_string(k) + ".emt", File(boom));
  LoadExplosionEmitters();
  EXPECT_EQ(EmitterCount, 72u);
  EXPECT_EQ(BigExplosionEmitters[0][3], -1);
  for (int row = 0; row < 8; ++row) GetEmitter(BigExplosionEmitters[size_t(row)][1])->setU8(emt::Active, 1);
  const D3DXVECTOR3 at(10, 20, 30);
  StartBigExplosion(at);
  for (size_t c : {0u, 2u}) {
    const EmitterInstance& e = *GetEmitter(BigExplosionEmitters[0][c]);
    EXPECT_EQ(e.u8(emt::Active), 1);
    EXPECT_EQ(e.u8(emt::OneShot), 1);
    EXPECT_EQ(e.u8(emt::LoadKind), 0);
    EXPECT_EQ(e.vec3(emt::Position), at);
    EXPECT_EQ(e.u32(emt::LiveBound), 6u) << "it spawns at once";
  }
  for (int row = 0; row < 8; ++row)
    EXPECT_NE(GetEmitter(BigExplosionEmitters[size_t(row)][1])->vec3(emt::Position), at);
  StartBigExplosion(at);
  EXPECT_EQ(GetEmitter(BigExplosionEmitters[1][0])->u8(emt::Active), 1);
  EXPECT_EQ(GetEmitter(MiddleExplosionEmitters[0][0])->u8(emt::Active), 0);
  EXPECT_FALSE(StartExplosionEmitter(-1, at));
}

// The frame's particle steps: "checksmoke" and "calcsmoke" switch emission and
// simulation.
TEST_F(EmitterTest, ConsoleVariablesSwitchTheFrameSteps) {
  ScopedServices services;
  WireEmitterServices();
  const int32_t i = Running(Smoke(8));
  GetEmitter(i)->setF32(emt::SpawnTimer, 0);
  CheckSmoke = 0;
  EmitParticlesIfOn();
  EXPECT_EQ(Live(i), 0u);
  CheckSmoke = 1;
  EmitParticlesIfOn();
  EXPECT_EQ(Live(i), 1u);
  const float age = GetEmitter(i)->particles[0].age;
  CalcSmoke = 0;
  SimulateParticlesIfOn();
  EXPECT_EQ(GetEmitter(i)->particles[0].age, age);
  CalcSmoke = 1;
  SimulateParticlesIfOn();
  EXPECT_GT(GetEmitter(i)->particles[0].age, age);
  g_App.effects.moveEmitter(i, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(GetEmitter(i)->vec3(emt::Position), D3DXVECTOR3(1, 2, 3));
}

}  // namespace
