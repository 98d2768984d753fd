// The level's named particle emitters through the effects entries the scripts
// call: creation from an ".emt" file, the stored ranges, owners, what a frame
// writes into the engine instance, auto-unbind and removal.
#include <cmath>
#include <sstream>

#include "persons/NakModel.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "Render/Camera.h"
#include "tests/script_emitters/ScriptEmittersTest.h"
#include "persons/PersonSlots.h"

namespace {

using scriptemitters::LevelFixture;

constexpr float kHalfPi = 1.5707963f;

class ParticleEmittersTest : public LevelFixture {
 protected:
  bool Create(const std::string& name, const std::string& file = "emitters/gas.emt") {
    return CallService(g_App.effects.createScriptEmitter, name, file);
  }
  bool SetFloat(const std::string& name, int field, float v) {
    return CallService(g_App.effects.scriptEmitterFloat, name, field, &v, true);
  }
  float GetFloat(const std::string& name, int field) {
    float v = -1;
    return CallService(g_App.effects.scriptEmitterFloat, name, field, &v, false) ? v : -1;
  }
  bool SetVector(const std::string& name, int field, D3DXVECTOR3 v) {
    return CallService(g_App.effects.scriptEmitterVector, name, field, &v, true);
  }
  void Activate(const std::string& name) { EXPECT_EQ(CallService(g_App.effects.scriptEmitterFlag, name, 0, 1), 1); }
  EmitterInstance& Instance(const std::string& name) { return *GetEmitter(Emitter(name).emitterIndex); }
};

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}

// A new emitter takes its values from the instance it loads, stays off and
// unattached; a taken or empty name and a missing file make nothing.
TEST_F(ParticleEmittersTest, CreationCopiesTheInstanceAndRefusesWhatItCannotMake) {
  ASSERT_TRUE(Create("gas"));
  const ParticleEmitter& e = Emitter("gas");
  EXPECT_EQ(e.fileName, "emitters/gas.emt");
  EXPECT_GE(e.emitterIndex, 0);
  EXPECT_EQ(e.active, 0);
  EXPECT_EQ(e.ownerKind, -1);
  EXPECT_EQ(e.ownerIndex, -1);
  EXPECT_FLOAT_EQ(e.particleSize, 7);
  EXPECT_FLOAT_EQ(e.particleLifeTime, 45);
  EXPECT_FLOAT_EQ(e.startAlpha, 0x80);
  EXPECT_FLOAT_EQ(e.endAlpha, 0x10);
  ExpectNear(e.volumeSize, D3DXVECTOR3(4, 5, 6), "volume");
  ExpectNear(e.initialVelocity, D3DXVECTOR3(0, 2, 0), "velocity");
  ExpectNear(e.dir, D3DXVECTOR3(0, 1, 0), "direction");

  const int32_t first = e.emitterIndex;
  EXPECT_FALSE(Create("gas"));  // silently: the first one stays
  EXPECT_EQ(Emitter("gas").emitterIndex, first);
  EXPECT_FALSE(Create(""));
  EXPECT_FALSE(Create("lost", "emitters/none.emt"));
  EXPECT_FALSE(Create("outside", "../emitters/gas.emt"));
  EXPECT_EQ(Factory().Find("lost"), nullptr);
  EXPECT_NE(Log().find("don't create emitter [emitters/none.emt]"), std::string::npos);
  EXPECT_NE(Log().find("don't create emitter [../emitters/gas.emt]"), std::string::npos);
  EXPECT_EQ(Factory().Emitters().size(), 1u);
}

