// Numbers in the settings files: a value that is not a number, NaN, an
// infinity or a value out of range is refused with an error row naming the
// file, the key and the cause, and the reader keeps its default.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "Combat/ExplosionObjects.h"
#include "Hero/HeroState.h"
#include "Misc/LogMgr.h"
#include "Misc/SettingsNumber.h"
#include "Object/OBehavior/TurretOBehavior.h"
#include "RigidEmitters/RigidEmitters.h"

namespace {

namespace fs = std::filesystem;

// Checks number validation first on SettingsNumberProblem alone, then through the explosion,
// turret, rigid emitter and hero readers. The fixture gives each reader test an empty scratch
// folder as working directory and its own log, so relative paths resolve there and error rows can
// be read back. Each table case writes one file, loads it through its `read` callback, then has
// `good` look at a neighbouring key. `good` reuses the object `read` loaded, so the two must run
// in that order.
TEST(SettingsNumbers, TheCheckedNumberRefusesWhatIsNotAUsableNumber) {
  const struct {
    const char* text;
    bool ok;
    // A fragment the explanation must contain; it is checked for refused texts only. 1e9 is a
    // finite float above 1000, so it is "outside", while 1e40 exceeds the largest float (about
    // 3.4e38) and counts as "not finite".
    const char* cause;
  } cases[] = {{"12.5", true, ""},         {" 3 ", true, ""},
               {"-1", false, "outside"},   {"1e9", false, "outside"},
               {"nan", false, "NaN"},      {"-nan", false, "NaN"},
               {"inf", false, "not finite"}, {"1e40", false, "not finite"},
               {"", false, "not a number"}, {"12abc", false, "not a number"},
               {"0x10", false, "not a number"}};
  for (const auto& c : cases) {
    // -7 lies outside the accepted 0 to 1000, so finding it afterwards shows that a refusal left
    // the output untouched.
    float v = -7;
    const std::string why = SettingsNumberProblem(c.text, 0.0f, 1000.0f, &v);
    EXPECT_EQ(why.empty(), c.ok) << c.text << ": " << why;
    if (!c.ok) {
      EXPECT_NE(why.find(c.cause), std::string::npos) << c.text << ": " << why;
      EXPECT_FLOAT_EQ(v, -7) << c.text;
    }
  }
}

// Each reader is given a file with one damaged number beside good ones.
class SettingsNumbersReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process id keeps test processes running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("kavel_settings_numbers_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "scripts/Explosions");
    fs::create_directories(dir_ / "persons");
    fs::current_path(dir_);
    log_.reset(new LogMgr(LOG_FILE_NAME));
    previous_ = SetLogMgr(log_.get());
  }
  void TearDown() override {
    // The earlier log goes back in before log_ is destroyed, so the global pointer is not left on
    // a deleted object.
    SetLogMgr(previous_);
    log_.reset();
    DestroyExplosionManager();
    // The process leaves the scratch folder before it is deleted.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static std::string Log() {
    std::ifstream in(LOG_FILE_NAME);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path old_, dir_;
  std::unique_ptr<LogMgr> log_;
  LogMgr* previous_ = nullptr;
};

TEST_F(SettingsNumbersReaders, EachReaderNamesTheFileAndKeyAndKeepsTheDefault) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    const char* key;           // as the error row names it
    std::function<float()> read;  // loads the file; the value of the damaged key
    float expected;            // the reader's default
    std::function<float()> good;  // a good key of the same file
    float goodExpected;
  };
  // The callbacks below capture these variables by reference, so the table can be built while they
  // are still null; `hero` is filled in just before the loop.
  HeroStateAbilities* hero = nullptr;
  std::unique_ptr<CTurretOBehavior> turret;
  std::unique_ptr<RigidEmittersFactory> rigid;
  const auto explosion = [](const char* field) {
    return [field] {
      // Dropping the manager makes the next GetExplosionManager call read the file this case has
      // just written.
      DestroyExplosionManager();
      const ExplosionSettings* s = GetExplosionManager()->FindSettings("Grenade");
      // -1 equals none of the expected values (0, 2 and 50), so a missing "Grenade" fails the
      // comparison.
      if (!s) return -1.0f;
      return std::string(field) == "maxHpDamage" ? s->maxHpDamage : s->lifeTime;
    };
  };
  const Case cases[] = {
      {"explosion NaN", "scripts/Explosions/settings.xml",
       "<r><Grenade maxHpDamage=\"nan\" lifeTime=\"2\"/></r>", "Grenade.maxHpDamage", explosion("maxHpDamage"), 0,
       explosion("lifeTime"), 2},
      {"explosion out of range", "scripts/Explosions/settings.xml",
       "<r><Grenade maxHpDamage=\"50\" lifeTime=\"-3\"/></r>", "Grenade.lifeTime", explosion("lifeTime"), 0,
       explosion("maxHpDamage"), 50},
      {"turret infinite rate", "turret.xml", "<turret rof=\"inf\" damage=\"7\"/>", "rof",
       [&] {
         // A new object for each case, so the value seen is the default and not one left by an
         // earlier load.
         turret = std::make_unique<CTurretOBehavior>(-1, "gun");
         turret->LoadSettings("turret.xml");
         return turret->settings.rof;
       },
       1.0f, [&] { return turret->settings.damage; }, 7},
      {"turret angle out of range", "turret.xml", "<turret min_hor=\"-9000\" max_hor=\"30\"/>", "min_hor",
       [&] {
         turret = std::make_unique<CTurretOBehavior>(-1, "gun");
         turret->LoadSettings("turret.xml");
         return turret->settings.minHor;
       },
       -10, [&] { return turret->settings.maxHor; }, 30},
      {"turret position with NaN", "turret.xml", "<turret local_pos=\"1 nan 3\" local_rot=\"0 2 0\"/>",
       "local_pos",
       [&] {
         turret = std::make_unique<CTurretOBehavior>(-1, "gun");
         turret->LoadSettings("turret.xml");
         return turret->settings.localPos.y;
       },
       0, [&] { return turret->settings.localRot.y; }, 2},
      {"rigid emitter endless count", "particles/a.ini", "[debris]\ntotal_num = 4000000000\nlife_time = 2\n",
       "total_num",
       [&] {
         // 4000000000 still fits in 32 unsigned bits (up to 4294967295), so it is the range check
         // that refuses it. With no description stored there is no good key to read, hence the
         // constant 0 below.
         rigid = std::make_unique<RigidEmittersFactory>("particles");
         return float(rigid->Descs().count("debris"));  // a count of 0 leaves no description
       },
       0, [&] { return 0.0f; }, 0},
      {"rigid emitter NaN life", "particles/a.ini", "[debris]\ntotal_num = 4\nlife_time = nan\n", "life_time",
       [&] {
         rigid = std::make_unique<RigidEmittersFactory>("particles");
         return rigid->Descs().at("debris").life_time;
       },
       0, [&] { return float(rigid->Descs().at("debris").total_num); }, 4},
      {"rigid emitter vector", "particles/a.ini", "[debris]\ntotal_num = 4\nvelocity = 1;inf;3\n", "velocity",
       [&] {
         // Only the damaged component falls back: "1;inf;3" gives y = 0 and keeps z = 3.
         rigid = std::make_unique<RigidEmittersFactory>("particles");
         return rigid->Descs().at("debris").velocity.y;
       },
       0, [&] { return rigid->Descs().at("debris").velocity.z; }, 3},
      {"hero sound radius", "persons/mainhero.cfg",
       "[SoundEvents]\nstepSoundRadius: nan\nrunSoundRadius: 900\nsneakSoundRadius: 1e30\n", "stepSoundRadius",
       [&] {
         hero->LoadSoundRadii("persons/mainhero.cfg");
         return hero->stepSoundRadius;
       },
       HERO_STEP_SOUND_RADIUS, [&] { return hero->runSoundRadius; }, 900},
  };
  hero = new HeroStateAbilities();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "turret.xml" has an empty parent path, so "." stands in for it.
    fs::create_directories(fs::path(c.file).parent_path().empty() ? "." : fs::path(c.file).parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before
    // `read` opens it.
    std::ofstream(c.file) << c.text;
    // The log grows across cases; its length here marks where this case's rows begin.
    const size_t before = Log().size();
    EXPECT_FLOAT_EQ(c.read(), c.expected);
    EXPECT_FLOAT_EQ(c.good(), c.goodExpected);
    const std::string rows = Log().substr(before);
    const std::string named = std::string("The setting &quot;") + c.key + "&quot; in &quot;";  // as the page shows it
    const size_t at = rows.find(named);
    ASSERT_NE(at, std::string::npos) << rows;
    // Searching from `at` ties the file name and the refusal to the row naming the key, not to
    // text before it.
    EXPECT_NE(rows.find(fs::path(c.file).filename().string(), at), std::string::npos) << rows;
    EXPECT_NE(rows.find("cannot be used", at), std::string::npos) << rows;
  }
  // The second out-of-range radius of the hero's file is refused as well.
  EXPECT_FLOAT_EQ(hero->sneakSoundRadius, HERO_SNEAK_SOUND_RADIUS);
  turret.reset();
  rigid.reset();
  delete hero;
}

}  // namespace
