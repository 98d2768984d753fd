// The ".pesav" file of a saved game (through the entries the save games call)
// and the damage zones of the scripts.
#include <cmath>
#include <sstream>

#include "persons/Person.h"
#include "persons/Persons.h"
#include "tests/script_emitters/ScriptEmittersTest.h"
#include "persons/PersonSlots.h"

namespace {

using scriptemitters::LevelFixture;

std::string Saved() {
  std::ostringstream out;
  EXPECT_TRUE(CallService(g_App.effects.saveParticleEmitters, out));
  return out.str();
}

bool Load(const std::string& bytes) {
  std::istringstream in(bytes);
  return CallService(g_App.effects.loadParticleEmitters, in);
}

// Every saved field away from its creation value.
void Fill(ParticleEmitter& e) {
  e.ownerKind = 3;
  e.ownerIndex = 12;
  e.active = 1;
  e.relPos = D3DXVECTOR3(1, 2, 3);
  e.dir = D3DXVECTOR3(4, 5, 6);
  e.particleSize = 7;
  e.volumeSize = D3DXVECTOR3(8, 9, 10);
  e.particleLifeTime = 11;
  e.onlyPosUpdate = 1;
  e.unbound = 1;
  e.unboundTime = 12;
  e.startAlpha = 13;
  e.endAlpha = 14;
  e.globalPos = D3DXVECTOR3(15, 16, 17);
  e.reserved = 18;
  e.initialVelocity = D3DXVECTOR3(19, 20, 21);
  e.autoUnbindTime = 22;
  e.activeTime = 23;
}

class EmitterSaveTest : public LevelFixture {
 protected:
  // Two emitters; "b_gas" has every field filled.
  void MakeTwo() {
    scriptemitters::WriteEmitter("emitters/other.emt", scriptemitters::Gas());
    ASSERT_TRUE(Factory().CreateEmitter("b_gas", "emitters/gas.emt"));
    ASSERT_TRUE(Factory().CreateEmitter("a_gas", "emitters/other.emt"));
    Fill(*Factory().Find("b_gas"));
  }
};

void ExpectSame(const ParticleEmitter& a, const ParticleEmitter& b) {
  EXPECT_EQ(a.fileName, b.fileName);
  EXPECT_EQ(a.ownerKind, b.ownerKind);
  EXPECT_EQ(a.ownerIndex, b.ownerIndex);
  EXPECT_EQ(a.active, b.active);
  EXPECT_EQ(a.relPos, b.relPos);
  EXPECT_EQ(a.dir, b.dir);
  EXPECT_EQ(a.particleSize, b.particleSize);
  EXPECT_EQ(a.volumeSize, b.volumeSize);
  EXPECT_EQ(a.particleLifeTime, b.particleLifeTime);
  EXPECT_EQ(a.onlyPosUpdate, b.onlyPosUpdate);
  EXPECT_EQ(a.unbound, b.unbound);
  EXPECT_EQ(a.unboundTime, b.unboundTime);
  EXPECT_EQ(a.startAlpha, b.startAlpha);
  EXPECT_EQ(a.endAlpha, b.endAlpha);
  EXPECT_EQ(a.globalPos, b.globalPos);
  EXPECT_EQ(a.reserved, b.reserved);
  EXPECT_EQ(a.initialVelocity, b.initialVelocity);
  EXPECT_EQ(a.autoUnbindTime, b.autoUnbindTime);
  EXPECT_EQ(a.activeTime, b.activeTime);
}

// Saved emitters come back field for field, in a fresh level, with new
// instances loaded from their files; each record is its name, its file name
// and 107 bytes of fields.
TEST_F(EmitterSaveTest, RoundTripKeepsEveryFieldAndReloadsTheInstances) {
  MakeTwo();
  const std::string bytes = Saved();
  const std::string tail = "b_gas";
  const size_t at = bytes.rfind(tail);
  ASSERT_NE(at, std::string::npos);
  // name, length word, file name, 107 bytes of fields to the end.
  EXPECT_EQ(bytes.size() - at - tail.size(), 8 + std::string("emitters/gas.emt").size() + 107);

  // A new level: its instances are not the saved ones.
  CallService(g_App.effects.releaseParticleEmitters, g_Game.particleEmitters);
  FreeEmitterInstances();
  g_Game.particleEmitters = CallService(g_App.effects.createParticleEmitters);
  ASSERT_TRUE(Factory().CreateEmitter("left_over", "emitters/gas.emt"));
  ASSERT_TRUE(Load(bytes));
  EXPECT_EQ(Factory().Find("left_over"), nullptr);
  ASSERT_EQ(Factory().Emitters().size(), 2u);
  ParticleEmitter* b = Factory().Find("b_gas");
  ASSERT_NE(b, nullptr);
  ParticleEmitter expected;
  expected.fileName = "emitters/gas.emt";
  Fill(expected);
  ExpectSame(*b, expected);
  for (const auto& [name, e] : Factory().Emitters()) EXPECT_NE(GetEmitter(e->emitterIndex), nullptr) << name;
  EXPECT_NE(Factory().Find("a_gas")->emitterIndex, b->emitterIndex);
}

// An emitter whose file is gone stays without an instance and is not stepped
// into the engine; the game goes on.
TEST_F(EmitterSaveTest, MissingFileOnLoadKeepsTheEmitterWithoutInstance) {
  MakeTwo();
  const std::string bytes = Saved();
  std::remove("emitters/other.emt");
  ASSERT_TRUE(Load(bytes));
  ParticleEmitter* e = Factory().Find("a_gas");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->emitterIndex, -1);
  e->active = 1;
  Frame(0.1f);
  EXPECT_NE(Log().find("don't create emitter [emitters/other.emt]"), std::string::npos);
}

