/*
 * Turns a capture into two conversations that share one PcapWriter, the query's frames all written
 * before the start connection's. The first failed write ends the chain of calls, and the false
 * reaches the caller.
 */
#include "tools/capture/CapturePcap.h"

#include <vector>

#include "net/StreamProtocol.h"
#include "tools/capture/LoopbackConversation.h"
#include "tools/capture/PcapWriter.h"

namespace {

constexpr uint16_t kQueryClientPort = 50001;
constexpr uint16_t kStartClientPort = 50002;
// The start connection follows the query by this much.
constexpr uint64_t kStartDelayUs = 1000;

bool WriteQuery(PcapWriter& pcap, const Capture& capture, uint16_t port) {
  LoopbackConversation query(pcap, kQueryClientPort, port);
  // A capture does not hold the query's request, so it is built anew here.
  std::vector<uint8_t> request(kRequestSize);
  BuildQueryRequest(request.data());
  return query.Open(0) && query.ClientSends(0, request) &&
         query.ServerSends(0, capture.queryReply) && query.Close(0, true);
}

bool WriteStart(PcapWriter& pcap, const Capture& capture, uint16_t port) {
  LoopbackConversation start(pcap, kStartClientPort, port);
  if (!start.Open(kStartDelayUs) || !start.ClientSends(kStartDelayUs, capture.startRequest)) {
    return false;
  }
  // With no receives the close still falls at the connection's opening, 1000. A receive at 2500 is
  // stamped 3500, and the close takes the last receive's time.
  uint64_t last = kStartDelayUs;
  for (const Capture::Receive& receive : capture.received) {
    last = kStartDelayUs + receive.microseconds;
    if (!start.ServerSends(last, receive.bytes)) return false;
  }
  return start.Close(last, capture.serverClosed);
}

}  // namespace

bool WriteCapturePcap(const Capture& capture, const std::string& path, uint16_t serverPort) {
  PcapWriter pcap(path);
  return pcap.IsOpen() && WriteQuery(pcap, capture, serverPort) &&
         WriteStart(pcap, capture, serverPort);
}
