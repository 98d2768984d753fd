// Writes the ".pcsav" fuzz seeds: controllers of the fuzz target's level with
// running states of every kind that keeps working variables (path chains in
// each phase, a half-finished shot, jumps, waits), an attached controller and
// states naming persons and way points beyond the tables.
//   kavel_pcsavseeds tests/perscontrol/pcsav_seeds
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "PersonControllers/PersonControllers.h"
#include "tests/perscontrol/PcsavLevel.h"

namespace {

StateMachineState State(int32_t kind, std::initializer_list<std::pair<int, float>> floats = {}) {
  StateMachineState s;
  s.kind = kind;
  for (const auto& [slot, value] : floats) s.p[slot].f = value;
  return s;
}

bool Write(const std::string& path, PersonControllersManager& m) {
  std::ofstream out(path, std::ios::binary);
  m.Save(out);
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_pcsavseeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  pcsavlevel::Build();
  bool ok = true;
  {
    PersonControllersManager m;
    ok = Write(folder + "/empty_queues.pcsav", m) && ok;
    // A path chain in each phase, toward the last way point.
    for (uint8_t phase = 0; phase < 4; ++phase) {
      StateMachineState s = State(phase == 3 ? SLIDE_TO_NAK_POINT : SLIDE_BY_PATH_CHAIN, {{0, 200}});
      s.p[4].b = phase;
      s.p[5].i = 1;
      s.p[6].i = 2;
      s.p[3].i = 9;
      m.Find(phase % 3)->stateMachine->AddState(s);
    }
    m.Find(1)->stateMachine->stopRequest = 1;
    ok = Write(folder + "/path_chains.pcsav", m) && ok;
  }
  {
    PersonControllersManager m;
    StateMachineState fire = State(FIRE_TO, {{3, 1.5f}, {14, 1}, {15, 2}, {16, 3}});
    fire.p[0].i = 2;
    fire.p[1].b = 2;
    fire.p[13].b = 1;
    fire.p[12].b = 1;
    m.Find(1)->stateMachine->AddState(fire);
    StateMachineState hold = fire;
    hold.p[1].b = 3;
    hold.p[10].b = 1;
    m.Find(2)->stateMachine->AddState(hold);
    m.Find(0)->stateMachine->AddState(State(WAIT, {{0, 2}}));
    m.Find(0)->stateMachine->AddState(State(WAIT_ANY_STATE));
    PersonController& c = *m.Find(0);
    c.attached = 1;
    c.attachedNak = 3;
    c.attachLocalOffset = Vec3(0.5f, 0, 0.5f);
    ok = Write(folder + "/firing_attached.pcsav", m) && ok;
  }
  {
    PersonControllersManager m;
    const int32_t kinds[] = {JUMP_TO, JUMP_TO_ANGLE, JUMP_TO_POS, JUMP_TO_POS_TIMED, KILL_PERSON, SLIDE_TO_PATH,
                             SLIDE_TO_POINT, WAIT_MOTION, WAIT_BASE, SET_VAR_GLOBAL, KNOCK_MAIN_HERO};
    int k = 0;
    for (int32_t kind : kinds) {
      StateMachineState s = State(kind, {{0, 150}, {5, 0.5f}, {6, 120}});
      s.p[0].i = k % 2 ? 200000 : 1;  // every other one beyond the tables
      s.p[3].i = 9;
      s.p[5].x = 2;
      s.name = kind == SET_VAR_GLOBAL ? "seeded" : "";
      m.Find(k % 3)->stateMachine->AddState(s);
      ++k;
    }
    ok = Write(folder + "/jumps_and_stale_indices.pcsav", m) && ok;
  }
  pcsavlevel::Release();
  return ok ? 0 : 1;
}
