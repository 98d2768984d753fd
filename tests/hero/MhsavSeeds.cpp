// Writes the ".mhsav" fuzz seeds: a fresh hero state, one riding a mover with
// the full ability set mid-fade and a drain running, one with slow time on and
// a handheld part the device refuses, one crouched and in the water, and one as
// older saves end (without the hero's movement record); and three with game
// mode 2's help panel part: a line showing at 4 s, a timer past the panel's 9 s,
// and a part cut after its archive header.
//   kavel_mhsavseeds tests/hero/mhsav_seeds
#include <boost/archive/binary_oarchive.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Hero/HeroAltFrame.h"
#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Misc/FrameTime.h"
#include "Hero/HeroController.h"
#include "tests/ScopedServices.h"

namespace {

std::string Bytes(const HeroStateAbilities& h) {
  std::ostringstream out;
  h.Save(out);
  return out.str();
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_mhsavseeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  FrameTime = 0.1f;
  bool ok = true;
  {
    HeroStateAbilities h;
    ok &= Write(folder + "/fresh.mhsav", Bytes(h));
    // The movement record is the last twelve bytes (its length and its eight).
    const std::string bytes = Bytes(h);
    ok &= Write(folder + "/older_without_movement.mhsav", bytes.substr(0, bytes.size() - 12));
  }
  {
    HeroStateAbilities h;
    g_Hero.crouching = 1, g_Hero.crouchBlend = 0.6f, g_Hero.landing = 1;
    g_HeroAltFrame.inZone5 = 1, g_HeroAltFrame.wasInZone5 = 1;
    ok &= Write(folder + "/crouched_in_water.mhsav", Bytes(h));
    g_Hero = HeroMoveState();
    g_HeroAltFrame = HeroAltFrameState();
  }
  {
    HeroStateAbilities h;
    h.attachedToMover = 1, h.moverId = 2, h.moveDisabled = 1, h.yawLimit = 0.4f;
    h.CreateMutantAbilities(true);
    MutantAbilities& s = *h.abilities;
    s.AddXRay();
    s.AddFlashSpeed();
    s.AddMadWave();
    s.AddTimeUp();
    s.GetAbility(ABILITY_FLASH_SPEED)->timer = 10;
    s.Activate(ABILITY_FLASH_SPEED, true);
    for (int i = 0; i < 4; ++i) s.Update(0.1f);
    s.Activate(ABILITY_XRAY, true);
    s.draining = 1, s.lockEnabled = 0, s.drainTarget = 5, s.lockedTarget = 5, s.drainTime = 0.3f;
    ok &= Write(folder + "/riding_full_set.mhsav", Bytes(h));
  }
  {
    HeroStateAbilities h;
    h.CreateMutantAbilities(true);
    h.abilities->AddTimeUp();
    h.abilities->Activate(ABILITY_TIME_UP, false);
    h.abilities->Update(0.1f);
    const std::string bytes = Bytes(h);
    // A handheld part of four bytes in place of the handheld flag 0: after the
    // archive's header and 63 bytes of the hero state's values.
    std::ostringstream head;
    { boost::archive::binary_oarchive ar(head); }
    const size_t at = head.str().size() + 63;
    ok &= Write(folder + "/slow_time_handheld.mhsav",
                bytes.substr(0, at) + std::string("\1\4\0\0\0wxyz", 9) + bytes.substr(at + 1));
    ResetSlowMotion();
  }
  {
    // The help panel's part as the panel writes it: the archive's header, the
    // timer, then the line.
    auto part = [](float timer, int32_t line, size_t cut) {
      std::ostringstream out;
      {
        boost::archive::binary_oarchive ar(out);
        ar.save_binary(&timer, 4);
        ar.save_binary(&line, 4);
      }
      const std::string bytes = out.str();
      return bytes.substr(0, bytes.size() - cut);
    };
    struct Seed {
      const char* file;
      std::string bytes;
    } seeds[] = {{"/help_panel_showing.mhsav", part(4, 0, 0)},
                 {"/help_panel_late_timer.mhsav", part(12, 1, 0)},
                 {"/help_panel_cut.mhsav", part(4, 1, 6)}};
    for (const Seed& seed : seeds) {
      ScopedService panel(g_App.menus.saveHelpPanel, [&](std::ostream& out) { out << seed.bytes; });
      HeroStateAbilities h;
      h.CreateMutantAbilities(true);
      h.abilities->AddXRay();
      ok &= Write(folder + seed.file, Bytes(h));
    }
  }
  return ok ? 0 : 1;
}
