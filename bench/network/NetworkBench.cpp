// Messages per second: reliable-ordered 64-byte messages from a client to a
// server, both in this process, over 127.0.0.1.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Network/RakPeer.h"

namespace {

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

void BM_ReliableOrdered64ByteMessages(benchmark::State& state) {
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
    if (!Pump(server, client, received, batch, 10000)) {
      state.SkipWithError("messages lost");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetBytesProcessed(state.iterations() * batch * 64);
}

}  // namespace

BENCHMARK(BM_ReliableOrdered64ByteMessages)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
