// Payloads that hold what looks like packets, through the receive path over a loopback
// connection: the in-process server sends the start reply and then two streams whose every
// payload holds markers and packet headers of the started streams, each packet written in two
// pieces split at a marker inside its payload, so that receives often begin there. Junk once
// puts the stream out of step. Counts the packets reassembled that the server sent, and those
// it never sent (their frame numbers lie far above the real ones). Prints figures, judges
// nothing. Host build.

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "net/PacketAssembler.h"
#include "net/PacketReceiver.h"
#include "net/StreamProtocol.h"
#include "net/TcpSocket.h"
#include "net/WireFormat.h"
#include "tools/stream_server/TestStreamServer.h"
#include "tools/stream_server/WireBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPacketsPerStream = 200;
constexpr uint32_t kFakeFrames = 1000000;  // frame numbers of the packets inside payloads
const std::vector<uint16_t> kStreams = {0, 1};

Bytes Filler(size_t length, int seed) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(1 + (seed + i) % 250);
  return bytes;
}

void Append(Bytes* to, const Bytes& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }

// A payload, and where inside it the second piece of its packet's write begins (a marker).
struct Payload {
  Bytes bytes;
  size_t split;
};

// Three whole packets of the started streams, back to back, filling the payload exactly.
Payload ChainOfPackets(uint32_t frame) {
  Payload payload;
  for (uint32_t i = 0; i < 3; ++i) {
    if (i == 1) payload.split = payload.bytes.size();
    Append(&payload.bytes, BuildPacket(static_cast<int32_t>(kFakeFrames + 3 * frame + i),
                                       kStreams[i % 2], Filler(20, static_cast<int>(frame + i))));
  }
  return payload;
}

// Markers, each with a header of a started stream and a payload length that runs past the
// bytes that follow it, among other bytes.
Payload MarkersAndHeaders(uint32_t frame) {
  Payload payload;
  for (uint32_t i = 0; i < 3; ++i) {
    Append(&payload.bytes, Filler(30, static_cast<int>(frame + i)));
    if (i == 1) payload.split = payload.bytes.size();
    Bytes header(kPacketHeaderSize);
    WritePacketHeader(header.data(),
                      PacketHeader{kFakeFrames + 3 * frame + i, kStreams[i % 2], 40 + 7 * i});
    Append(&payload.bytes, header);
  }
  Append(&payload.bytes, Filler(30, static_cast<int>(frame)));
  return payload;
}

struct Scenario {
  const char* name;
  Payload (*payload)(uint32_t frame);
};

class CountingSink final : public PacketAssembler::Sink {
 public:
  explicit CountingSink(const std::vector<Bytes>& sent) : sent(sent) {}

  void OnPacket(const uint8_t* bytes, int32_t length, uint16_t) override {
    const uint32_t frame = ReadPacketHeader(bytes).frameNumber;
    const bool real = frame >= 1 && frame <= sent.size() &&
                      sent[frame - 1].size() == static_cast<size_t>(length) &&
                      std::memcmp(sent[frame - 1].data(), bytes, static_cast<size_t>(length)) == 0;
    ++(real ? realPackets : fakePackets);
  }

  int realPackets = 0;
  int fakePackets = 0;

 private:
  const std::vector<Bytes>& sent;
};

void Run(const Scenario& scenario) {
  ServerScript script;
  script.Send({0, 0, 0, 0});
  std::vector<Bytes> sent;
  for (uint32_t frame = 1; frame <= 2 * kPacketsPerStream; ++frame) {
    const Payload payload = scenario.payload(frame);
    const Bytes packet =
        BuildPacket(static_cast<int32_t>(frame), kStreams[frame % 2], payload.bytes);
    sent.push_back(packet);
    const auto split = packet.begin() + kPacketHeaderSize + static_cast<ptrdiff_t>(payload.split);
    script.Send(Bytes(packet.begin(), split)).Pause(1).Send(Bytes(split, packet.end())).Pause(1);
    if (frame == 1) script.Send(Filler(100, 7)).Pause(1);
  }
  TestStreamServer server;
  server.SetStartScript(script.Close());

  TcpSocket::StartSockets();
  const int32_t selection[kMaxStreams] = {0, 1};
  TcpSocket socket;
  auto reply = std::make_unique<StartReply>();
  if (StartExchange("127.0.0.1", server.Port(), selection, 2, &socket, reply.get()) != 0) {
    std::fprintf(stderr, "%s: the start exchange failed\n", scenario.name);
    return;
  }
  CountingSink sink(sent);
  PacketAssembler assembler(sink, kStreams);
  if (reply->length > kFirstRecordOffset) {
    assembler.TakeBytes(reply->bytes + kFirstRecordOffset, reply->length - kFirstRecordOffset);
  }
  for (;;) {
    const int received = socket.Receive(assembler.ReceiveBuffer(), assembler.ReceiveSize());
    if (received <= 0) break;
    assembler.TakeReceived(received);
  }
  std::fprintf(stderr, "%-40s sent %d, delivered: %d of them, %d never sent\n", scenario.name,
               static_cast<int>(sent.size()), sink.realPackets, sink.fakePackets);
}

}  // namespace

int main() {
  const Scenario scenarios[] = {{"payloads that hold a chain of packets", ChainOfPackets},
                                {"payloads that hold markers and headers", MarkersAndHeaders}};
  for (const Scenario& scenario : scenarios) Run(scenario);
  return 0;
}
