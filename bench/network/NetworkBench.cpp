// Reliable-ordered 64-byte messages from a client to a server, both in this
// process over 127.0.0.1: through our peer, and through raw ENet between two
// hosts sending the same payloads. Prints messages per second of ours against
// raw ENet (goal: at least 0.9).
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <cstring>
#include <string>

#include "Network/RakPeer.h"
#include "bench/BenchMain.h"

namespace {

constexpr RakNetTime kLimitMs = 10000;

bool Pump(RakPeerInterface& server, RakPeerInterface& client, int& received, int want, RakNetTime limitMs) {
  RakNetTime start = NetGetTime();
  while (received < want) {
    while (Packet* p = client.Receive()) client.DeallocatePacket(p);
    while (Packet* p = server.Receive()) {
      if (p->length == 64) ++received;
      server.DeallocatePacket(p);
    }
    if (NetGetTime() - start > limitMs) return false;
  }
  return true;
}

void BM_PeerReliableOrdered64(benchmark::State& state) {
  const int batch = int(state.range(0));
  RakPeerInterface server, client;
  SocketDescriptor sd(0, "127.0.0.1");
  SocketDescriptor cd(0, "127.0.0.1");
  if (!server.Startup(2, 30, &sd, 1) || !client.Startup(1, 30, &cd, 1)) {
    state.SkipWithError("startup failed");
    return;
  }
  server.SetMaximumIncomingConnections(2);
  client.Connect("127.0.0.1", server.GetBoundPort(), nullptr, 0);
  RakNetTime start = NetGetTime();
  while (client.NumberOfConnections() == 0 || server.NumberOfConnections() == 0) {
    while (Packet* p = client.Receive()) client.DeallocatePacket(p);
    while (Packet* p = server.Receive()) server.DeallocatePacket(p);
    if (NetGetTime() - start > 5000) {
      state.SkipWithError("no connection");
      return;
    }
  }
  char message[64];
  std::memset(message, 0x5A, sizeof message);
  message[0] = char(ID_USER_PACKET_ENUM + 1);
  for (auto _ : state) {
    int received = 0;
    for (int i = 0; i < batch; ++i)
      client.Send(message, 64, HIGH_PRIORITY, RELIABLE_ORDERED, 0, UNASSIGNED_SYSTEM_ADDRESS, true);
    if (!Pump(server, client, received, batch, kLimitMs)) {
      state.SkipWithError("messages lost");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetBytesProcessed(state.iterations() * batch * 64);
}

// Raw ENet: a server host and a client host, one reliable channel (reliable
// packets of one channel arrive in order), serviced without waiting.
struct RawHosts {
  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* toServer = nullptr;

  bool Open() {
    if (enet_initialize() != 0) return false;
    ENetAddress a{};
    enet_address_set_host(&a, "127.0.0.1");
    a.port = 0;
    server = enet_host_create(&a, 2, 1, 0, 0);
    if (!server) return false;
    ENetAddress bound{};
    if (enet_socket_get_address(server->socket, &bound) != 0) return false;
    ENetAddress local{};
    enet_address_set_host(&local, "127.0.0.1");
    local.port = 0;
    client = enet_host_create(&local, 1, 1, 0, 0);
    if (!client) return false;
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = bound.port;
    toServer = enet_host_connect(client, &to, 1, 0);
    if (!toServer) return false;
    bool clientUp = false, serverUp = false;
    RakNetTime start = NetGetTime();
    while (!clientUp || !serverUp) {
      ENetEvent ev;
      while (enet_host_service(client, &ev, 0) > 0)
        if (ev.type == ENET_EVENT_TYPE_CONNECT) clientUp = true;
      while (enet_host_service(server, &ev, 0) > 0)
        if (ev.type == ENET_EVENT_TYPE_CONNECT) serverUp = true;
      if (NetGetTime() - start > 5000) return false;
    }
    return true;
  }
  ~RawHosts() {
    if (toServer) enet_peer_reset(toServer);
    if (client) enet_host_destroy(client);
    if (server) enet_host_destroy(server);
  }
};

void BM_RawENetReliableOrdered64(benchmark::State& state) {
  const int batch = int(state.range(0));
  RawHosts h;
  if (!h.Open()) {
    state.SkipWithError("no ENet connection");
    return;
  }
  unsigned char message[64];
  std::memset(message, 0x5A, sizeof message);
  message[0] = ID_USER_PACKET_ENUM + 1;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      ENetPacket* p = enet_packet_create(message, sizeof message, ENET_PACKET_FLAG_RELIABLE);
      if (enet_peer_send(h.toServer, 0, p) != 0) enet_packet_destroy(p);
    }
    int received = 0;
    RakNetTime start = NetGetTime();
    while (received < batch) {
      ENetEvent ev;
      while (enet_host_service(h.client, &ev, 0) > 0)
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      while (enet_host_service(h.server, &ev, 0) > 0)
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          if (ev.packet->dataLength == 64) ++received;
          enet_packet_destroy(ev.packet);
        }
      if (NetGetTime() - start > kLimitMs) {
        state.SkipWithError("messages lost");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetBytesProcessed(state.iterations() * batch * 64);
}

}  // namespace

BENCHMARK(BM_PeerReliableOrdered64)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawENetReliableOrdered64)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // Both sides spend most of their time in the kernel's loopback sends and in
  // ENet (perf: our peer's own code about 5 %), so the machine's load moves
  // them more than our side differs; three repetitions of each are interleaved
  // so that both see the same load.
  return RunBenchmarks(
      argc, argv,
      [&](RatioReporter& reporter) {
        // Messages per second of ours against raw ENet: higher is better.
        reporter.Print("network_reliable_64b_x100", "BM_PeerReliableOrdered64/100",
                       "BM_RawENetReliableOrdered64/100", 0.9, true);
        reporter.Print("network_reliable_64b_x1000", "BM_PeerReliableOrdered64/1000",
                       "BM_RawENetReliableOrdered64/1000", 0.9, true);
      },
      {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"});
}
