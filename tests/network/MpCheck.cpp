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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "App/MainLoop.h"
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

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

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
                            "heroRemoteControl", "afterLevelLoaded"})
    for (const char* end : {",", "}"})
      if (line.find(std::string(entry) + end) != std::string::npos) missing += std::string(missing.empty() ? "" : ", ") + entry;
  return missing;
}

int Run(bool server, const std::string& scenario, const std::string& logPath) {
  if (scenario == "lobby") return RunLobbyCheck(server, logPath);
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
  ended = ended && Count(log, "Multyplayer destroy End") == 1;
  if (server) {
    std::string names;
    for (const std::string& n : seen.names) names += (names.empty() ? "" : "; ") + n;
    const char* reason = Count(log, "eFinishReason = TIME_OUT") ? "TIME_OUT"
                         : Count(log, "FRAGS_OUT")              ? "FRAGS_OUT"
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
  const int result = Run(role == "server", argv[4], folder.path() + "/" + LOG_NAME);
  const std::string unwired = UnwiredSessionEntries(session.Close());
  if (!unwired.empty()) std::printf("mpcheck NOT WIRED: %s\n", unwired.c_str());
  std::error_code ec;
  fs::copy_file(folder.path() + "/" + LOG_NAME, here / ("mpcheck_" + role + "_log.html"),
                fs::copy_options::overwrite_existing, ec);
  return result;
}
