#include "net/PacketReceiver.h"

#include <utility>
#include <vector>

#include "base/Diagnostics.h"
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

void ReceivePackets(const TcpSocket& socket, const StreamRoute* routes, int32_t routeCount,
                    const uint8_t* firstBytes, int32_t firstCount) {
  RouteSink sink(routes, routeCount);
  std::vector<uint16_t> started;
  for (int32_t i = 0; i < routeCount; ++i) {
    started.push_back(PacketStreamNumber(routes[i].streamNumber));
  }
  PacketAssembler assembler(sink, std::move(started));
  // Without its buffers the thread cannot receive anything; it ends as if the connection had.
  if (assembler.IsReady() && firstCount > 0) assembler.TakeBytes(firstBytes, firstCount);
  while (assembler.IsReady()) {
    const int received = socket.Receive(assembler.ReceiveBuffer(), assembler.ReceiveSize());
    if (received <= 0) break;
    assembler.TakeReceived(received);
  }
  PrintDiagnostic("close socket\n");
}

void RoutePacket(const StreamRoute* routes, int32_t routeCount, const uint8_t* bytes,
                 int32_t length, uint16_t streamNumber) {
  for (int32_t i = 0; i < routeCount; ++i) {
    if (PacketStreamNumber(routes[i].streamNumber) != streamNumber) continue;
    const bool queued = routes[i].ring->WritePacket(bytes, length);
    if (routes[i].statistics != nullptr) {
      routes[i].statistics->CountPacket(length - kPacketHeaderSize, queued);
    }
    return;
  }
  PrintStreamingDiagnostic("error stream num\n");
}
