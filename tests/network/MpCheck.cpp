// A multiplayer match of the real game in this process, as one of its two
// machines, on loopback:
//   kavel_mpcheck GAME_FOLDER server|client PORT SCENARIO
// The game runs headless on its fixed clock (1/30 s a frame), in a private
// copy of the game folder, with the log "mpcheck_log.html" (copied beside the
// driver as "mpcheck_server_log.html" or "mpcheck_client_log.html"). The
// transport stays on 127.0.0.1: the server on PORT, the client on PORT + 1,
// discovery pings to 127.0.0.1. The session starts as the lobby starts it:
// the lobby's settings (the arena "levels/mplayer/demo_dm.txt", deathmatch,
// one minute), the server or client start, InitNetwork, and on the client
// Connect to the server it found by discovery. Frames are paced to 30 a second
// so that the two machines keep step; no result depends on the wall clock.
//
// Scenario "join": the client joins, both play until the match ends by time
// and both sessions end. The last line:
//   mpcheck server join: players N (NAME; NAME), finish REASON xK, ended|running
//   mpcheck client join: states S S ..., players N, ended|running
// preceded by "mpcheck NOT WIRED: ..." when start-up named one of the
// session's entries as unset.
//
// Scenario "match" (frag limit 1): both players press Fire to spawn (the run
// has no keyboard: Fire comes through the game's action entries) and walk 2 s
// (the run has no hero mover: the hero is placed a step further each frame);
// the client then walks to the armour pick-up beside the ammunition, turns to
// the server's player and holds Fire. Each side sends the other a crafted table of
// bad remote calls (text lengths, cut fields, non-numbers, forged calls) right
// after it spawned, and 2,000 random ones once the match has finished. The
// last lines:
//   mpcheck server match: other moved D cm, hp lost H, client frags F, server deaths K,
//     pick-up back yes|no, finish REASON, bad refused R/N, ended|running
//   mpcheck client match: other moved D cm, own frags F, finish seen|not seen,
//     bad refused R/N, ended|running
//
// Scenario "mutant" (deathmatch, one minute): the client plays the player type
// "mutant" (its person file makes its hero a mutant with the hero's
// abilities). Both spawn; the client walks to the arena's mana flask, takes it
// (the server sees it taken) and sets off the mad wave by its key (action 19,
// the number key 4, in the keyboard state the frame reads); the server sees the
// client's player's multiplayer mad wave ("MadWaveMP", its sphere shown). The
// last lines:
//   mpcheck server mutant: client type mutant|T, flask taken yes|no, mad wave seen|not seen
//   mpcheck client mutant: mutant yes|no, flask taken yes|no, mad wave set off|not set off
//
// Scenario "rocket" (deathmatch, one minute): the client walks to the arena's
// rocket launcher, takes it, chooses it by a match's number key 5 (action 20,
// the key's state as the frame reads it)
// and fires one rocket at the server's player. The rocket goes out as
// message 91, the server launches it from the client's person and sends it on
// as 92, the client's rocket explodes there and its machine reports it as 93,
// which the server sends on; the server's own copy of the rocket explodes too.
// The message counts come from each side's packet log. The last lines:
//   mpcheck server rocket: rocket launched here yes|no, exploded here yes|no,
//     Rcv 91 N, Snd 92 N, Rcv 93 N, Snd 93 N
//   mpcheck client rocket: launcher taken yes|no, in hand yes|no, fired yes|no,
//     Snd 91 N, Rcv 92 N, Snd 93 N
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "App/Input.h"
#include "App/MainLoop.h"
#include "Combat/ExplosionObjects.h"
#include "Combat/Projectiles.h"
#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "tools/WeaponSlots.h"
#include "Entity/Ability/RpgAb.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "Network/Protocol.h"
#include "Network/Session/MPTool.h"
#include "persons/Persons.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Control/GameMgr.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Network/Client.h"
#include "Network/NetworkMisk.h"
#include "Network/Session/MPEntity.h"
#include "Network/Session/Multyplayer.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "Platform/Window/ManualClock.h"
#include "tests/DemoSession.h"
#include "tests/PrivateGameFolder.h"
#include "tests/TestDir.h"
#include "tests/network/MpCheckLobby.h"
#include "tests/network/MpCheckPlay.h"
#include "tests/TextCount.h"

namespace fs = std::filesystem;

