#include "net/PacketReceiver.h"

#include <utility>
#include <vector>

#include "base/Diagnostics.h"
#include "net/PacketAssembler.h"
#include "net/StreamPacketRing.h"
#include "net/StreamStatistics.h"

namespace {

const StreamRoute* FindRoute(const StreamRoute* routes, int32_t routeCount, uint16_t streamNumber) {
  for (int32_t i = 0; i < routeCount; ++i) {
    if (PacketStreamNumber(routes[i].streamNumber) == streamNumber) return &routes[i];
  }
  return nullptr;
}

void CountPacket(const StreamRoute& route, int32_t length, bool queued) {
  if (route.statistics != nullptr)
    route.statistics->CountPacket(length - kPacketHeaderSize, queued);
}

// Hands the assembler's packets to the rings of the selected streams. A packet in step is
// received straight into the room its ring gives for it; a packet the ring has no room for
// then, or one of no selected stream, comes whole through OnPacket.
class RouteSink final : public PacketAssembler::Sink {
 public:
  RouteSink(const StreamRoute* routes, int32_t routeCount)
      : routes(routes), routeCount(routeCount) {}

  void OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) override {
    RoutePacket(routes, routeCount, bytes, length, streamNumber);
  }

  bool BeginPacket(const uint8_t*, int32_t length, uint16_t streamNumber,
                   PacketRoom* room) override {
    const StreamRoute* const route = FindRoute(routes, routeCount, streamNumber);
    if (route == nullptr || !route->ring->BeginWrite(length, room)) return false;
    open = route;
    openLength = length;
    return true;
  }

  void CommitPacket() override {
    open->ring->CommitWrite(openLength);
    CountPacket(*open, openLength, true);
  }

 private:
  const StreamRoute* routes;
  int32_t routeCount;
  const StreamRoute* open = nullptr;  // the route whose ring holds the packet being received
  int32_t openLength = 0;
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
    uint8_t* const buffer = assembler.ReceiveBuffer();
    const int32_t size = assembler.ReceiveSize();
    const int received =
        assembler.ReceiveIsWhole() ? socket.ReceiveAll(buffer, size) : socket.Receive(buffer, size);
    if (received <= 0) break;
    assembler.TakeReceived(received);
  }
  PrintDiagnostic("close socket\n");
}

void RoutePacket(const StreamRoute* routes, int32_t routeCount, const uint8_t* bytes,
                 int32_t length, uint16_t streamNumber) {
  const StreamRoute* const route = FindRoute(routes, routeCount, streamNumber);
  if (route == nullptr) {
    PrintStreamingDiagnostic("error stream num\n");
    return;
  }
  CountPacket(*route, length, route->ring->WritePacket(bytes, length));
}
