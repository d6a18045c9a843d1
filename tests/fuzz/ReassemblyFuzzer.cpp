// Drives the packet assembler with a byte stream and receive sizes taken from the fuzzer's
// input. Every routed packet must be whole (its length is 48 + its payload length, within the
// reassembly buffer) and a run of bytes that the last receives really carried. When the input
// builds a clean stream (well-formed packets of started streams, with junk of any length between
// them, and no marker anywhere but at a packet's start), the packets must arrive in order,
// however the stream is split into receives: all of them but those with junk right before them
// that are not followed directly by the next packet. When the packets are all of started streams
// and fit the reassembly buffer, and the junk between them holds no marker, every routed packet
// must be one the server sent, in order, whatever markers and headers the payloads hold.
// AddressSanitizer watches both of the assembler's buffers, which are separate allocations.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "net/PacketAssembler.h"
#include "net/PacketReceiver.h"
#include "net/WireFormat.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using fuzz::Bytes;
using fuzz::Check;
using fuzz::CleanPacket;
using fuzz::InputReader;

// Keeps one input's work small enough for many runs per second.
constexpr size_t kMaxWireBytes = 1024 * 1024;
constexpr uint32_t kSmallReceive = 1024;
constexpr size_t kRestReceives[] = {1, 1024, kReceiveSize};

// The numbers the started streams' packets carry; 200 is a stream whose record number is -56.
const std::vector<uint16_t> kStarted = {1, 2, 200};

// Mostly short payloads, so that runs are fast and packet boundaries many; with the top bit
// set, anything up to one past the largest payload.
uint32_t PayloadLength(uint32_t operand) {
  if (operand & 0x800000) return (operand & 0x7FFFFF) % (kMaxPayloadLength + 2);
  return operand % 2048;
}

// Checks every routed packet against the first `received` bytes of the wire.
class CheckingSink final : public PacketAssembler::Sink {
 public:
  CheckingSink(const Bytes& wire, const size_t& received) : wire(wire), received(received) {}

  void OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) override {
    Check(length >= kPacketHeaderSize && length <= kReassemblySize);
    Check(BeginsWithMarker(bytes, length));
    const PacketHeader header = ReadPacketHeader(bytes);
    Check(static_cast<uint32_t>(length) == kPacketHeaderSize + header.payloadLength);
    Check(streamNumber == header.streamNumber);
    // The packet ends in the last receive.
    const size_t window = std::min(received, static_cast<size_t>(length) + 2 * kReceiveSize);
    const auto end = wire.begin() + received;
    const std::boyer_moore_horspool_searcher<const uint8_t*> searcher(bytes, bytes + length);
    Check(std::search(end - window, end, searcher) != end);
    routed.emplace_back(bytes, bytes + length);
  }

  std::vector<Bytes> routed;

 private:
  const Bytes& wire;
  const size_t& received;
};

// A packet that the server did not send but a payload may hold: one byte the library does not
// read differs from every packet sent, so it can never pass for one of them.
Bytes FakePacket(uint32_t frame, uint16_t streamNumber, uint32_t payloadLength) {
  Bytes packet = CleanPacket(frame, streamNumber, payloadLength);
  packet[kPacketHeaderSize - 1] = 0x22;
  return packet;
}

// True when every packet of `routed` is one of `sent`, in the order they were sent.
bool InOrderAmong(const std::vector<Bytes>& routed, const std::vector<Bytes>& sent) {
  auto next = sent.begin();
  for (const Bytes& packet : routed) {
    next = std::find(next, sent.end(), packet);
    if (next == sent.end()) return false;
    ++next;
  }
  return true;
}

bool HoldsMarker(const Bytes& bytes) {
  return std::search(bytes.begin(), bytes.end(), std::begin(kPacketMarker),
                     std::end(kPacketMarker)) != bytes.end();
}

// True when the marker occurs in `wire` only at the offsets in `packetStarts`.
bool MarkersOnlyAtPacketStarts(const Bytes& wire, const std::vector<size_t>& packetStarts) {
  const auto begin = std::begin(kPacketMarker);
  const auto end = std::end(kPacketMarker);
  size_t expected = 0;
  for (auto at = std::search(wire.begin(), wire.end(), begin, end); at != wire.end();
       at = std::search(at + 1, wire.end(), begin, end)) {
    const size_t offset = static_cast<size_t>(at - wire.begin());
    if (expected == packetStarts.size() || packetStarts[expected] != offset) return false;
    ++expected;
  }
  return expected == packetStarts.size();
}

}  // namespace

