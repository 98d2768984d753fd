// The hero state's ".mhsav": the abilities' order and presence bytes, a round
// trip of the state, the set, the timers, the fade phases and slow time, and
// damaged files, which are refused and change nothing.
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Hero/HeroAltFrame.h"
#include "Misc/LogMgr.h"
#include "Hero/HeroController.h"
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

// The movement record at the file's end: its length (8) and its eight bytes.
constexpr size_t kMovementPart = 12;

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
  g_Hero = HeroMoveState();
  g_HeroAltFrame = HeroAltFrameState();
  const std::string bytes = SaveHero(Hero());
  // The mode's part (game mode 2) is an empty length after the two flags; the
  // movement record of a hero standing on dry ground follows (eight bytes).
  ASSERT_GE(bytes.size(), 6u + kMovementPart);
  EXPECT_EQ(bytes.substr(bytes.size() - kMovementPart - 6, 6), std::string("\0\0\0\0\0\0", 6));
  EXPECT_EQ(bytes.substr(bytes.size() - kMovementPart), std::string("\x08\0\0\0", 4) + std::string(8, '\0'));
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

// The hero's crouch (flag, blend, landing dip) and the water zone's two flags
// come back with the hero state; a file written before they were kept loads
// and leaves them as they are.
TEST_F(HeroTest, TheMovementRecordBringsBackTheCrouchAndTheWaterZoneFlags) {
  g_Hero = HeroMoveState();
  g_HeroAltFrame = HeroAltFrameState();
  g_Hero.crouching = 1, g_Hero.crouchBlend = 0.45f, g_Hero.landing = 1;
  g_HeroAltFrame.inZone5 = 1, g_HeroAltFrame.wasInZone5 = 0;
  const std::string bytes = SaveHero(Hero());
  g_Hero = HeroMoveState();
  g_HeroAltFrame = HeroAltFrameState();
  std::istringstream in(bytes);
  ASSERT_TRUE(Hero().Load(in));
  EXPECT_EQ(g_Hero.crouching, 1);
  EXPECT_FLOAT_EQ(g_Hero.crouchBlend, 0.45f);
  EXPECT_EQ(g_Hero.landing, 1);
  EXPECT_EQ(g_HeroAltFrame.inZone5, 1);
  EXPECT_EQ(g_HeroAltFrame.wasInZone5, 0);

  // The same file without its movement record, as an older save has it.
  g_Hero.crouching = 0, g_Hero.crouchBlend = 0.2f, g_Hero.landing = 0;
  g_HeroAltFrame.inZone5 = 0, g_HeroAltFrame.wasInZone5 = 1;
  std::istringstream older(bytes.substr(0, bytes.size() - kMovementPart));
  ASSERT_TRUE(Hero().Load(older));
  EXPECT_EQ(g_Hero.crouching, 0);
  EXPECT_FLOAT_EQ(g_Hero.crouchBlend, 0.2f);
  EXPECT_EQ(g_HeroAltFrame.inZone5, 0);
  EXPECT_EQ(g_HeroAltFrame.wasInZone5, 1);
  g_Hero = HeroMoveState();
  g_HeroAltFrame = HeroAltFrameState();
}

// A damaged movement record refuses the whole file: logged, and neither the
// hero state nor the hero's crouch and water flags change.
TEST_F(HeroTest, ADamagedMovementRecordIsRefusedAndLogged) {
  SetLogMgr(new LogMgr("hero_test_log.html"));
  g_Hero = HeroMoveState();
  g_HeroAltFrame = HeroAltFrameState();
  g_Hero.crouching = 1, g_Hero.crouchBlend = 0.5f;
  g_HeroAltFrame.inZone5 = g_HeroAltFrame.wasInZone5 = 1;
  Hero().yawLimit = 0.5f;
  const std::string good = SaveHero(Hero());
  const size_t record = good.size() - 8;  // the record's bytes after its length
  auto with = [&](size_t at, const std::string& b) {
    std::string bad = good;
    bad.replace(at, b.size(), b);
    return bad;
  };
  const float nan = std::nanf(""), big = 1.5f;
  std::string nanBlend(4, '\0'), bigBlend(4, '\0');
  std::memcpy(&nanBlend[0], &nan, 4);
  std::memcpy(&bigBlend[0], &big, 4);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"crouch flag 2", with(record, "\x02")},
      {"water flag 7", with(record + 6, "\x07")},
      {"blend not a number", with(record + 1, nanBlend)},
      {"blend above 1", with(record + 1, bigBlend)},
      {"a record of three bytes", good.substr(0, record - 4) + std::string("\x03\0\0\0abc", 7)},
      {"a record cut short", good.substr(0, good.size() - 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    delete g_HeroState;
    g_HeroState = new HeroStateAbilities();
    g_Hero.crouching = 0, g_Hero.crouchBlend = 0.25f;
    g_HeroAltFrame.inZone5 = g_HeroAltFrame.wasInZone5 = 0;
    std::istringstream in(c.bytes);
    EXPECT_FALSE(Hero().Load(in));
    EXPECT_EQ(Hero().yawLimit, HeroStateAbilities().yawLimit);
    EXPECT_EQ(g_Hero.crouching, 0);
    EXPECT_FLOAT_EQ(g_Hero.crouchBlend, 0.25f);
    EXPECT_EQ(g_HeroAltFrame.inZone5, 0);
    EXPECT_EQ(g_HeroAltFrame.wasInZone5, 0);
  }
  SetLogMgr(nullptr);
  EXPECT_NE(ReadFile("hero_test_log.html").find("The hero state cannot be loaded: a movement"), std::string::npos);
  g_Hero = HeroMoveState();
  g_HeroAltFrame = HeroAltFrameState();
}

}  // namespace
