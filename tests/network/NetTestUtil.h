#pragma once
// Helpers of the network tests: free loopback ports, settings that keep every
// packet on 127.0.0.1, pumping peers until something happens, and a server
// running in a child process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Misc/LogMgr.h"
#include "Network/Client.h"
#include "Network/NetSession.h"
#include "Network/Server.h"

namespace nettest {

// A UDP port on 127.0.0.1 that nothing is bound to right now, and none this
// process was given before: the kernel may hand the same free port to two
// calls in a row (a test's server and client ports were then one port).
inline uint16_t FreePort() {
  static std::set<uint16_t> given;
  for (;;) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    const uint16_t port = ntohs(a.sin_port);
    if (given.insert(port).second) return port;
  }
}

// Loopback only: sockets bind 127.0.0.1 and discovery pings go to 127.0.0.1.
inline void UseLoopback(uint16_t serverPort, uint16_t clientPort, uint32_t timeoutMs = 10000) {
  NetSettings& s = GetNetSettings();
  s.serverPort = serverPort;
  s.clientPort = clientPort;
  s.discoveryAddress = "127.0.0.1";
  s.bindAddress = "127.0.0.1";
  s.timeoutMs = timeoutMs;
}

// Runs every peer's packet loop (dt = real time) until done() or the time runs out.
inline bool PumpUntil(std::initializer_list<CPeer*> peers, const std::function<bool()>& done,
                      int timeoutMs = 5000) {
  auto start = std::chrono::steady_clock::now();
  auto last = start;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    for (CPeer* p : peers) p->Update(dt);
    if (done()) return true;
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A session that records what reaches it.
class RecordingSession : public NetSession {
 public:
  int serverFull = 0;
  int connectionOK = 0;
  int disconnects = 0;
  std::vector<MsgJoinRequest> joins;
  std::vector<MsgNetworkIdOnly> respawns;
  int entityJoined = 0;

 protected:
  void HandleServerFull(const SystemAddress&) override { ++serverFull; }
  void HandleConnectionOK(const SystemAddress&) override { ++connectionOK; }
  void HandleDisconnect(const SystemAddress&) override { ++disconnects; }
  void HandleJoinRequest(const MsgJoinRequest& m, const SystemAddress& from) override {
    joins.push_back(m);
    MarkJoined(from);
  }
  void HandleRespawnRequest(const MsgNetworkIdOnly& m, const SystemAddress&) override {
    respawns.push_back(m);
  }
  void HandleEntityJoined(const MsgEntityJoined&, const SystemAddress&) override { ++entityJoined; }
};

// A server in a child process, on 127.0.0.1:port, logging to its own HTML log in
// the working folder. Commands over a pipe: 'c' sets the player count to 2, 'q'
// ends it, 'n' has it answer with its frame count and its joins so far.
class ChildServer {
 public:
  ChildServer(uint16_t port, const NetGameInfo& info, uint32_t timeoutMs, const std::string& logName,
              uint32_t joinTimeoutMs = 20000) {
    int cmd[2], ready[2];
    if (::pipe(cmd) != 0 || ::pipe(ready) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(cmd[1]);
      ::close(ready[0]);
      RunChild(cmd[0], ready[1], port, info, timeoutMs, joinTimeoutMs, logName);
      ::_exit(0);
    }
    ::close(cmd[0]);
    ::close(ready[1]);
    cmdFd_ = cmd[1];
    replyFd_ = ready[0];
    pollfd p{ready[0], POLLIN, 0};
    char c = 0;
    started_ = ::poll(&p, 1, 5000) == 1 && ::read(ready[0], &c, 1) == 1 && c == 'r';
  }
  // The child's frames and joins so far (both -1 when it does not answer in 5 s).
  struct Progress {
    int64_t frames = -1, joins = -1;
  };
  Progress Ask() {
    Progress out;
    Command('n');
    int64_t got[2];
    size_t have = 0;
    while (have < sizeof got) {
      pollfd p{replyFd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return out;
      const ssize_t n = ::read(replyFd_, reinterpret_cast<char*>(got) + have, sizeof got - have);
      if (n <= 0) return out;
      have += size_t(n);
    }
    out.frames = got[0];
    out.joins = got[1];
    return out;
  }
  ~ChildServer() { Stop(); }

  bool started() const { return started_; }
  void Command(char c) {
    if (cmdFd_ >= 0) (void)!::write(cmdFd_, &c, 1);
  }
  // Ends the child and waits for it; true when it exited normally.
  bool Stop() {
    if (pid_ <= 0) return false;
    Command('q');
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(cmdFd_);
    cmdFd_ = -1;
    ::close(replyFd_);
    replyFd_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  static void RunChild(int cmdFd, int readyFd, uint16_t port, const NetGameInfo& info, uint32_t timeoutMs,
                       uint32_t joinTimeoutMs, const std::string& logName) {
    g_LogMgr = nullptr;  // the parent's log stays the parent's
    SetLogMgr(new LogMgr(logName));
    UseLoopback(port, 0, timeoutMs);
    GetNetSettings().joinTimeoutMs = joinTimeoutMs;
    int64_t frames = 0;
    ::fcntl(cmdFd, F_SETFL, O_NONBLOCK);
    {
      RecordingSession session;
      auto* server = new CServer(&session, info);
      session.SetNetwork(server);
      if (!server->Startup()) ::_exit(2);
      (void)!::write(readyFd, "r", 1);
      auto start = std::chrono::steady_clock::now();
      auto last = start;
      bool quit = false;
      while (!quit && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        auto now = std::chrono::steady_clock::now();
        server->Update(std::chrono::duration<float>(now - last).count());
        ++frames;
        last = now;
        char c;
        while (::read(cmdFd, &c, 1) == 1) {
          if (c == 'q') quit = true;
          if (c == 'n') {
            const int64_t progress[2] = {frames, int64_t(session.joins.size())};
            (void)!::write(readyFd, progress, sizeof progress);
          }
          if (c == 'c') {
            NetGameInfo more = server->GetInfo();
            more.SetPlayerCount(2);
            server->SetGameInfo(more);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    delete g_LogMgr;
  }

  pid_t pid_ = -1;
  int cmdFd_ = -1;
  int replyFd_ = -1;
  bool started_ = false;
};

}  // namespace nettest
