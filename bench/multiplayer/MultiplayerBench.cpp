// The messages a server sends most while a match fills: 78 for 8 players, 83
// for 32 pick-ups and 86 for 8 players, each written into a bit stream and
// read back through the protocol's records; against a plain byte copy of the
// same fields into a buffer and back. Prints our time against the copy's
// (goal: at most 4 times). And a server's frame of 8 players: each one's Move
// and Action written, read into the receiving machine's player and turned
// into the report its person gets; against a plain byte copy of the same
// fields into a report (goal: at most 3 times).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Entity/Event.h"
#include "Network/Protocol.h"
#include "Network/Session/MPEntity.h"
#include "bench/BenchMain.h"

namespace {

// Input shared by the two message benchmarks. Each of them builds its own set once, before its
// timed loop, and then only reads it, so both sides handle identical values and the cost of
// filling the records stays out of the measured time.
struct Fields {
  std::vector<MsgEntityCreated> created;
  std::vector<MsgToolCreated> tools;
  std::vector<MsgMatchStats> stats;
};

// Fills the records by formula, with no random source, so every call gives the same 8 players, 32
// pick-ups and 8 score rows. Fields not assigned here keep whatever the records' own construction
// gives them.
Fields MakeFields() {
  Fields f;
  for (int i = 0; i < 8; ++i) {
    MsgEntityCreated m;
    m.id.localSystemAddress = uint16_t(i);
    // Names differ in length as well as text: i = 0 gives "Player", i = 1 gives "Player (0)" and i
    // = 7 gives "Player (6)".
    m.playerName = i == 0 ? "Player" : "Player (" + std::to_string(i - 1) + ")";
    m.configKey = i % 2 ? "soldier_b" : "soldier_a";
    m.personFile = i % 2 ? "persons/mplayer/soldier_b.per" : "persons/mplayer/soldier_a.per";
    m.group = i;
    m.weaponName = "rifle";
    m.colourIndex = i % 2;
    m.configIndex = i % 2;
    f.created.push_back(m);
    MsgMatchStats s;
    // The score row reuses the id of the player made in the same pass, so row i belongs to player
    // i.
    s.id = m.id;
    s.frags = i * 3;
    s.deaths = i;
    f.stats.push_back(s);
  }
  for (int i = 0; i < 32; ++i) {
    MsgToolCreated t;
    // Pick-up ids run from 100 to 131 and so stay clear of the player ids 0 to 7.
    t.id.localSystemAddress = uint16_t(100 + i);
    // Kinds cycle through 1 to 5: i = 4 gives 5 and i = 5 gives 1 again. The state repeats the
    // same kind on the next line.
    t.kind = 1 + i % 5;
    t.state.kind = t.kind;
    t.state.toolId = 20 + i;
    t.state.respawnTime = 10;
    // The identity has to come before the _41 line, as it rewrites the whole matrix and would wipe
    // the x offset.
    D3DXMatrixIdentity(&t.state.world);
    t.state.world._41 = float(i * 50);
    // True for i = 0, 7, 14, 21 and 28, so 5 of the 32 are dropped ones.
    t.state.dropped = i % 7 == 0;
    t.state.ammo = i;
    f.tools.push_back(t);
  }
  return f;
}

// Works for any record with a Write and a matching Read. The result is the written size in whole
// bytes, which the caller adds up.
template <class M>
size_t RoundTrip(const M& m) {
  BitStream out;
  m.Write(out);
  // The reading stream is built on the bytes of out, so out has to stay alive and unchanged until
  // Read is done.
  BitStream in(out.GetData(), out.GetNumberOfBytesUsed(), false);
  // Steps over the leading byte, the message id, so that Read starts at the first field.
  in.IgnoreBits(8);
  M back;
  back.Read(in);
  return out.GetNumberOfBytesUsed();
}

void BM_ProtocolRecords(benchmark::State& state) {
  const Fields f = MakeFields();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& m : f.created) bytes += RoundTrip(m);
    for (const auto& m : f.tools) bytes += RoundTrip(m);
    for (const auto& m : f.stats) bytes += RoundTrip(m);
  }
  // The running sum depends on each round trip's size, and handing it over here keeps the compiler
  // from treating it as unused.
  benchmark::DoNotOptimize(bytes);
}

