#pragma once

#include <cstdint>
#include <vector>

#include "tools/capture/PcapWriter.h"

// One TCP connection from a client port to a server port on 127.0.0.1, written into a pcap as
// it would have gone over loopback: the handshake, each side's bytes in segments (the client
// acknowledging what the server sent), and the close. Keeps both sides' sequence numbers.
class LoopbackConversation {
 public:
  LoopbackConversation(PcapWriter& pcap, uint16_t clientPort, uint16_t serverPort);

  // All false once a write to the pcap has failed.
  bool Open(uint64_t microseconds);
  bool ClientSends(uint64_t microseconds, const std::vector<uint8_t>& bytes);
  bool ServerSends(uint64_t microseconds, const std::vector<uint8_t>& bytes);
  // `serverFirst`: the server closes, else the client.
  bool Close(uint64_t microseconds, bool serverFirst);

 private:
  struct Side {
    uint16_t port;
    uint32_t next;  // the sequence number of its next byte
  };

  bool Send(uint64_t microseconds, Side& from, Side& to, uint8_t flags,
            const std::vector<uint8_t>& bytes);

  PcapWriter& pcap;
  Side client;
  Side server;
};
