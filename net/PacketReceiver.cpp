#include "net/PacketReceiver.h"

#include <cstdio>

#include "net/PacketAssembler.h"
#include "net/StreamPacketRing.h"
#include "net/StreamStatistics.h"

namespace {

// Hands the assembler's packets to the rings of the selected streams.
class RouteSink final : public PacketAssembler::Sink {
 public:
  RouteSink(const StreamRoute* routes, int32_t routeCount)
      : routes(routes), routeCount(routeCount) {}

  void OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) override {
    RoutePacket(routes, routeCount, bytes, length, streamNumber);
  }

 private:
  const StreamRoute* routes;
  int32_t routeCount;
};

}  // namespace

void ReceivePackets(const TcpSocket& socket, const StreamRoute* routes, int32_t routeCount) {
  RouteSink sink(routes, routeCount);
  PacketAssembler assembler(sink);
  // Without its buffers the thread cannot receive anything; it ends as if the connection had.
  while (assembler.IsReady()) {
    const int received = socket.Receive(assembler.ReceiveBuffer(), assembler.ReceiveSize());
    if (received <= 0) break;
    assembler.TakeReceived(received);
  }
  std::printf("close socket\n");
}

void RoutePacket(const StreamRoute* routes, int32_t routeCount, const uint8_t* bytes,
                 int32_t length, uint16_t streamNumber) {
  // Widened without sign: packets reach only streams numbered 0 to 65535.
  const int32_t number = static_cast<int32_t>(static_cast<uint32_t>(streamNumber));
  for (int32_t i = 0; i < routeCount; ++i) {
    if (routes[i].streamNumber != number) continue;
    const bool queued = routes[i].ring->WritePacket(bytes, length);
    if (routes[i].statistics != nullptr) {
      routes[i].statistics->CountPacket(length - kPacketHeaderSize, queued);
    }
    return;
  }
  std::printf("error stream num\n");
}