// The plain copy: the same fields one after another into a byte buffer (texts
// as a length and the bytes), and back into fresh records.
struct Copier {
  // Put appends at the end of buffer while Get advances at from the front. Gets must therefore
  // repeat the Puts in the same order and with the same types; nothing in the buffer marks where a
  // field begins, and Get does not check the remaining length.
  std::vector<unsigned char> buffer;
  size_t at = 0;
  template <class T>
  void Put(const T& v) {
    // The old size is kept as an offset, not a pointer, because resize may move the storage.
    const size_t n = buffer.size();
    buffer.resize(n + sizeof(T));
    std::memcpy(buffer.data() + n, &v, sizeof(T));
  }
  // Being a non-template, this overload wins over the template for strings. The template would
  // copy the string object itself, with its internal pointer, instead of the text. "rifle" takes 4
  // + 5 = 9 bytes.
  void Put(const std::string& s) {
    Put(int32_t(s.size()));
    buffer.insert(buffer.end(), s.begin(), s.end());
  }
  template <class T>
  void Get(T& v) {
    std::memcpy(&v, buffer.data() + at, sizeof(T));
    at += sizeof(T);
  }
  void Get(std::string& s) {
    int32_t n = 0;
    Get(n);
    s.assign(reinterpret_cast<const char*>(buffer.data() + at), size_t(n));
    at += size_t(n);
  }
};

size_t CopyCreated(const MsgEntityCreated& m) {
  Copier c;
  // Stands in for the id byte that RoundTrip skips, so both sides carry it.
  c.Put(uint8_t(m.kId));
  // The comma operator runs its operands from left to right, so the field order is fixed and the
  // Gets below can mirror it.
  c.Put(m.id.localSystemAddress), c.Put(m.playerName), c.Put(m.configKey), c.Put(m.personFile), c.Put(m.group);
  c.Put(m.weaponName), c.Put(m.colourIndex), c.Put(m.configIndex);
  MsgEntityCreated b;
  uint8_t id;
  c.Get(id);
  c.Get(b.id.localSystemAddress), c.Get(b.playerName), c.Get(b.configKey), c.Get(b.personFile), c.Get(b.group);
  c.Get(b.weaponName), c.Get(b.colourIndex), c.Get(b.configIndex);
  return c.buffer.size();
}

size_t CopyTool(const MsgToolCreated& m) {
  Copier c;
  c.Put(uint8_t(m.kId));
  c.Put(m.id.localSystemAddress), c.Put(m.kind), c.Put(m.state.kind), c.Put(m.state.toolId), c.Put(m.state.taken);
  c.Put(m.state.respawnTime), c.Put(m.state.respawnCountdown), c.Put(m.state.world), c.Put(m.state.dropped);
  c.Put(m.state.ammo);
  MsgToolCreated b;
  uint8_t id;
  c.Get(id);
  c.Get(b.id.localSystemAddress), c.Get(b.kind), c.Get(b.state.kind), c.Get(b.state.toolId), c.Get(b.state.taken);
  c.Get(b.state.respawnTime), c.Get(b.state.respawnCountdown), c.Get(b.state.world), c.Get(b.state.dropped);
  c.Get(b.state.ammo);
  return c.buffer.size();
}

size_t CopyStats(const MsgMatchStats& m) {
  Copier c;
  c.Put(uint8_t(m.kId));
  c.Put(m.id.localSystemAddress), c.Put(m.frags), c.Put(m.deaths);
  MsgMatchStats b;
  uint8_t id;
  c.Get(id);
  c.Get(b.id.localSystemAddress), c.Get(b.frags), c.Get(b.deaths);
  return c.buffer.size();
}

void BM_PlainCopy(benchmark::State& state) {
  const Fields f = MakeFields();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& m : f.created) bytes += CopyCreated(m);
    for (const auto& m : f.tools) bytes += CopyTool(m);
    for (const auto& m : f.stats) bytes += CopyStats(m);
  }
  benchmark::DoNotOptimize(bytes);
}