// Stored values keep their range; unknown names and fields change nothing.
TEST_F(ParticleEmittersTest, StoredValuesKeepTheirRange) {
  ASSERT_TRUE(Create("gas"));
  struct Case { int field; float given, stored; };
  const Case cases[] = {{0, -3, 0},  {0, 12.5f, 12.5f}, {1, -1, 0},   {1, 2, 2},     {4, -0.5f, 0},
                        {4, 9, 9},   {2, -5, 0},        {2, 300, 255}, {2, 100, 100}, {3, 256, 255},
                        {3, -0.1f, 0}, {3, 40, 40}};
  for (const Case& c : cases) {
    EXPECT_TRUE(SetFloat("gas", c.field, c.given)) << c.field;
    EXPECT_FLOAT_EQ(GetFloat("gas", c.field), c.stored) << c.field << " " << c.given;
  }
  EXPECT_FALSE(SetFloat("gas", 5, 1));
  EXPECT_FALSE(SetFloat("nobody", 1, 1));
  EXPECT_FALSE(SetVector("nobody", 0, D3DXVECTOR3(1, 1, 1)));
  EXPECT_FALSE(SetVector("gas", 4, D3DXVECTOR3(1, 1, 1)));
  EXPECT_EQ(CallService(g_App.effects.scriptEmitterFlag, std::string("nobody"), 0, 1), -1);
  EXPECT_EQ(CallService(g_App.effects.scriptEmitterFlag, std::string("gas"), 2, 1), -1);
  EXPECT_EQ(CallService(g_App.effects.scriptEmitterFlag, std::string("gas"), 1, -1), 0);
  EXPECT_EQ(CallService(g_App.effects.scriptEmitterFlag, std::string("gas"), 1, 1), 1);
  EXPECT_EQ(CallService(g_App.effects.scriptEmitterFlag, std::string("gas"), 1, -1), 1);
}

// Owners are accepted while they exist; binding leaves the emitter off.
TEST_F(ParticleEmittersTest, BindingAcceptsOnlyExistingOwners) {
  g_NakModels.models.assign(2, NewNakModel());
  ASSERT_TRUE(Create("gas"));
  struct Case { int32_t kind, index; bool accepted; };
  const Case cases[] = {{1, 1, true},    {1, 2, false},  {1, -1, false}, {3, 159, true}, {3, 160, false},
                        {2, 0, false},   {0, 0, false},  {4, 0, false}, {-1, 0, false}};
  for (const Case& c : cases) {
    ParticleEmitter& e = Emitter("gas");
    e.ownerKind = 7;
    e.ownerIndex = 7;
    e.active = 1;
    EXPECT_EQ(CallService(g_App.effects.bindScriptEmitter, std::string("gas"), c.kind, c.index), c.accepted)
        << c.kind << " " << c.index;
    EXPECT_EQ(e.ownerKind, c.accepted ? c.kind : 7);
    EXPECT_EQ(e.ownerIndex, c.accepted ? c.index : 7);
    EXPECT_EQ(e.active, c.accepted ? 0 : 1);
  }
  EXPECT_FALSE(CallService(g_App.effects.bindScriptEmitter, std::string("nobody"), 1, 0));
  g_NakModels.models.clear();
}

