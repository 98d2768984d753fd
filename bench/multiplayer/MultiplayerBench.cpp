// The messages a server sends most while a match fills: 78 for 8 players, 83
// for 32 pick-ups and 86 for 8 players, each written into a bit stream and
// read back through the protocol's records; against a plain byte copy of the
// same fields into a buffer and back. Prints our time against the copy's
// (goal: at most 4 times).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Network/Protocol.h"
#include "bench/BenchMain.h"

namespace {

struct Fields {
  std::vector<MsgEntityCreated> created;
  std::vector<MsgToolCreated> tools;
  std::vector<MsgMatchStats> stats;
};

Fields MakeFields() {
  Fields f;
  for (int i = 0; i < 8; ++i) {
    MsgEntityCreated m;
    m.id.localSystemAddress = uint16_t(i);
    m.playerName = i == 0 ? "Player" : "Player (" + std::to_string(i - 1) + ")";
    m.configKey = i % 2 ? "soldier_b" : "soldier_a";
    m.personFile = i % 2 ? "persons/mplayer/soldier_b.per" : "persons/mplayer/soldier_a.per";
    m.group = i;
    m.weaponName = "rifle";
    m.colourIndex = i % 2;
    m.configIndex = i % 2;
    f.created.push_back(m);
    MsgMatchStats s;
    s.id = m.id;
    s.frags = i * 3;
    s.deaths = i;
    f.stats.push_back(s);
  }
  for (int i = 0; i < 32; ++i) {
    MsgToolCreated t;
    t.id.localSystemAddress = uint16_t(100 + i);
    t.kind = 1 + i % 5;
    t.state.kind = t.kind;
    t.state.toolId = 20 + i;
    t.state.respawnTime = 10;
    D3DXMatrixIdentity(&t.state.world);
    t.state.world._41 = float(i * 50);
    t.state.dropped = i % 7 == 0;
    t.state.ammo = i;
    f.tools.push_back(t);
  }
  return f;
}

template <class M>
size_t RoundTrip(const M& m) {
  BitStream out;
  m.Write(out);
  BitStream in(out.GetData(), out.GetNumberOfBytesUsed(), false);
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
  benchmark::DoNotOptimize(bytes);
}

// The plain copy: the same fields one after another into a byte buffer (texts
// as a length and the bytes), and back into fresh records.
struct Copier {
  std::vector<unsigned char> buffer;
  size_t at = 0;
  template <class T>
  void Put(const T& v) {
    const size_t n = buffer.size();
    buffer.resize(n + sizeof(T));
    std::memcpy(buffer.data() + n, &v, sizeof(T));
  }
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
  c.Put(uint8_t(m.kId));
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

}  // namespace

BENCHMARK(BM_ProtocolRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("mp_messages", "BM_ProtocolRecords", "BM_PlainCopy", 4.0);
  });
}