// The caller owns the returned players and must delete them. Two calls give separate but equal
// sets, which lets one act as senders and the other as receivers.
std::vector<CMPEntity*> Players() {
  std::vector<CMPEntity*> players;
  for (int i = 0; i < 8; ++i) {
    auto* p = new CMPEntity(nullptr, nullptr, "soldier_a", "persons/mplayer/soldier_a.per");
    p->position = Vec3(float(i * 100), 0, 50);
    p->aimPoint = Vec3(1, 2, 3);
    p->viewAngle2 = 0.5f * float(i);
    p->fire = uint8_t(i % 2);
    // Set for players 0, 3 and 6 only.
    p->actionFlags[0] = uint8_t(i % 3 == 0);
    p->lifeState = CMPEntity::ALIVE;
    players.push_back(p);
  }
  return players;
}

void BM_PlayerFrame(benchmark::State& state) {
  std::vector<CMPEntity*> senders = Players(), receivers = Players();
  int32_t codes = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < senders.size(); ++i) {
      BitStream move, action;
      senders[i]->WriteMove().Write(move);
      senders[i]->WriteAction().Write(action);
      BitStream moveIn(move.GetData(), move.GetNumberOfBytesUsed(), false);
      BitStream actionIn(action.GetData(), action.GetNumberOfBytesUsed(), false);
      RpcMoveArgs m;
      RpcActionArgs a;
      // When a Read fails, the receiver keeps its former state and the report below is built from
      // that. Unlike RoundTrip, nothing is skipped first: these argument records are read from the
      // first bit.
      if (m.Read(moveIn)) receivers[i]->ReadMove(m);
      if (a.Read(actionIn)) receivers[i]->ReadAction(a);
      CMPEvent event;
      MPDesc& d = event.desc;
      d.position = receivers[i]->position;
      d.reserved = receivers[i]->fire;
      d.heading = receivers[i]->viewAngle2;
      d.lookPoint = receivers[i]->aimPoint;
      d.action = receivers[i]->TakeActionCode();
      benchmark::DoNotOptimize(event);
      codes += d.action;
      // Comes after TakeActionCode, so the frame's code is formed before the one-shot flags are
      // cleared for the next frame.
      receivers[i]->ClearOneShotFlags();
    }
  }
  benchmark::DoNotOptimize(codes);
  for (CMPEntity* p : senders) delete p;
  for (CMPEntity* p : receivers) delete p;
}

// The plain copy: the same fields into a byte buffer and out into a report.
void BM_PlayerFrameCopy(benchmark::State& state) {
  std::vector<CMPEntity*> senders = Players();
  int32_t codes = 0;
  for (auto _ : state) {
    for (CMPEntity* p : senders) {
      Copier c;
      // No receiving player is needed here: the values go from the buffer into locals and from
      // there into the report.
      c.Put(p->position), c.Put(p->reserved), c.Put(p->aimPoint), c.Put(p->shotOrigin);
      c.Put(p->viewAngle1), c.Put(p->viewAngle2), c.Put(p->fire), c.Put(p->actionFlags), c.Put(p->lifeState);
      Vec3 position, reserved, aim, origin;
      float a1, a2;
      uint8_t fire, flags[8];
      int32_t life;
      // For flags the template deduces the array type, so all 8 bytes are copied in one call.
      c.Get(position), c.Get(reserved), c.Get(aim), c.Get(origin), c.Get(a1), c.Get(a2), c.Get(fire), c.Get(flags);
      c.Get(life);
      CMPEvent event;
      MPDesc& d = event.desc;
      d.position = position;
      d.reserved = fire;
      d.heading = a2;
      d.lookPoint = aim;
      // Simple substitute for TakeActionCode that looks at the first flag alone; with the players
      // above, the actions of a frame add up to 3.
      d.action = flags[0] ? 1 : 0;
      benchmark::DoNotOptimize(event);
      // Adding life gives that field a use, as it has no place in the report.
      codes += d.action + life;
    }
  }
  benchmark::DoNotOptimize(codes);
  for (CMPEntity* p : senders) delete p;
}

}  // namespace

BENCHMARK(BM_PlayerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayerFrameCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProtocolRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    // The strings must equal the function names given to BENCHMARK above, since those are the
    // names the results are registered under.
    reporter.Print("mp_messages", "BM_ProtocolRecords", "BM_PlainCopy", 4.0);
    reporter.Print("mp_player_frame", "BM_PlayerFrame", "BM_PlayerFrameCopy", 3.0);
  });
}