namespace {

const char* const LOG_NAME = "mpcheck_log.html";
constexpr int FRAMES_PER_SECOND = 30;

int Fail(const char* why) {
  std::fprintf(stderr, "kavel_mpcheck: %s\n", why);
  return 1;
}

// One frame of the game, paced to the frame rate of the clock it steps.
class Pacer {
 public:
  void Frame() {
    RunGameFrame();
    ++frames_;
    const auto due = start_ + std::chrono::microseconds(int64_t(frames_) * 1000000 / FRAMES_PER_SECOND);
    std::this_thread::sleep_until(due);
  }
  int frames() const { return frames_; }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int frames_ = 0;
};

struct Seen {
  std::vector<std::string> names;  // the most players seen at once
  std::vector<int32_t> states;
  int32_t finishes = 0;
};

void Watch(Seen& seen) {
  CMultyplayer* s = g_Game.multiplayer;
  if (!s) return;
  seen.states = s->StateHistory();
  seen.finishes = s->FinishCount();
  if (NetworkObjectsManager* r = s->GetObjectsManager())
    if (r->Players().size() > seen.names.size()) {
      seen.names.clear();
      for (const CMPEntity* p : r->Players()) seen.names.push_back(p->name);
    }
}

// Runs frames until the session is gone or `seconds` of game time have passed.
bool RunUntilEnded(Pacer& pacer, Seen& seen, int seconds) {
  for (int i = 0; i < seconds * FRAMES_PER_SECOND; ++i) {
    Watch(seen);
    if (!g_Game.multiplayer) return true;
    pacer.Frame();
  }
  Watch(seen);
  return !g_Game.multiplayer;
}

// The session's entries of the services table that start-up must not name as
// unset ("Not wired").
std::string UnwiredSessionEntries(const std::string& startup) {
  const size_t at = startup.find("Not wired");
  const std::string line = at == std::string::npos ? std::string() : startup.substr(at, startup.find('\n', at) - at);
  std::string missing;
  for (const char* entry : {"multiplayerUpdate", "multiplayerControlLocked", "multiplayerRunning", "multiplayerLoadLevel",
                            "destroyMultiplayer", "multiplayerState", "multiplayerMenuOpened", "multiplayerSkinNumber",
                            "heroRemoteControl", "afterLevelLoaded", "mpSendDamage", "mpSendKineticDamage",
                            "mpAsphyxiate"})
    for (const char* end : {",", "}"})
      if (line.find(std::string(entry) + end) != std::string::npos) missing += std::string(missing.empty() ? "" : ", ") + entry;
  return missing;
}

// ---- scenario "match" ----

constexpr int CRAFTED = 11;       // the bad calls of each side's table

template <class Args>
void SendCall(CMultyplayer& s, const char* name, const NetworkID& target, const Args& args) {
  BitStream out;
  args.Write(out);
  s.CallRemote(name, out, HIGH_PRIORITY, RELIABLE_ORDERED, target);
}

void SendRaw(CMultyplayer& s, const char* name, const NetworkID& target, const std::vector<uint8_t>& bytes) {
  BitStream out;
  if (!bytes.empty()) out.WriteBits(bytes.data(), int(bytes.size() * 8));
  s.CallRemote(name, out, HIGH_PRIORITY, RELIABLE_ORDERED, target);
}

// The crafted table: every call is one the receiver must refuse.
void SendCrafted(CMultyplayer& s, const CMPEntity& own, const CMPEntity& other, const CMPTool* tool) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const NetworkID mine = own.GetNetworkID(), theirs = other.GetNetworkID();
  RpcMoveArgs move;
  move.position = Vec3(nan, 0, 0);
  RpcToolEatedArgs eaten;
  eaten.hp = 1e30f;
  RpcDamageArgs heal;
  heal.hp = 10;
  heal.attacker = mine;
  RpcChangeWeaponArgs unknown;
  unknown.weaponName = "bazooka";
  unknown.toolNumber = 1;
  RpcActionArgs state;
  state.lifeState = 9;
  // A text whose length says a million bytes follow.
  std::vector<uint8_t> longText = {0x40, 0x42, 0x0F, 0x00, 'r', 'i', 'f'};
  std::vector<uint8_t> cut = {0x00, 0x00};
  RpcChangeStateArgs badState;
  badState.taken = 5;
  RpcChangeStateArgs back;
  back.taken = 0;
  if (s.IsServer()) {
    RpcRespawnArgs where;
    where.position = Vec3(0, nan, 0);
    RpcKineticDamageArgs push;
    push.push = Vec3(nan, nan, 0);
    SendCall(s, "CMPEntity_Move", mine, move);          // 1 a non-number pose
    SendCall(s, "CMPEntity_ToolEated", mine, eaten);    // 2 above the maximum
    SendCall(s, "CMPEntity_Damage", theirs, heal);      // 3 damage that heals
    SendRaw(s, "CMPEntity_ChangeWeapon", mine, longText);  // 4 a text longer than its call
    SendCall(s, "CMPEntity_ChangeWeapon", mine, unknown);  // 5 no such weapon
    SendCall(s, "CMPEntity_Action", mine, state);       // 6 no such life state
    SendRaw(s, "CMPEntity_Damage", theirs, cut);        // 7 cut fields
    SendCall(s, "CMPEntity_Respawn", theirs, where);    // 8 a non-number place
    SendCall(s, "CMPEntity_KineticDamage", theirs, push);  // 9 a non-number push
    if (tool) SendCall(s, "CMPTool_ChangeState", tool->GetNetworkID(), badState);  // 10 no such state
    SendRaw(s, "CMPEntity_Die", mine, {0x01});          // 11 a cut killer
  } else {
    RpcDieArgs die;
    die.killer = mine;
    RpcRespawnArgs home;
    RpcDamageArgs forged;
    forged.hp = -10;
    forged.attacker = theirs;
    SendCall(s, "CMPEntity_Move", mine, move);          // 1 a non-number pose
    SendCall(s, "CMPEntity_Die", theirs, die);          // 2 another player's death
    SendCall(s, "CMPEntity_ToolEated", mine, eaten);    // 3 above the maximum
    SendCall(s, "CMPEntity_Respawn", mine, home);       // 4 a respawn from a client
    SendCall(s, "CMPEntity_Damage", theirs, heal);      // 5 damage that heals
    SendCall(s, "CMPEntity_Damage", theirs, forged);    // 6 another attacker's damage
    SendRaw(s, "CMPEntity_ChangeWeapon", mine, longText);  // 7 a text longer than its call
    SendCall(s, "CMPEntity_ChangeWeapon", mine, unknown);  // 8 no such weapon
    SendCall(s, "CMPEntity_Action", mine, state);       // 9 no such life state
    SendRaw(s, "CMPEntity_Damage", theirs, cut);        // 10 cut fields
    if (tool) SendCall(s, "CMPTool_ChangeState", tool->GetNetworkID(), back);  // 11 a return from a client
  }
}

