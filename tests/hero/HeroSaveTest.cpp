// The hero state's ".mhsav": the abilities' order and presence bytes, a round
// trip of the state, the set, the timers, the fade phases and slow time, and
// damaged files, which are refused and change nothing.
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>

#include <fstream>
#include <iterator>
#include <sstream>

#include "Misc/LogMgr.h"
#include "tests/hero/HeroFixture.h"

namespace {

std::string SaveSet(const MutantAbilities& s) {
  std::ostringstream out;
  s.Save(out);
  return out.str();
}

// Where the handheld flag stands: after the archive's header and 63 bytes of
// the hero state's values.
size_t HandheldFlagOffset() {
  std::ostringstream head;
  { boost::archive::binary_oarchive ar(head); }
  return head.str().size() + 63;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string SaveHero(const HeroStateAbilities& h) {
  std::ostringstream out;
  EXPECT_TRUE(h.Save(out));
  return out.str();
}

TEST_F(HeroTest, TheSetStoresItsAbilitiesInTheOrderFourOneThreeTwo) {
  MutantAbilities& s = Set();
  s.AddFlashSpeed();
  s.AddMadWave();
  std::istringstream in(SaveSet(s));
  boost::archive::binary_iarchive ar(in);
  uint8_t present = 0;
  ar >> present;
  EXPECT_EQ(present, 1);  // id 4
  MadWaveAbility wave(nullptr);
  wave.Serialize(ar);
  EXPECT_EQ(wave.abilityId, ABILITY_MAD_WAVE);
  ar >> present;
  EXPECT_EQ(present, 1);  // id 1
  FlashSpeedAbility speed(nullptr);
  speed.Serialize(ar);
  EXPECT_EQ(speed.abilityId, ABILITY_FLASH_SPEED);
  EXPECT_EQ(speed.reactivateDelay, 10);
  ar >> present;
  EXPECT_EQ(present, 0);  // id 3
  ar >> present;
  EXPECT_EQ(present, 0);  // id 2
  float energy = 0;
  ar >> energy;
  EXPECT_EQ(energy, s.energy);
}

TEST_F(HeroTest, ARoundTripRestoresStateSetTimersFadesAndSlowTimeWithoutTheMutantFile) {
  HeroStateAbilities& h = Hero();
  h.handsDisabled = 1, h.moveDisabled = 1, h.yawLimit = 0.25f, h.moverId = 4, h.attachedToMover = 1;
  h.attachOffset = D3DXVECTOR3(1, 2, 3), h.attachRotY = 0.5f, h.dontCrouch = 1, h.dontLeaveVehicle = 1;
  DamageZoneExposure = 42;
  MutantAbilities& s = Set();
  s.AddFlashSpeed();
  s.AddTimeUp();
  s.AddXRay();
  s.GetAbility(ABILITY_FLASH_SPEED)->timer = 10;
  s.Activate(ABILITY_FLASH_SPEED, true);
  Run(s, 0.3f);
  s.AddTimeUp();
  s.Activate(ABILITY_TIME_UP, false);  // FlashSpeed goes off, its fade-in goes on
  s.Update(0.1f);
  s.SelectNext();
  s.specActiveFlag = 1;
  s.SetEnergy(33);
  const auto& f = *static_cast<FlashSpeedAbility*>(s.GetAbility(ABILITY_FLASH_SPEED));
  const int phase = f.phase;
  const float fadeIn = f.fadeInTimer;
  const int selected = s.SelectedId();
  const std::string bytes = SaveHero(h);

  // A fresh state (and slow time reset) reads it back; the mutant description
  // is not there to be read.
  delete g_HeroState;
  ResetSlowMotion();
  DamageZoneExposure = 100;
  g_HeroState = new HeroStateAbilities();
  std::istringstream in(bytes);
  ASSERT_TRUE(Hero().Load(in));
  EXPECT_EQ(SaveHero(Hero()), bytes);
  HeroStateAbilities& r = Hero();
  EXPECT_EQ(r.handsDisabled, 1);
  EXPECT_EQ(r.yawLimit, 0.25f);
  EXPECT_EQ(r.moverId, 4);
  EXPECT_EQ(r.attachOffset.z, 3);
  EXPECT_EQ(r.dontLeaveVehicle, 1);
  EXPECT_EQ(DamageZoneExposure, 42);
  ASSERT_NE(r.abilities, nullptr);
  MutantAbilities& t = *r.abilities;
  EXPECT_FLOAT_EQ(t.energy, 33);
  EXPECT_EQ(t.specActiveFlag, 1);
  EXPECT_EQ(t.SelectedId(), selected);
  EXPECT_TRUE(t.IsAbilityActive(ABILITY_TIME_UP));
  EXPECT_EQ(t.GetAbility(ABILITY_TIME_UP)->owner, &t);
  const auto& g = *static_cast<FlashSpeedAbility*>(t.GetAbility(ABILITY_FLASH_SPEED));
  EXPECT_EQ(g.phase, phase);
  EXPECT_EQ(g.fadeInTimer, fadeIn);
  EXPECT_EQ(g.processSoundSlot, -1);
  EXPECT_EQ(SlowMo, 1);
  EXPECT_FLOAT_EQ(HeroSpeedFactor, 5);
}

TEST_F(HeroTest, AStateWithoutHandheldOrSetEndsWithTwoZeroFlagsAndItsModePart) {
  const std::string bytes = SaveHero(Hero());
  // The mode's part (game mode 2) is an empty length after the two flags.
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes.substr(bytes.size() - 6), std::string("\0\0\0\0\0\0", 6));
}

TEST_F(HeroTest, DamagedFilesAreRefusedWithALogLineAndChangeNothing) {
  SetLogMgr(new LogMgr("hero_test_log.html"));
  Set().AddXRay();
  Hero().yawLimit = 0.5f;
  const std::string good = SaveHero(Hero());
  delete g_HeroState;
  g_HeroState = new HeroStateAbilities();
  const std::string fresh = SaveHero(Hero());
  std::string badFlag = good;
  badFlag[HandheldFlagOffset()] = 7;  // neither 0 nor 1
  std::string longPart = good;
  longPart[HandheldFlagOffset() + 5] = 0x7f;  // the set's length beyond the file
  for (const std::string& bad : {good.substr(0, good.size() / 2), good.substr(0, good.size() - 1), badFlag,
                                 longPart, std::string("junk")}) {
    std::istringstream in(bad);
    EXPECT_FALSE(Hero().Load(in)) << bad.size();
    EXPECT_EQ(SaveHero(Hero()), fresh);
    EXPECT_EQ(Hero().abilities, nullptr);
  }
  SetLogMgr(nullptr);
  EXPECT_NE(ReadFile("hero_test_log.html").find("The hero state cannot be loaded"), std::string::npos);
}

TEST_F(HeroTest, ASavedHandheldIsSkippedAndTheSetStillReadsRight) {
  MutantAbilities& s = Set();
  s.AddMadWave();
  s.SetEnergy(61);
  const std::string good = SaveHero(Hero());
  const size_t at = HandheldFlagOffset();
  ASSERT_EQ(good[at], 0);  // no handheld
  // The same file with a handheld part of three bytes before the set.
  const std::string withHandheld = good.substr(0, at) + std::string("\1\3\0\0\0abc", 8) + good.substr(at + 1);
  delete g_HeroState;
  g_HeroState = new HeroStateAbilities();
  std::istringstream in(withHandheld);
  ASSERT_TRUE(Hero().Load(in));
  ASSERT_NE(Hero().abilities, nullptr);
  EXPECT_FLOAT_EQ(Hero().abilities->energy, 61);
  EXPECT_NE(Hero().abilities->GetAbility(ABILITY_MAD_WAVE), nullptr);
}

}  // namespace