// A frame writes the emitter's settings into its instance: position and
// direction through the owner, the alpha bytes on top of the file's colours,
// size, spread and life, the velocity along the direction at the file's speed.
TEST_F(ParticleEmittersTest, FrameWritesTheSettingsIntoTheInstance) {
  NakModel model = NewNakModel();
  // Turned a quarter round the vertical axis and moved to (100, 0, 0).
  const float world[4][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {100, 0, 0}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) model.world[r][c] = world[r][c];
  g_NakModels.models.assign(1, model);
  ASSERT_TRUE(Create("gas"));
  ASSERT_TRUE(CallService(g_App.effects.bindScriptEmitter, std::string("gas"), 1, 0));
  SetVector("gas", 0, D3DXVECTOR3(10, 5, 0));
  SetVector("gas", 2, D3DXVECTOR3(2, 0, 0));
  SetVector("gas", 3, D3DXVECTOR3(7, 8, 9));
  SetFloat("gas", 0, 20.9f);
  SetFloat("gas", 1, 3.5f);
  SetFloat("gas", 2, 200.7f);
  SetFloat("gas", 3, 1);
  Activate("gas");
  EmitterInstance& e = Instance("gas");
  e.setU8(emt::Finished, 1);
  e.setU8(emt::Tinted, 1);
  Frame(0.1f);

  EXPECT_EQ(e.u8(emt::Active), 1);
  EXPECT_EQ(e.u32(emt::StartColour), 0xC8112233u);
  EXPECT_EQ(e.u32(emt::EndColour), 0x01445566u);
  EXPECT_FLOAT_EQ(e.f32(emt::SizeBase), 3.5f);
  ExpectNear(e.vec3(emt::PositionSpread), D3DXVECTOR3(7, 8, 9), "spread");
  EXPECT_EQ(e.u32(emt::LifeBase), 20u);
  EXPECT_EQ(e.u8(emt::Finished), 0);
  EXPECT_EQ(e.u8(emt::Tinted), 0);
  EXPECT_EQ(e.u8(emt::AlwaysDraw), 1);
  ExpectNear(e.vec3(emt::Position), D3DXVECTOR3(100, 5, -10), "bound position");
  ExpectNear(e.vec3(emt::Velocity), D3DXVECTOR3(0, 0, -2), "bound velocity");
  EXPECT_NEAR(Emitter("gas").activeTime, 0.1f, 1e-6f);

  // Only the position follows: the direction stays in world space.
  CallService(g_App.effects.scriptEmitterFlag, std::string("gas"), 1, 1);
  Frame(0.1f);
  ExpectNear(e.vec3(emt::Position), D3DXVECTOR3(100, 5, -10), "position only");
  ExpectNear(e.vec3(emt::Velocity), D3DXVECTOR3(2, 0, 0), "unturned velocity");

  // A placed tool's emitter and an unbound one stand at the world position.
  Emitter("gas").ownerKind = 2;
  SetVector("gas", 1, D3DXVECTOR3(-4, 3, 2));
  Frame(0.1f);
  ExpectNear(e.vec3(emt::Position), D3DXVECTOR3(-4, 3, 2), "world position");

  // Switched off: the emission finishes, the active time stands still.
  CallService(g_App.effects.scriptEmitterFlag, std::string("gas"), 0, 0);
  Frame(0.5f);
  EXPECT_EQ(e.u8(emt::Finished), 1);
  EXPECT_NEAR(Emitter("gas").activeTime, 0.3f, 1e-6f);
  g_NakModels.models.clear();
}