// Random calls: any name, any target, any bytes.
void SendRandom(CMultyplayer& s, std::mt19937& random, int count) {
  for (int i = 0; i < count; ++i) {
    NetworkID target;
    target.localSystemAddress = uint16_t(random() % 16);
    std::vector<uint8_t> bytes(random() % 40);
    for (uint8_t& b : bytes) b = uint8_t(random());
    SendRaw(s, kNetRpcNames[random() % 12], target, bytes);
  }
}

float Distance(const Vec3& a, const Vec3& b) { return (a - b).Length(); }

using mpcheck::Step;

int RunMatch(bool server, Pacer& pacer, const std::string& logPath) {
  // Fire reaches the game through its action entries (the run has no keyboard).
  mpcheck::FireButton button;
  auto fire = [&button](bool on) { button.Set(on); };
  std::mt19937 random(server ? 1 : 2);
  bool spawned = false, craftedSent = false, sawFinish = false, ended = false;
  int spawnedAt = -1, randomSent = 0, refusedBeforeRandom = -1;
  // Refusals counted by the end of the frame before: the frame that first sees
  // the finish may already have taken in the peer's random calls (a slow frame
  // of a loaded machine takes in seconds of messages).
  int refusedBefore = 0;
  float otherMoved = 0, minHp = 100;
  bool otherStartKnown = false, toolTaken = false, toolBack = false;
  Vec3 otherLow, otherHigh;
  int32_t ownFrags = 0, otherFrags = 0, ownDeaths = 0;
  const Vec3 armour(300, 6, 430);
  bool walkingToArmour = false, firing = false;
  int phase2At = -1, finishedAt = -1, seenOtherAt = -1;
  for (int frame = 0; frame < 120 * FRAMES_PER_SECOND; ++frame) {
    CMultyplayer* s = g_Game.multiplayer;
    if (!s) {
      ended = true;
      break;
    }
    NetworkObjectsManager* r = s->GetObjectsManager();
    CMPEntity* own = s->GetLocalEntity();
    CMPEntity* other = mpcheck::OtherPlayer(*s);
    const int32_t state = s->GetState();
    // Spawn: Fire while waiting.
    button.pressed = false;
    if (state == CMultyplayer::DEAD_WAITING) fire((frame / 3) % 2 == 0);
    if (!spawned && own && own->IsAlive()) {
      spawned = true;
      spawnedAt = frame;
      fire(false);
    }
    // Walk 2 s towards the room's middle, then the client goes for the armour.
    const Person* walker = GetPerson(MainHeroIndex);
    if (spawned && walker && frame < spawnedAt + 2 * FRAMES_PER_SECOND) {
      const Vec3 d = Vec3(server ? 250.0f : 550.0f, 0, 300) - walker->position;
      g_ViewAngles.yaw = std::atan2(d.x, d.z);
      Step(g_ViewAngles.yaw);
    }
    // The server walks out, across and back once more when it first sees the
    // client's player alive after its own walk: a client that joined late (a loaded
    // machine) has spawned by then and sees it move too.
    if (server && spawned && other && other->IsAlive() && seenOtherAt < 0 &&
        frame >= spawnedAt + 2 * FRAMES_PER_SECOND)
      seenOtherAt = frame;
    if (seenOtherAt >= 0 && walker && frame < seenOtherAt + 4 * FRAMES_PER_SECOND) {
      const int t = frame - seenOtherAt;
      const float z = t < FRAMES_PER_SECOND ? 420.0f : t < 3 * FRAMES_PER_SECOND ? 180.0f : 300.0f;
      const Vec3 d = Vec3(250.0f, 0, z) - walker->position;
      g_ViewAngles.yaw = std::atan2(d.x, d.z);
      Step(g_ViewAngles.yaw);
    }
    if (spawned && frame == spawnedAt + 2 * FRAMES_PER_SECOND) {
      walkingToArmour = !server;
      phase2At = frame;
    }
    // The crafted table once both players are there and alive.
    if (spawned && !craftedSent && own && other && other->IsAlive() && r) {
      const CMPTool* tool = r->Tools().empty() ? nullptr : r->Tools().front();
      SendCrafted(*s, *own, *other, tool);
      craftedSent = true;
    }
    // (Until the finish: the random calls that follow may move anyone anywhere.)
    if (other && other->IsAlive() && state != CMultyplayer::FINISHED) {
      // How far apart the places it was seen at lie (the box around them):
      // a peer whose frames lag sees the walk from wherever it first saw it.
      if (!otherStartKnown) {
        otherLow = otherHigh = other->position;
        otherStartKnown = true;
      }
      otherLow = Vec3(std::min(otherLow.x, other->position.x), std::min(otherLow.y, other->position.y),
                      std::min(otherLow.z, other->position.z));
      otherHigh = Vec3(std::max(otherHigh.x, other->position.x), std::max(otherHigh.y, other->position.y),
                       std::max(otherHigh.z, other->position.z));
      otherMoved = Distance(otherHigh, otherLow);
    }
    if (own && own->IsAlive())
      if (CRpgAb* rpg = own->Rpg()) minHp = std::min(minHp, rpg->Param(RPG_HP).GetFloat());
    if (own) {
      ownFrags = own->frags;
      ownDeaths = own->deaths;
    }
    if (other) otherFrags = other->frags;
    if (r && server)
      for (const CMPTool* t : r->Tools()) {
        if (t->taken) toolTaken = true;
        else if (toolTaken) toolBack = true;
      }
    // The client: to the armour, then at the server's player with Fire held.
    const Person* hero = GetPerson(MainHeroIndex);
    if (walkingToArmour && hero) {
      const Vec3 d = armour - hero->position;
      g_ViewAngles.yaw = std::atan2(d.x, d.z);
      Step(g_ViewAngles.yaw);
      if (Distance(hero->position, Vec3(armour.x, hero->position.y, armour.z)) < 50 ||
          frame > phase2At + 8 * FRAMES_PER_SECOND) {
        walkingToArmour = false;
        firing = true;
      }
    }
    if (firing) fire(true);
    if (firing && hero && other && other->entity) {
      if (const Person* target = GetPerson(other->entity->GetPersIndex())) mpcheck::AimAt(*hero, *target);
      if (state == CMultyplayer::FINISHED) {
        firing = false;
        fire(false);
      }
    }
    if (state == CMultyplayer::FINISHED) {
      if (!sawFinish) finishedAt = frame;
      sawFinish = true;
      if (refusedBeforeRandom < 0) refusedBeforeRandom = refusedBefore;
      // The random calls 2 s after the finish: the peer has counted the crafted ones by then.
      if (frame >= finishedAt + 2 * FRAMES_PER_SECOND && randomSent < 2000) {
        SendRandom(*s, random, 100);
        randomSent += 100;
      }
    }
    refusedBefore = s->RefusedCount();
    pacer.Frame();
  }
  if (!ended) ended = !g_Game.multiplayer;
  for (int i = 0; i < FRAMES_PER_SECOND; ++i) pacer.Frame();
  const std::string log = TestDir::Read(logPath);
  ended = ended && Occurrences(log, "Multyplayer destroy End") == 1;
  const int refused = std::max(refusedBeforeRandom, 0);
  if (server) {
    const char* reason = Occurrences(log, "eFinishReason = FRAGS_OUT") ? "FRAGS_OUT"
                         : Occurrences(log, "eFinishReason = TIME_OUT") ? "TIME_OUT"
                                                                  : "none";
    std::printf("mpcheck server match: other moved %d cm, hp lost %d, client frags %d, server deaths %d, "
                "pick-up back %s, finish %s, bad refused %d/%d, %s\n",
                int(otherMoved), int(100 - minHp), int(otherFrags), int(ownDeaths), toolBack ? "yes" : "no", reason,
                refused, CRAFTED, ended ? "ended" : "running");
  } else {
    std::printf("mpcheck client match: other moved %d cm, own frags %d, finish %s, bad refused %d/%d, %s\n",
                int(otherMoved), int(ownFrags), sawFinish ? "seen" : "not seen", refused, CRAFTED,
                ended ? "ended" : "running");
  }
  std::fflush(stdout);
  return ended ? 0 : 1;
}

