/*
 * Turns the text after a physics console command into a change on the live Physics object or its
 * SDK scene, and answers a float. A handler typically turns away blank text with 0, fetches the
 * object through a shared guard, applies the parsed number and answers 1; the raycast switch and
 * the statistics dump depart from this. The settings live in the objects they change, not here.
 * The command table is empty until it is registered.
 */
#include "PhysX/PhysConsole.h"

#include "Misc/Services.h"

#include <cstdio>
#include <cstdlib>

#include "LUA/LogMgr.h"
#include "PhysX/PhysX.h"

namespace {

std::vector<PhysicsConsoleCommand> g_commands;

bool Empty(const std::string& args) { return args.find_first_not_of(" \t\r\n") == std::string::npos; }
// Text with no leading number gives 0, so "on" switches a command off just as "0" does.
int IntArg(const std::string& args) { return (int)std::strtol(args.c_str(), nullptr, 10); }
float FloatArg(const std::string& args) { return std::strtof(args.c_str(), nullptr); }

// The handlers that need the scene: nothing while physics is off or missing.
Physics* Ready() {
  if (!PhysicsAvailable || !g_Physics) return nullptr;
  return g_Physics;
}

// fmt must take exactly two %d. The text is cut at 159 characters, then copied into the returned
// string.
std::string Pair(const char* fmt, int a, int b) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

}  // namespace

float NxVisCommand(const std::string& args) {
  if (Empty(args)) return 0;
  Physics* p = Ready();
  if (!p) return 0;
  float v = FloatArg(args);
  if (NxPhysicsSDK* sdk = p->m_physSDK) {
    // With "nx_vis 2" the scale becomes 0.6 and each switch below gets 2; with 0 they all go off.
    sdk->setParameter(NX_VISUALIZATION_SCALE, v * 0.3f);
    const NxParameter params[] = {
        NX_VISUALIZE_COLLISION_SHAPES,  NX_VISUALIZE_ACTOR_AXES,        NX_VISUALIZE_CONTACT_POINT,
        NX_VISUALIZE_CONTACT_NORMAL,    NX_VISUALIZE_JOINT_LOCAL_AXES,  NX_VISUALIZE_JOINT_WORLD_AXES,
        NX_VISUALIZE_JOINT_LIMITS,      NX_VISUALIZE_COLLISION_FNORMALS, NX_VISUALIZE_COLLISION_EDGES,
        NX_VISUALIZE_COLLISION_CCD,     NX_VISUALIZE_COLLISION_SKELETONS};
    for (NxParameter param : params) sdk->setParameter(param, v);
  }
  p->m_debugVisualization = v != 0;
  return 1;
}

float NxTmCommand(const std::string& args) {
  if (Empty(args)) return 0;
  Physics* p = Ready();
  if (!p) return 0;
  if (p->m_scene)
    p->m_scene->setTiming(1.0f / 60.0f, 8, IntArg(args) != 0 ? NX_TIMESTEP_FIXED : NX_TIMESTEP_VARIABLE);
  return 1;
}

float NxActCommand(const std::string& args) {
  if (Empty(args)) return 0;
  Physics* p = Ready();
  if (!p) return 0;
  // While this is false, simulate() and update() return at once and the scene's debug picture is
  // not drawn.
  p->m_active = IntArg(args) != 0;
  return 1;
}

float NxActHWCommand(const std::string& args) {
  if (Empty(args)) return 0;
  Physics* p = Ready();
  if (!p) return 0;
  p->m_hwActorsOn = IntArg(args) != 0;
  return 1;
}

float NxCrCommand(const std::string& args) {
  if (Empty(args)) return 0;
  Physics* p = Ready();
  if (!p) return 0;
  // Zero makes the scene ignore contacts between these actor groups; any other number asks for
  // reports on first and continued touch. Either way the flags that createScene gave the pairs are
  // replaced.
  NxU32 flags = IntArg(args) != 0 ? (NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH) : NX_IGNORE_PAIR;
  if (p->m_scene) {
    p->m_scene->setActorGroupPairFlags(1, 2, flags);
    p->m_scene->setActorGroupPairFlags(2, 2, flags);
    p->m_scene->setActorGroupPairFlags(2, 3, flags);
  }
  return 1;
}