// Damaged files are refused and logged; the level's emitters are then none.
TEST_F(EmitterSaveTest, DamagedFilesAreRefused) {
  MakeTwo();
  const std::string bytes = Saved();
  const size_t header = bytes.find("a_gas") - 16;  // the count and the first name's length word
  std::string huge = bytes;
  huge[header] = char(0xFF);
  huge[header + 6] = char(0x7F);
  std::string emptyName = bytes;  // the first name's length becomes 0: the names run into the fields
  emptyName[header + 8] = 0;
  std::string nanField = bytes;   // b_gas's size field (after 4 + 4 + 4 + 1 + 12 + 12 bytes)
  const size_t size = bytes.size() - 107 + 37;
  nanField.replace(size, 4, std::string("\x00\x00\xc0\x7f", 4));
  std::string twice = bytes;      // both names the same
  twice.replace(twice.rfind("b_gas"), 5, "a_gas");
  const std::string cases[] = {bytes.substr(0, bytes.size() - 1), bytes.substr(0, 20), "", "not an archive",
                               huge, emptyName, nanField, twice};
  for (const std::string& c : cases) {
    ASSERT_TRUE(Factory().CreateEmitter("before", "emitters/gas.emt"));
    EXPECT_FALSE(Load(c)) << c.size();
    EXPECT_TRUE(Factory().Emitters().empty()) << c.size();
  }
  EXPECT_TRUE(Load(bytes));
  EXPECT_NE(Log().find("The script emitters cannot be loaded"), std::string::npos);
}

// ---- damage zones ----------------------------------------------------------------------

class DamageZoneTest : public LevelFixture {};

