// telvoro-capture-pcap CAPTURE PCAP [PORT]: writes what a capture of telvoro-probe --capture
// holds as the two TCP connections of a loopback pcap, for Wireshark or tshark with
// tools/wireshark/telvoro.lua.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/capture/Capture.h"
#include "tools/capture/CapturePcap.h"

namespace {

constexpr uint16_t kDefaultServerPort = 5500;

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
  if (!WriteCapturePcap(capture, argv[2], static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "telvoro-capture-pcap: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