// A person's emitter follows the person it is bound to; the player's person
// turns it with the camera.
TEST_F(ParticleEmittersTest, PersonEmitterFollowsItsBoundPerson) {
  const int32_t savedHero = MainHeroIndex;
  const float savedYaw = g_Camera.viewYaw;
  for (int i : {4, 6}) {
    g_Persons.persons[size_t(i)] = std::make_unique<Person>();
    NotePersonFilled(int32_t(i));
    g_Persons.persons[size_t(i)]->position = Vec3(float(i) * 100, 0, 0);
    g_Persons.persons[size_t(i)]->yaw = kHalfPi;
  }
  MainHeroIndex = 6;
  g_Camera.viewYaw = 0;
  ASSERT_TRUE(Create("gas"));
  SetVector("gas", 0, D3DXVECTOR3(10, 20, 0));
  SetVector("gas", 2, D3DXVECTOR3(1, 0, 0));
  struct Case { int32_t person; D3DXVECTOR3 position, velocity; };
  const Case cases[] = {{4, {400, 20, -10}, {0, 0, -2}}, {6, {610, 20, 0}, {2, 0, 0}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(CallService(g_App.effects.bindScriptEmitter, std::string("gas"), 3, c.person));
    Activate("gas");
    Frame(0.1f);
    ExpectNear(Instance("gas").vec3(emt::Position), c.position, "person position");
    ExpectNear(Instance("gas").vec3(emt::Velocity), c.velocity, "person velocity");
  }
  // A slot without a person, and owners only a damaged save can name: the
  // world position.
  ASSERT_TRUE(CallService(g_App.effects.bindScriptEmitter, std::string("gas"), 3, 9));
  Activate("gas");
  Frame(0.1f);
  ExpectNear(Instance("gas").vec3(emt::Position), D3DXVECTOR3(0, 0, 0), "empty slot");
  for (int32_t kind : {1, 3}) {
    Emitter("gas").ownerKind = kind;
    Emitter("gas").ownerIndex = -5;
    Frame(0.1f);
    ExpectNear(Instance("gas").vec3(emt::Position), D3DXVECTOR3(0, 0, 0), "negative owner");
  }
  for (int i : {4, 6}) g_Persons.persons[size_t(i)].reset();
  MainHeroIndex = savedHero;
  g_Camera.viewYaw = savedYaw;
}

// Auto-unbind counts switched-on time only; the emitter then answers for 10
// seconds without being stepped, and goes with its instance.
TEST_F(ParticleEmittersTest, AutoUnbindAfterActiveTimeThenGoneTenSecondsLater) {
  ASSERT_TRUE(Create("gas"));
  SetFloat("gas", 4, 1.0f);
  Frame(5.0f);  // off: does not count
  EXPECT_EQ(Emitter("gas").unbound, 0);
  Activate("gas");
  Frame(0.6f);
  EXPECT_EQ(Emitter("gas").unbound, 0);
  Frame(0.6f);
  ASSERT_EQ(Emitter("gas").unbound, 1);
  EmitterInstance& e = Instance("gas");
  const int32_t index = Emitter("gas").emitterIndex;
  EXPECT_EQ(e.u8(emt::Finished), 1);
  EXPECT_EQ(Emitter("gas").ownerKind, -1);

  // Not stepped any more: a moved world position never reaches the instance.
  SetVector("gas", 1, D3DXVECTOR3(50, 50, 50));
  for (int i = 0; i < 10; ++i) Frame(1.0f);
  ASSERT_NE(Factory().Find("gas"), nullptr);  // 10 seconds, not more
  EXPECT_EQ(CallService(g_App.effects.scriptEmitterFlag, std::string("gas"), 0, -1), 1);
  ExpectNear(e.vec3(emt::Position), D3DXVECTOR3(0, 0, 0), "not stepped");
  Frame(1.0f);
  Frame(1.0f);
  EXPECT_EQ(Factory().Find("gas"), nullptr);
  EXPECT_EQ(GetEmitter(index)->u8(emt::Dead), 1);
  EXPECT_EQ(GetEmitter(index)->u8(emt::Active), 0);
}

// Removal forgets the name at once (it can be used again) and gives the
// instance back.
TEST_F(ParticleEmittersTest, RemovalFreesTheNameAndMarksTheInstanceDead) {
  ASSERT_TRUE(Create("gas"));
  Activate("gas");
  Frame(0.1f);
  const int32_t index = Emitter("gas").emitterIndex;
  EXPECT_TRUE(CallService(g_App.effects.removeScriptEmitter, std::string("gas")));
  EXPECT_EQ(Factory().Find("gas"), nullptr);
  EXPECT_EQ(GetEmitter(index)->u8(emt::Dead), 1);
  EXPECT_EQ(GetEmitter(index)->u8(emt::Active), 0);
  EXPECT_FALSE(CallService(g_App.effects.removeScriptEmitter, std::string("gas")));
  EXPECT_FALSE(CallService(g_App.effects.removeScriptEmitter, std::string("")));
  EXPECT_TRUE(Create("gas"));
  EXPECT_NE(Emitter("gas").emitterIndex, -1);
}

// Without a level every entry fails.
TEST_F(ParticleEmittersTest, NoLevelNoEmitters) {
  ParticleEmittersFactory* f = g_Game.particleEmitters;
  g_Game.particleEmitters = nullptr;
  std::ostringstream out;
  EXPECT_FALSE(Create("gas"));
  EXPECT_FALSE(CallService(g_App.effects.saveParticleEmitters, out));
  EXPECT_FALSE(SetFloat("gas", 1, 1));
  g_Game.particleEmitters = f;
}

}  // namespace
