// telvoro-capture-pcap CAPTURE PCAP [PORT]: writes what a capture of telvoro-probe --capture
// holds as the two TCP connections of a loopback pcap (the query, then the start connection
// with every receive as it came), for Wireshark or tshark with tools/wireshark/telvoro.lua.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/StreamProtocol.h"
#include "tools/capture/Capture.h"
#include "tools/capture/LoopbackConversation.h"
#include "tools/capture/PcapWriter.h"

namespace {

constexpr uint16_t kDefaultServerPort = 5500;
constexpr uint16_t kQueryClientPort = 50001;
constexpr uint16_t kStartClientPort = 50002;
// The start connection follows the query by this much.
constexpr uint64_t kStartDelayUs = 1000;

bool WriteQuery(PcapWriter& pcap, const Capture& capture, uint16_t port) {
  LoopbackConversation query(pcap, kQueryClientPort, port);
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
  uint64_t last = kStartDelayUs;
  for (const Capture::Receive& receive : capture.received) {
    last = kStartDelayUs + receive.microseconds;
    if (!start.ServerSends(last, receive.bytes)) return false;
  }
  return start.Close(last, capture.serverClosed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: telvoro-capture-pcap CAPTURE PCAP [PORT]\n");
    return 2;
  }
  const long port = argc == 4 ? std::strtol(argv[3], nullptr, 10) : kDefaultServerPort;
  if (port < 1 || port > 65535) {
    std::fprintf(stderr, "telvoro-capture-pcap: bad port %s\n", argv[3]);
    return 2;
  }
  Capture capture;
  std::string error;
  if (!Capture::Read(argv[1], &capture, &error)) {
    std::fprintf(stderr, "telvoro-capture-pcap: %s\n", error.c_str());
    return 1;
  }
  PcapWriter pcap(argv[2]);
  const uint16_t serverPort = static_cast<uint16_t>(port);
  if (!pcap.IsOpen() || !WriteQuery(pcap, capture, serverPort) ||
      !WriteStart(pcap, capture, serverPort)) {
    std::fprintf(stderr, "telvoro-capture-pcap: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