// ---- scenarios "mutant" and "rocket" ----

// A number key (its scan code) in the keyboard state the frame reads, bound to
// its action (16 + key - 1) as the default settings bind it.
class NumberKey {
 public:
  explicit NumberKey(int key) : code_(uint8_t(key + 1)) { ActionKeyTable[16 + key - 1] = code_; }
  ~NumberKey() { Set(false); }
  void Set(bool down) { KeyboardState[code_] = down ? 0x80 : 0; }

 private:
  uint8_t code_;
};

// The row count of a kind in the packet log's rows ("Snd NAME N BITS").
int LoggedCount(const std::string& log, const std::string& what) {
  int total = 0;
  for (size_t at = log.find(what + " "); at != std::string::npos; at = log.find(what + " ", at + 1))
    total += std::atoi(log.c_str() + at + what.size() + 1);
  return total;
}

// Walks the hero a step towards a point; true once it is within 30 units.
bool WalkTo(const Vec3& to) {
  const Person* hero = GetPerson(MainHeroIndex);
  if (!hero) return false;
  const Vec3 d = to - hero->position;
  if (std::sqrt(d.x * d.x + d.z * d.z) < 30) return true;
  g_ViewAngles.yaw = std::atan2(d.x, d.z);
  Step(g_ViewAngles.yaw);
  return false;
}

