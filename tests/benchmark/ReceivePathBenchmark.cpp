// The receive path's throughput: packets from a loopback connection through reassembly into a
// ring that a reader thread drains, beside a plain loopback receive loop with the same 1024-byte
// receive size as the ceiling. In both, a sender thread writes pre-built packets in a loop.
// Host build only (BSD sockets for the sending side).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "net/PacketAssembler.h"
#include "net/PacketReceiver.h"
#include "net/TcpSocket.h"
#include "net/StreamPacketRing.h"
#include "net/WireFormat.h"
#include "tools/stream_server/WireBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kStream = 1;
constexpr size_t kWireBytes = 4 * 1024 * 1024;

// Owns a BSD socket descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd; }
  void Reset(int newFd = -1) {
    if (fd >= 0) close(fd);
    fd = newFd;
  }

 private:
  int fd;
};

// Back-to-back copies of one packet, about kWireBytes in all.
Bytes PacketWire(int32_t payloadLength) {
  const Bytes packet = BuildPacket(7, kStream, Bytes(payloadLength, 0x5A));
  Bytes wire;
  while (wire.size() < kWireBytes) wire.insert(wire.end(), packet.begin(), packet.end());
  return wire;
}

// A loopback connection on which a thread of its own sends `wire` over and over. The sender
// thread is started by the constructor and joined by the destructor, which first closes the
// receiving end so that a blocked send fails.
class LoopbackSender {
 public:
  explicit LoopbackSender(Bytes bytes) : wire(std::move(bytes)) {
    Descriptor listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener.Get(), 1) != 0 ||
        getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    receiver = TcpSocket::Create();
    if (!receiver.Connect("127.0.0.1", ntohs(address.sin_port))) return;
    sender.Reset(accept(listener.Get(), nullptr, nullptr));
    if (sender.Get() < 0) return;
    sending = std::thread([this] { SendLoop(sender.Get()); });
  }

  ~LoopbackSender() {
    receiver.Close();
    if (sending.joinable()) sending.join();
  }
  LoopbackSender(const LoopbackSender&) = delete;
  LoopbackSender& operator=(const LoopbackSender&) = delete;

  bool IsConnected() const { return sending.joinable(); }
  const TcpSocket& Receiver() const { return receiver; }

 private:
  void SendLoop(int fd) {
    for (;;) {
      for (size_t sent = 0; sent < wire.size();) {
        const ssize_t n = send(fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
    }
  }

  Bytes wire;
  TcpSocket receiver;
  Descriptor sender;
  std::thread sending;
};

// Routes into the ring as the receive thread does, counting what it routed.
class CountingRouteSink final : public PacketAssembler::Sink {
 public:
  explicit CountingRouteSink(StreamPacketRing& ring) : route{kStream, &ring} {}

  void OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) override {
    RoutePacket(&route, 1, bytes, length, streamNumber);
    ++packets;
    bytesRouted += length;
  }

  int64_t packets = 0;
  int64_t bytesRouted = 0;

 private:
  StreamRoute route;
};

// Drains the ring as fast as it can, as a pin's worker would if delivery cost nothing. Started
// by the constructor; the destructor raises the ring's stop flag and joins it.
class RingDrainer {
 public:
  explicit RingDrainer(StreamPacketRing& ring) : ring(ring), thread([this] { DrainLoop(); }) {}
  ~RingDrainer() {
    ring.RaiseStop();
    thread.join();
  }
  RingDrainer(const RingDrainer&) = delete;
  RingDrainer& operator=(const RingDrainer&) = delete;

  // Written by the drainer thread, read after it has been joined or for a report; relaxed.
  std::atomic<int64_t> bytesRead{0};

 private:
  void DrainLoop() {
    std::vector<uint8_t> payload(kMaxPayloadLength);
    uint8_t header[kPacketHeaderSize];
    while (!ring.IsStopping()) {
      // A counted packet can be read at once, so the ring's 50 ms wait for data never runs.
      if (ring.QueuedPackets() <= 0) {
        std::this_thread::yield();
        continue;
      }
      if (ring.ReadHeader(header, kPacketHeaderSize) != kPacketHeaderSize) return;
      const auto length = static_cast<int32_t>(ReadPacketHeader(header).payloadLength);
      if (ring.ReadPayload(payload.data(), length) != length) return;
      bytesRead.fetch_add(kPacketHeaderSize + length, std::memory_order_relaxed);
    }
  }

  StreamPacketRing& ring;
  std::thread thread;
};

// One iteration: receive and reassemble until one more packet has been routed into the ring.
void BM_ReceivePath(benchmark::State& state) {
  const int32_t payloadLength = static_cast<int32_t>(state.range(0));
  auto ring = std::make_unique<StreamPacketRing>();
  ring->ResetRing();
  CountingRouteSink sink(*ring);
  PacketAssembler assembler(sink, {PacketStreamNumber(kStream)});
  LoopbackSender sender(PacketWire(payloadLength));
  if (!sender.IsConnected() || !assembler.IsReady()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  int64_t delivered = 0;
  {
    RingDrainer drainer(*ring);
    for (auto _ : state) {
      const int64_t wanted = sink.packets + 1;
      while (sink.packets < wanted) {
        const int n = sender.Receiver().Receive(assembler.ReceiveBuffer(), assembler.ReceiveSize());
        if (n <= 0) {
          state.SkipWithError("connection ended");
          return;
        }
        assembler.TakeReceived(n);
      }
    }
    state.SetBytesProcessed(sink.bytesRouted);
    delivered = drainer.bytesRead.load(std::memory_order_relaxed);
  }
  // The share of routed bytes that the ring kept (the rest met three queued packets).
  state.counters["kept"] = sink.bytesRouted > 0 ? double(delivered) / sink.bytesRouted : 0.0;
}

// The ceiling: the same receives into a discarded buffer, one iteration per packet's bytes.
void BM_PlainReceive(benchmark::State& state) {
  const int64_t packetLength = kPacketHeaderSize + state.range(0);
  LoopbackSender sender(PacketWire(static_cast<int32_t>(state.range(0))));
  if (!sender.IsConnected()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  uint8_t chunk[kChunkSize];
  int64_t received = 0;
  int64_t target = 0;  // a packet's worth more per iteration; the excess carries over
  for (auto _ : state) {
    target += packetLength;
    while (received < target) {
      const int n = sender.Receiver().Receive(chunk, kChunkSize);
      if (n <= 0) {
        state.SkipWithError("connection ended");
        return;
      }
      benchmark::DoNotOptimize(chunk);
      received += n;
    }
  }
  state.SetBytesProcessed(received);
}

BENCHMARK(BM_PlainReceive)->Arg(1024)->Arg(65536)->Arg(kMaxPayloadLength)->UseRealTime();
BENCHMARK(BM_ReceivePath)->Arg(1024)->Arg(65536)->Arg(kMaxPayloadLength)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
