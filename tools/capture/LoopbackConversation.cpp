/*
 * Makes up the TCP segments that carry given bytes between two sides and passes them to the
 * PcapWriter. Every segment after the two SYNs goes through Send, which acknowledges all that the
 * other side has written so far. Open must come first and Close last, since the sequence numbers
 * advance with each call.
 */
#include "tools/capture/LoopbackConversation.h"

#include <algorithm>

namespace {

constexpr uint32_t kClientFirstSequence = 1000;
constexpr uint32_t kServerFirstSequence = 5000;

}  // namespace

LoopbackConversation::LoopbackConversation(PcapWriter& pcap, uint16_t clientPort,
                                           uint16_t serverPort)
    : pcap(pcap),
      client{clientPort, kClientFirstSequence},
      server{serverPort, kServerFirstSequence} {}

bool LoopbackConversation::Open(uint64_t microseconds) {
  // A SYN counts as one byte of its side's sequence.
  bool written = pcap.Write(
      microseconds, {client.port, server.port, client.next++, 0, PcapWriter::kSyn}, nullptr, 0);
  // The client's SYN took 1000, so this one carries sequence 5000 and acknowledges 1001; the
  // closing ACK then has 1001 and 5001.
  written = written && pcap.Write(microseconds,
                                  {server.port, client.port, server.next++, client.next,
                                   PcapWriter::kSyn | PcapWriter::kAck},
                                  nullptr, 0);
  return written && Send(microseconds, client, server, PcapWriter::kAck, {});
}

bool LoopbackConversation::ClientSends(uint64_t microseconds, const std::vector<uint8_t>& bytes) {
  // However many segments the bytes need, one ACK after the last covers them all.
  return Send(microseconds, client, server, PcapWriter::kPush | PcapWriter::kAck, bytes) &&
         Send(microseconds, server, client, PcapWriter::kAck, {});
}

bool LoopbackConversation::ServerSends(uint64_t microseconds, const std::vector<uint8_t>& bytes) {
  return Send(microseconds, server, client, PcapWriter::kPush | PcapWriter::kAck, bytes) &&
         Send(microseconds, client, server, PcapWriter::kAck, {});
}

bool LoopbackConversation::Close(uint64_t microseconds, bool serverFirst) {
  // References, because Send must advance the stored sides: the second FIN acknowledges one past
  // the first.
  Side& first = serverFirst ? server : client;
  Side& second = serverFirst ? client : server;
  const uint8_t finAck = PcapWriter::kFin | PcapWriter::kAck;
  return Send(microseconds, first, second, finAck, {}) &&
         Send(microseconds, second, first, finAck, {}) &&
         Send(microseconds, first, second, PcapWriter::kAck, {});
}

// Segments of at most kMaxSegmentPayload bytes; a FIN takes one sequence number.
bool LoopbackConversation::Send(uint64_t microseconds, Side& from, Side& to, uint8_t flags,
                                const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  // Runs once even for no bytes, which is how a bare ACK or FIN gets its segment. 70000 bytes go
  // as 65495 and then 4505.
  do {
    const size_t length = std::min(bytes.size() - sent, PcapWriter::kMaxSegmentPayload);
    if (!pcap.Write(microseconds, {from.port, to.port, from.next, to.next, flags},
                    bytes.data() + sent, length)) {
      return false;
    }
    from.next += static_cast<uint32_t>(length);
    sent += length;
  } while (sent < bytes.size());
  if (flags & PcapWriter::kFin) ++from.next;
  return true;
}