// A zone's emitter: named by the prefix and the running number, at the centre,
// switched on, spread over the sphere, its particles living 30 times the time.
TEST_F(DamageZoneTest, ZonesMakeTheirEmitterOverTheSphere) {
  struct Case { int32_t kind; float radius, time; const char* name; float spread; };
  const Case cases[] = {{kPoisonGasZone, 100, 2, "gas0", 141.42136f}, {kRadiationZone, 10, 0.5f, "gas1", 14.142136f}};
  for (const Case& c : cases) {
    EXPECT_TRUE(CallService(g_App.tools.createDamageZone, c.kind, D3DXVECTOR3(5, 6, 7), c.radius, c.time, 3.0f,
                            std::string("gas"), std::string("emitters/gas.emt")));
    const ParticleEmitter& e = Emitter(c.name);
    EXPECT_EQ(e.active, 1);
    EXPECT_EQ(e.globalPos, D3DXVECTOR3(5, 6, 7));
    EXPECT_NEAR(e.volumeSize.x, c.spread, 1e-3f) << c.name;
    EXPECT_NEAR(e.volumeSize.z, c.spread, 1e-3f) << c.name;
    EXPECT_FLOAT_EQ(e.volumeSize.y, 5);  // the file's
    EXPECT_FLOAT_EQ(e.particleLifeTime, 30 * c.time);
  }
  EXPECT_EQ(g_Game.registry->SelfRemovableCount(), 2u);
}

// The zone lives its time on the game clock and then goes with its emitter; a
// zone without an emitter (taken name, missing file) lives all the same and
// removes nothing.
TEST_F(DamageZoneTest, ZoneEndsAfterItsTimeAndRemovesOnlyItsOwnEmitter) {
  ASSERT_TRUE(Factory().CreateEmitter("gas1", "emitters/gas.emt"));  // the second zone's name is taken
  const auto make = [](float time, const char* file) {
    return CallService(g_App.tools.createDamageZone, int32_t(kPoisonGasZone), D3DXVECTOR3(0, 0, 0), 50.0f, time,
                       1.0f, std::string("gas"), std::string(file));
  };
  EXPECT_TRUE(make(1.0f, "emitters/gas.emt"));   // gas0
  EXPECT_TRUE(make(1.0f, "emitters/gas.emt"));   // gas1 exists: no emitter of its own
  EXPECT_TRUE(make(2.0f, "emitters/none.emt"));  // gas2 cannot be made
  EXPECT_TRUE(make(0.0f, "emitters/gas.emt"));   // gas3, gone after the first pass
  EXPECT_EQ(g_Game.registry->SelfRemovableCount(), 4u);
  Frame(0.5f);
  EXPECT_EQ(g_Game.registry->SelfRemovableCount(), 3u);
  EXPECT_EQ(Factory().Find("gas3"), nullptr);
  Frame(0.5f);
  EXPECT_EQ(g_Game.registry->SelfRemovableCount(), 1u);
  EXPECT_EQ(Factory().Find("gas0"), nullptr);
  EXPECT_NE(Factory().Find("gas1"), nullptr);
  Frame(1.0f);
  EXPECT_EQ(g_Game.registry->SelfRemovableCount(), 0u);
  EXPECT_NE(Factory().Find("gas1"), nullptr);
}

// The zone knows whether the main hero stands inside its sphere.
TEST_F(DamageZoneTest, ZoneWatchesTheMainHero) {
  const int32_t savedHero = MainHeroIndex;
  g_Persons.persons[3] = std::make_unique<Person>();
  NotePersonFilled(3);
  MainHeroIndex = 3;
  DamageZone* zone = CreateDamageZone(kRadiationZone, D3DXVECTOR3(100, 0, 0), 50, 10, 1, "z", "emitters/gas.emt");
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->kind, kRadiationZone);
  struct Case { Vec3 hero; bool inside; };
  const Case cases[] = {{Vec3(0, 0, 0), false}, {Vec3(150, 0, 0), true}, {Vec3(100, 49, 0), true},
                        {Vec3(140, 31, 0), false}};
  for (const Case& c : cases) {
    g_Persons.persons[3]->position = c.hero;
    Frame(0.1f);
    EXPECT_EQ(zone->heroInside, c.inside) << c.hero.x << " " << c.hero.y;
  }
  EXPECT_NEAR(zone->timeLeft, 9.6f, 1e-4f);
  g_Persons.persons[3].reset();
  MainHeroIndex = savedHero;
}

}  // namespace