// The input is a list of steps, each a selector byte and its operands:
//   0: raw bytes (a length byte, then up to that many bytes) appended to the stream;
//   1: a clean packet (a stream byte: below 0xC0 one of the started streams, else that number;
//      then a 3-byte payload length operand, see PayloadLength);
//   2: one receive of up to 1 + (2-byte value % 1024) bytes of what the stream holds;
//   3: one receive of up to 1 + (2-byte value % 65536) bytes;
//   4: a packet of a started stream (a stream byte) whose payload holds up to four packets the
//      server did not send (a count byte; for each a stream byte as in 1 and a payload length
//      byte), back to back, then a length byte and that many raw bytes.
// What is left in the stream at the end is received in receives of 1 byte, 1 KiB or 64 KiB.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  Bytes wire;
  size_t received = 0;
  CheckingSink sink(wire, received);
  PacketAssembler assembler(sink, kStarted);
  Check(assembler.IsReady());
  std::vector<Bytes> sent;
  std::vector<size_t> packetStarts;  // offsets in `wire`, ascending
  bool clean = true;
  // Every packet sent is of a started stream and fits, and no run of junk holds a marker.
  bool framed = true;
  Bytes junk;                   // the raw bytes since the last packet
  std::vector<bool> afterJunk;  // per packet sent: raw bytes came right before it
  auto endJunk = [&] {
    if (HoldsMarker(junk)) framed = false;
    afterJunk.push_back(!junk.empty());
    junk.clear();
  };

  auto receive = [&](size_t wanted) {
    const int32_t asked = assembler.ReceiveSize();
    Check(asked > 0 && asked <= kReassemblySize);
    const size_t count = std::min({wanted, static_cast<size_t>(asked), wire.size() - received});
    if (count == 0) return;
    std::copy_n(wire.begin() + received, count, assembler.ReceiveBuffer());
    received += count;
    assembler.TakeReceived(static_cast<int32_t>(count));
  };

  uint32_t frame = 0;
  while (!input.AtEnd() && wire.size() < kMaxWireBytes) {
    switch (input.Byte() % 5) {
      case 0: {
        const Bytes raw = input.Take(input.Byte());
        wire.insert(wire.end(), raw.begin(), raw.end());
        junk.insert(junk.end(), raw.begin(), raw.end());
        break;
      }
      case 1: {
        const uint8_t choice = input.Byte();
        const uint8_t streamNumber =
            choice < 0xC0 ? static_cast<uint8_t>(kStarted[choice % kStarted.size()]) : choice;
        const uint32_t payloadLength = PayloadLength(input.Value(3));
        if (payloadLength > static_cast<uint32_t>(kMaxPayloadLength)) clean = false;
        if (std::find(kStarted.begin(), kStarted.end(), streamNumber) == kStarted.end()) {
          clean = false;
        }
        framed = framed && clean;
        endJunk();
        Bytes packet = CleanPacket(frame++, streamNumber, payloadLength);
        packetStarts.push_back(wire.size());
        wire.insert(wire.end(), packet.begin(), packet.end());
        sent.push_back(std::move(packet));
        break;
      }
      case 2:
        receive(1 + input.Value(2) % kSmallReceive);
        break;
      case 4: {
        const uint16_t streamNumber = kStarted[input.Byte() % kStarted.size()];
        Bytes payload;
        for (int fakes = input.Byte() % 5; fakes > 0; --fakes) {
          const uint8_t choice = input.Byte();
          const uint16_t fakeStream = choice < 0xC0 ? kStarted[choice % kStarted.size()] : choice;
          const Bytes fake = FakePacket(frame + 0x80, fakeStream, input.Byte());
          payload.insert(payload.end(), fake.begin(), fake.end());
        }
        const Bytes tail = input.Take(input.Byte());
        payload.insert(payload.end(), tail.begin(), tail.end());
        endJunk();
        Bytes packet = CleanPacket(frame++, streamNumber, 0);
        WriteLe32(&packet[kPayloadLengthOffset], static_cast<uint32_t>(payload.size()));
        packet.insert(packet.end(), payload.begin(), payload.end());
        packetStarts.push_back(wire.size());
        wire.insert(wire.end(), packet.begin(), packet.end());
        sent.push_back(std::move(packet));
        break;
      }
      default:
        receive(1 + input.Value(2) % kReceiveSize);
        break;
    }
  }
  // The input's length picks the size of the receives that take the rest.
  const size_t rest = kRestReceives[size % (sizeof(kRestReceives) / sizeof(kRestReceives[0]))];
  while (received < wire.size()) receive(rest);

  if (clean && MarkersOnlyAtPacketStarts(wire, packetStarts)) {
    // A packet right after junk is found by scanning and taken once the next packet follows it
    // directly.
    std::vector<Bytes> expected;
    for (size_t i = 0; i < sent.size(); ++i) {
      const bool confirmed = i + 1 < sent.size() && !afterJunk[i + 1];
      if (!afterJunk[i] || confirmed) expected.push_back(sent[i]);
    }
    Check(sink.routed == expected);
  }
  endJunk();
  if (framed) Check(InOrderAmong(sink.routed, sent));
  return 0;
}