bool StartArenaSession(bool server, Pacer& pacer, int32_t configIndex) {
  g_MPLobbySettings = MPLobbySettings();
  g_MPLobbySettings.mapName = "levels/mplayer/demo_dm.txt";
  g_MPLobbySettings.gameMode = 0;
  g_MPLobbySettings.timeLimitMinutes = 1;
  g_MPLobbySettings.fragLimit = 10;
  g_MPLobbySettings.configIndex = uint8_t(configIndex);
  if (server) {
    if (!CreateMultyplayerServer()) {
      Fail("the server did not start");
      return false;
    }
    g_Game.multiplayer->InitNetwork();
    return true;
  }
  if (!CreateMultyplayerClient()) {
    Fail("the client did not start");
    return false;
  }
  g_Game.multiplayer->InitNetwork();
  CClient* client = dynamic_cast<CClient*>(g_Game.multiplayer->GetNetwork());
  for (int i = 0; i < 20 * FRAMES_PER_SECOND && client && client->GetServers().empty(); ++i) pacer.Frame();
  if (!client || client->GetServers().empty()) {
    Fail("no server answered");
    return false;
  }
  g_Game.multiplayer->Connect(client->GetServers().begin()->first);
  return true;
}

int RunMutant(bool server, Pacer& pacer) {
  if (!StartArenaSession(server, pacer, server ? 0 : 2)) return 1;
  mpcheck::FireButton fire;
  NumberKey wave(4);  // action 19, the mad wave
  const Vec3 flask(350, 6, 450);
  std::string otherType = "none";
  bool flaskTaken = false, waveSeen = false, waveSetOff = false, mutant = false;
  int doneAt = -1;
  for (int frame = 0; frame < 60 * FRAMES_PER_SECOND; ++frame) {
    CMultyplayer* s = g_Game.multiplayer;
    if (!s) break;
    CMPEntity* own = s->GetLocalEntity();
    CMPEntity* other = mpcheck::OtherPlayer(*s);
    NetworkObjectsManager* r = s->GetObjectsManager();
    const CMPTool* flaskTool = nullptr;
    if (r)
      for (const CMPTool* t : r->Tools())
        if (t->GetKind() == MP_TOOL_MANA) flaskTool = t;
    fire.pressed = false;
    wave.Set(false);
    fire.Set(s->GetState() == CMultyplayer::DEAD_WAITING && (frame / 3) % 2 == 0);
    MutantAbilities* set = g_HeroState ? g_HeroState->abilities : nullptr;
    if (server) {
      if (other) otherType = other->configKey;
      if (flaskTool && flaskTool->taken) flaskTaken = true;
      if (ExplosionManager* m = GetExplosionManager())
        for (const auto& e : m->Explosions())
          if (const auto* wave = dynamic_cast<const CSphericalExplosion*>(e.get()))
            if (wave->name == "MadWaveMP" && wave->drawSphere) waveSeen = true;
      if (waveSeen && doneAt < 0) doneAt = frame;
    } else if (own && own->IsAlive()) {
      mutant = mutant || (set && set->GetAbility(ABILITY_MAD_WAVE));
      if (!flaskTaken && flaskTool) {
        WalkTo(flask);
        flaskTaken = flaskTool->taken != 0;
      } else if (flaskTaken && !waveSetOff) {
        wave.Set((frame % 4) == 0);
        if (set && set->IsAbilityActive(ABILITY_MAD_WAVE)) {
          waveSetOff = true;
          doneAt = frame;
        }
      }
    }
    // Each side stays 3 s after its part so the other sees it.
    if (doneAt >= 0 && frame > doneAt + 3 * FRAMES_PER_SECOND) break;
    pacer.Frame();
  }
  if (server)
    std::printf("mpcheck server mutant: client type %s, flask taken %s, mad wave %s\n", otherType.c_str(),
                flaskTaken ? "yes" : "no", waveSeen ? "seen" : "not seen");
  else
    std::printf("mpcheck client mutant: mutant %s, flask taken %s, mad wave %s\n", mutant ? "yes" : "no",
                flaskTaken ? "yes" : "no", waveSetOff ? "set off" : "not set off");
  std::fflush(stdout);
  return server ? (waveSeen ? 0 : 1) : (waveSetOff ? 0 : 1);
}