float NxStatsCommand(const std::string& args) {
  if (Empty(args)) return 0;
  int n = IntArg(args);
  // The script part needs no physics, so it is printed before the Ready() test; the command still
  // answers 0 afterwards if physics is missing.
  if (n != 0) {
    LOG_MSG(1, "SCRIPTS STATISTICS");
    if (g_App.script.scriptStatistics) {
      ScriptStatistics s = g_App.script.scriptStatistics();
      for (const auto& kv : s.runs) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "[%s] num call [%d]", kv.first.c_str(), kv.second);
        LOG_MSG(2, buf);
      }
      char buf[160];
      std::snprintf(buf, sizeof buf, "scripts updates [%d] average ticks [%f]", s.updates, s.averageTicks);
      LOG_MSG(2, buf);
    }
    LOG_MSG(1, "SCRIPTS STATISTICS END");
  }
  Physics* p = Ready();
  if (!p) return 0;
  if (n == 0) return 1;
  NxSceneStats st;
  if (p->m_scene) p->m_scene->getStats(st);
  LOG_MSG(2, "SCENE STATISTICS");
  LOG_MSG(2, "collisions:");
  LOG_MSG(2, Pair("numContacts [%d] maxContacts [%d]", st.numContacts, st.maxContacts));
  LOG_MSG(2, Pair("numPairs [%d] maxPairs [%d]", st.numPairs, st.maxPairs));
  LOG_MSG(2, "sleep:");
  LOG_MSG(2, Pair("numDynamicActorsInAwakeGroups [%d] maxDynamicActorsInAwakeGroups [%d]",
                  st.numDynamicActorsInAwakeGroups, st.maxDynamicActorsInAwakeGroups));
  LOG_MSG(2, "solver:");
  LOG_MSG(2, Pair("numAxisConstraints [%d] maxAxisConstraints [%d]", st.numAxisConstraints, st.maxAxisConstraints));
  LOG_MSG(2, Pair("numSolverBodies [%d] maxSolverBodies [%d]", st.numSolverBodies, st.maxSolverBodies));
  LOG_MSG(2, "scene:");
  LOG_MSG(2, Pair("numActors [%d] maxActors [%d]", st.numActors, st.maxActors));
  LOG_MSG(2, Pair("numDynamicActors [%d] maxDynamicActors [%d]", st.numDynamicActors, st.maxDynamicActors));
  LOG_MSG(2, Pair("numStaticShapes [%d] maxStaticShapes [%d]", st.numStaticShapes, st.maxStaticShapes));
  LOG_MSG(2, Pair("numDynamicShapes [%d] maxDynamicShapes [%d]", st.numDynamicShapes, st.maxDynamicShapes));
  LOG_MSG(2, Pair("numJoints [%d] maxJoints [%d]", st.numJoints, st.maxJoints));
  // These are the counts saved at the last step: simulate() copies the running counters into them
  // and then zeroes the counters.
  LOG_MSG(2, Pair("raycastClosest [%d] raycastAny [%d]", p->m_lastRayCastClosest, p->m_lastRayCastAny));
  CallService(g_App.level.printResourceMap);
  return 1;
}

float NxTraceContactsCommand(const std::string& args) {
  if (Empty(args)) return 0;
  Physics* p = Ready();
  if (!p) return 0;
  p->m_traceContacts = IntArg(args) != 0;
  return 1;
}

float NxDisableRaycastCommand(const std::string& args) {
  if (Empty(args)) return 0;
  bool off = IntArg(args) != 0;
  if (g_Physics) g_Physics->m_raycastsOff = off;
  // The answer is the state asked for, not success: "1" gives 1, while "0" and blank text both
  // give 0, with or without a physics object.
  return off ? 1.0f : 0.0f;
}

template <float (*F)(const std::string&)>
float ConsoleForm(const char*, const char* arg) {
  // A null argument becomes empty text, which the handlers answer with 0. F is a template
  // parameter so that each command gets its own plain function pointer.
  return F(arg ? arg : "");
}

void RegisterPhysicsConsoleCommands() {
  // Assigning the whole list means a second call replaces the entries instead of doubling them.
  g_commands = {
      {"nx_vis", NxVisCommand, ConsoleForm<NxVisCommand>},
      {"nx_tm", NxTmCommand, ConsoleForm<NxTmCommand>},
      {"nx_act", NxActCommand, ConsoleForm<NxActCommand>},
      {"nx_actHW", NxActHWCommand, ConsoleForm<NxActHWCommand>},
      {"nx_cr", NxCrCommand, ConsoleForm<NxCrCommand>},
      {"nx_stats", NxStatsCommand, ConsoleForm<NxStatsCommand>},
      {"nx_trace_contacts", NxTraceContactsCommand, ConsoleForm<NxTraceContactsCommand>},
      {"nx_disable_raycast", NxDisableRaycastCommand, ConsoleForm<NxDisableRaycastCommand>},
  };
}

const std::vector<PhysicsConsoleCommand>& PhysicsConsoleCommands() { return g_commands; }