int RunRocket(bool server, Pacer& pacer, const std::string& logPath) {
  if (!StartArenaSession(server, pacer, 0)) return 1;
  mpcheck::FireButton fire;
  NumberKey five(5);  // action 20, a match's group 7 entry 5
  const Vec3 launcher(1150, 5, 450);
  bool taken = false, inHand = false, fired = false, launchedHere = false, explodedHere = false;
  int32_t watched = -1, doneAt = -1, firedAt = -1;
  for (int frame = 0; frame < 60 * FRAMES_PER_SECOND; ++frame) {
    CMultyplayer* s = g_Game.multiplayer;
    if (!s) break;
    CMPEntity* own = s->GetLocalEntity();
    CMPEntity* other = mpcheck::OtherPlayer(*s);
    fire.pressed = false;
    five.Set(false);
    const bool waiting = s->GetState() == CMultyplayer::DEAD_WAITING;
    fire.Set(waiting && (frame / 3) % 2 == 0);
    if (server) {
      // The client's rocket as this machine flies it: launched for the client's
      // player, then gone in its explosion.
      const int32_t shooter = other ? int32_t(other->GetNetworkID().localSystemAddress) : -2;
      if (watched < 0) {
        for (int32_t i = 0; i < SHOT_TABLE_SLOTS; ++i)
          if (g_Projectiles.slots[size_t(i)].inUse && g_Projectiles.slots[size_t(i)].networkPlayer == shooter) {
            watched = i;
            launchedHere = true;
          }
      } else if (!g_Projectiles.slots[size_t(watched)].inUse ||
                 g_Projectiles.slots[size_t(watched)].networkPlayer != shooter) {
        explodedHere = true;
        watched = -1;
        if (doneAt < 0) doneAt = frame;
      }
    } else if (own && own->IsAlive() && !waiting) {
      const WeaponSlot& slot = g_WeaponSlots.current.slots[7][5];
      const Person* hero = GetPerson(MainHeroIndex);
      const Person* target = other && other->entity ? GetPerson(other->entity->GetPersIndex()) : nullptr;
      if (!taken) {
        WalkTo(launcher);
        taken = slot.available != 0;
      } else if (!inHand) {
        five.Set((frame % 4) == 0);
        inHand = g_WeaponSlots.currentGroup == 7 && g_WeaponSlots.currentEntry == 5;
      } else if (!fired && hero && target && other->IsAlive()) {
        mpcheck::AimAt(*hero, *target);
        fire.Set((frame / 3) % 2 == 0);
        if (s->GetObjectsManager() && (slot.primaryMagazine == 0 && slot.shotCount > 0)) fired = true;
        for (int32_t i = 0; i < SHOT_TABLE_SLOTS && !fired; ++i)
          if (g_Projectiles.slots[size_t(i)].inUse && g_Projectiles.slots[size_t(i)].networkPlayer >= 0) fired = true;
        if (fired) firedAt = frame;
      } else if (fired) {
        fire.Set(false);
        if (frame > firedAt + 4 * FRAMES_PER_SECOND && doneAt < 0) doneAt = frame;
      }
    }
    if (doneAt >= 0 && frame > doneAt + 2 * FRAMES_PER_SECOND) break;
    pacer.Frame();
  }
  // The packet log's counts so far.
  if (g_Game.multiplayer) g_Game.multiplayer->GetPacketLogger().Flush();
  pacer.Frame();
  const std::string log = TestDir::Read(logPath);
  if (server)
    std::printf("mpcheck server rocket: rocket launched here %s, exploded here %s, Rcv 91 %d, Snd 92 %d, Rcv 93 %d, "
                "Snd 93 %d\n",
                launchedHere ? "yes" : "no", explodedHere ? "yes" : "no",
                LoggedCount(log, "Rcv ID_USER_CREATE_PROJECTILE"), LoggedCount(log, "Snd ID_SERVER_CREATE_PROJECTILE"),
                LoggedCount(log, "Rcv ID_PROJECTILE_EXPLOSION"), LoggedCount(log, "Snd ID_PROJECTILE_EXPLOSION"));
  else
    std::printf("mpcheck client rocket: launcher taken %s, in hand %s, fired %s, Snd 91 %d, Rcv 92 %d, Snd 93 %d\n",
                taken ? "yes" : "no", inHand ? "yes" : "no", fired ? "yes" : "no",
                LoggedCount(log, "Snd ID_USER_CREATE_PROJECTILE"), LoggedCount(log, "Rcv ID_SERVER_CREATE_PROJECTILE"),
                LoggedCount(log, "Snd ID_PROJECTILE_EXPLOSION"));
  std::fflush(stdout);
  return server ? (explodedHere ? 0 : 1) : (fired ? 0 : 1);
}

int Run(bool server, const std::string& scenario, const std::string& logPath, const fs::path& here) {
  if (scenario == "match") {
    g_MPLobbySettings = MPLobbySettings();
    g_MPLobbySettings.mapName = "levels/mplayer/demo_dm.txt";
    g_MPLobbySettings.gameMode = 0;
    g_MPLobbySettings.timeLimitMinutes = 1;
    g_MPLobbySettings.fragLimit = 1;
    Pacer pacer;
    if (server) {
      if (!CreateMultyplayerServer()) return Fail("the server did not start");
      g_Game.multiplayer->InitNetwork();
    } else {
      if (!CreateMultyplayerClient()) return Fail("the client did not start");
      g_Game.multiplayer->InitNetwork();
      CClient* client = dynamic_cast<CClient*>(g_Game.multiplayer->GetNetwork());
      for (int i = 0; i < 20 * FRAMES_PER_SECOND && client && client->GetServers().empty(); ++i) pacer.Frame();
      if (!client || client->GetServers().empty()) return Fail("no server answered");
      g_Game.multiplayer->Connect(client->GetServers().begin()->first);
    }
    return RunMatch(server, pacer, logPath);
  }
  if (scenario == "lobby") return RunLobbyCheck(server, logPath, here.string());
  if (scenario == "tdm") return RunLobbyCheck(server, logPath, here.string(), true);
  if (scenario == "mutant" || scenario == "rocket") {
    Pacer pacer;
    return scenario == "mutant" ? RunMutant(server, pacer) : RunRocket(server, pacer, logPath);
  }
  if (scenario != "join") return Fail("unknown scenario");
  g_MPLobbySettings = MPLobbySettings();
  g_MPLobbySettings.mapName = "levels/mplayer/demo_dm.txt";
  g_MPLobbySettings.gameMode = 0;
  g_MPLobbySettings.timeLimitMinutes = 1;
  g_MPLobbySettings.fragLimit = 10;
  Pacer pacer;
  Seen seen;
  bool ended = false;
  if (server) {
    if (!CreateMultyplayerServer()) return Fail("the server did not start");
    g_Game.multiplayer->InitNetwork();
    // The match lasts a minute, then 5 s of statistics; a client that never
    // comes lets it end all the same.
    ended = RunUntilEnded(pacer, seen, 100);
  } else {
    if (!CreateMultyplayerClient()) return Fail("the client did not start");
    g_Game.multiplayer->InitNetwork();
    // The lobby lists the servers that answer the discovery pings.
    CClient* client = dynamic_cast<CClient*>(g_Game.multiplayer->GetNetwork());
    for (int i = 0; i < 20 * FRAMES_PER_SECOND && client && client->GetServers().empty(); ++i) pacer.Frame();
    if (!client || client->GetServers().empty()) return Fail("no server answered");
    g_Game.multiplayer->Connect(client->GetServers().begin()->first);
    ended = RunUntilEnded(pacer, seen, 100);
  }
  for (int i = 0; i < FRAMES_PER_SECOND; ++i) pacer.Frame();  // the game goes on without the session
  const std::string log = TestDir::Read(logPath);
  ended = ended && Occurrences(log, "Multyplayer destroy End") == 1;
  if (server) {
    std::string names;
    for (const std::string& n : seen.names) names += (names.empty() ? "" : "; ") + n;
    const char* reason = Occurrences(log, "eFinishReason = TIME_OUT") ? "TIME_OUT"
                         : Occurrences(log, "FRAGS_OUT")              ? "FRAGS_OUT"
                                                                : "none";
    std::printf("mpcheck server join: players %zu (%s), finish %s x%d, %s\n", seen.names.size(), names.c_str(),
                reason, int(seen.finishes), ended ? "ended" : "running");
  } else {
    std::string states;
    for (int32_t s : seen.states) states += (states.empty() ? "" : " ") + std::to_string(s);
    std::printf("mpcheck client join: states %s, players %zu, %s\n", states.c_str(), seen.names.size(),
                ended ? "ended" : "running");
  }
  std::fflush(stdout);
  return ended ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kavel_mpcheck GAME_FOLDER server|client PORT SCENARIO\n");
    return 2;
  }
  const std::string role = argv[2];
  const int port = std::atoi(argv[3]);
  if ((role != "server" && role != "client") || port <= 0 || port >= 65535) return Fail("bad arguments");
  const fs::path here = fs::current_path();
  PrivateGameFolder folder(fs::absolute(argv[1]));
  if (!folder.ok()) return Fail("no private game folder");
  NetSettings& net = GetNetSettings();
  net.serverPort = uint16_t(port);
  net.clientPort = uint16_t(port + 1);
  net.bindAddress = "127.0.0.1";
  net.discoveryAddress = "127.0.0.1";
  SetManualClock(true);
  FixedFrameStep = 1;
  DemoSession session;
  if (!session.Open(folder.path(), LOG_NAME, 320, 240)) return Fail("no display device");
  const int result = Run(role == "server", argv[4], folder.path() + "/" + LOG_NAME, here);
  const std::string unwired = UnwiredSessionEntries(session.Close());
  if (!unwired.empty()) std::printf("mpcheck NOT WIRED: %s\n", unwired.c_str());
  std::error_code ec;
  fs::copy_file(folder.path() + "/" + LOG_NAME, here / ("mpcheck_" + role + "_log.html"),
                fs::copy_options::overwrite_existing, ec);
  return result;
}
