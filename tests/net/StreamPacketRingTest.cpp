#include "net/StreamPacketRing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/WireFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kCapacity = StreamPacketRing::kCapacity;
constexpr int32_t kHeaderSize = kPacketHeaderSize;
constexpr int32_t kLargestPayload = 262096;

// Distinct bytes for every packet, so that a byte read from the wrong place shows.
std::vector<uint8_t> PacketBytes(int32_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (int32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 131 + i / 251);
  return bytes;
}

// Both reads a pin makes for one packet; empty when either read fails.
std::vector<uint8_t> ReadPacket(StreamPacketRing& ring, int32_t length) {
  std::vector<uint8_t> bytes(length);
  if (ring.ReadHeader(bytes.data(), kHeaderSize) != kHeaderSize) return {};
  const int32_t payload = length - kHeaderSize;
  if (ring.ReadPayload(bytes.data() + kHeaderSize, payload) != payload) return {};
  return bytes;
}

// Raises the ring's stop flag when a test has not finished in time, so that a ring that fails
// to store or to deliver a packet makes the test fail instead of hang.
class StopWatchdog {
 public:
  StopWatchdog(StreamPacketRing& ring, std::chrono::milliseconds limit)
      : thread([this, &ring, limit] {
          std::unique_lock<std::mutex> lock(mutex);
          if (cancel.wait_for(lock, limit, [this] { return cancelled; })) return;
          fired = true;
          ring.RaiseStop();
        }) {}
  ~StopWatchdog() { Cancel(); }
  StopWatchdog(const StopWatchdog&) = delete;
  StopWatchdog& operator=(const StopWatchdog&) = delete;

  // Ends the watch and tells whether it had to stop the ring.
  bool Cancel() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      cancelled = true;
    }
    cancel.notify_one();
    if (thread.joinable()) thread.join();
    return fired;
  }

 private:
  std::mutex mutex;
  std::condition_variable cancel;
  bool cancelled = false;
  bool fired = false;
  std::thread thread;
};

class StreamPacketRingTest : public testing::Test {
 protected:
  void SetUp() override { ring->ResetRing(); }

  // Moves both indices to `position` with one filler packet written and read out.
  void MoveIndicesTo(int32_t position) {
    if (position == 0) return;
    ring->WritePacket(PacketBytes(position, 0xEE).data(), position);
    ASSERT_EQ(ReadPacket(*ring, position).size(), static_cast<size_t>(position));
    ASSERT_EQ(ring->QueuedPackets(), 0);
  }

  std::unique_ptr<StreamPacketRing> ring = std::make_unique<StreamPacketRing>();
};

struct PlacementCase {
  const char* name;
  int32_t start;   // where the packet's first byte goes
  int32_t length;  // header and payload
};

class RingPlacementTest : public StreamPacketRingTest,
                          public testing::WithParamInterface<PlacementCase> {};

// Each packet is read back byte for byte, and a second packet after it shows that both
// indices went on from the right place.
TEST_P(RingPlacementTest, PacketsReadBackExactly) {
  const PlacementCase& c = GetParam();
  StopWatchdog watchdog(*ring, std::chrono::seconds(10));
  MoveIndicesTo(c.start);

  const std::vector<uint8_t> packet = PacketBytes(c.length, 0x11);
  ring->WritePacket(packet.data(), c.length);
  EXPECT_EQ(ring->QueuedPackets(), 1);
  EXPECT_EQ(ReadPacket(*ring, c.length), packet);

  const std::vector<uint8_t> next = PacketBytes(kHeaderSize + 300, 0x77);
  ring->WritePacket(next.data(), static_cast<int32_t>(next.size()));
  EXPECT_EQ(ReadPacket(*ring, static_cast<int32_t>(next.size())), next);
  EXPECT_EQ(ring->QueuedPackets(), 0);
  EXPECT_FALSE(watchdog.Cancel());
}

INSTANTIATE_TEST_SUITE_P(
    Placements, RingPlacementTest,
    testing::Values(PlacementCase{"HeaderCrossesEnd", kCapacity - 20, kHeaderSize + 1000},
                    PlacementCase{"HeaderEndsAtEnd", kCapacity - kHeaderSize, kHeaderSize + 1000},
                    PlacementCase{"PayloadCrossesEnd", kCapacity - 100, kHeaderSize + 1000},
                    PlacementCase{"PacketEndsAtEnd", kCapacity - 1048, 1048},
                    PlacementCase{"LargestPacketInEmptyRing", 0, kCapacity - 1},
                    PlacementCase{"LargestPacketWrapping", 5000, kCapacity - 1}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

class RingLimitTest : public StreamPacketRingTest, public testing::WithParamInterface<int32_t> {};

// At three queued packets a fourth is dropped before any wait for room (with the largest
// payload there would be no room either); a header read does not uncount a packet, its
// payload read does, whatever the payload's length.
TEST_P(RingLimitTest, FourthPacketDroppedUntilOnePayloadIsRead) {
  const int32_t length = kHeaderSize + GetParam();
  StopWatchdog watchdog(*ring, std::chrono::seconds(10));
  std::vector<std::vector<uint8_t>> packets;
  for (uint8_t seed = 1; seed <= 5; ++seed) packets.push_back(PacketBytes(length, seed));

  for (int i = 0; i < 4; ++i) ring->WritePacket(packets[i].data(), length);
  EXPECT_EQ(ring->QueuedPackets(), 3);

  std::vector<uint8_t> first(length);
  ASSERT_EQ(ring->ReadHeader(first.data(), kHeaderSize), kHeaderSize);
  ring->WritePacket(packets[4].data(), length);
  EXPECT_EQ(ring->QueuedPackets(), 3);
  ASSERT_EQ(ring->ReadPayload(first.data() + kHeaderSize, GetParam()), GetParam());
  EXPECT_EQ(first, packets[0]);
  EXPECT_EQ(ring->QueuedPackets(), 2);

  ring->WritePacket(packets[4].data(), length);
  EXPECT_EQ(ring->QueuedPackets(), 3);
  EXPECT_EQ(ReadPacket(*ring, length), packets[1]);
  EXPECT_EQ(ReadPacket(*ring, length), packets[2]);
  EXPECT_EQ(ReadPacket(*ring, length), packets[4]);
  EXPECT_EQ(ring->QueuedPackets(), 0);
  EXPECT_FALSE(watchdog.Cancel());
}

INSTANTIATE_TEST_SUITE_P(PayloadLengths, RingLimitTest, testing::Values(0, 10, kLargestPayload));

TEST_F(StreamPacketRingTest, WaitingReadTakesPacketThatArrivesLater) {
  StopWatchdog watchdog(*ring, std::chrono::seconds(10));
  const std::vector<uint8_t> packet = PacketBytes(kHeaderSize + 64, 0x42);
  std::vector<uint8_t> received;
  std::thread reader([&] { received = ReadPacket(*ring, static_cast<int32_t>(packet.size())); });
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  ring->WritePacket(packet.data(), static_cast<int32_t>(packet.size()));
  reader.join();
  EXPECT_EQ(received, packet);
  EXPECT_FALSE(watchdog.Cancel());
}

// Two packets fill most of the storage, so a third must wait for room until the reader has
// taken the first; it is then stored whole behind the second.
TEST_F(StreamPacketRingTest, WriterWaitingForRoomStoresOnceTheReaderFreesIt) {
  StopWatchdog watchdog(*ring, std::chrono::seconds(10));
  constexpr int32_t kLarge = 500000;
  constexpr int32_t kSmall = 100000;
  const std::vector<uint8_t> first = PacketBytes(kLarge, 0x01);
  const std::vector<uint8_t> second = PacketBytes(kLarge, 0x02);
  const std::vector<uint8_t> third = PacketBytes(kSmall, 0x03);
  ring->WritePacket(first.data(), kLarge);
  ring->WritePacket(second.data(), kLarge);

  std::atomic<bool> stored{false};  // written by the writer thread, read here; no data rides on it
  std::thread writer([&] {
    ring->WritePacket(third.data(), kSmall);
    stored = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(stored);
  EXPECT_EQ(ring->QueuedPackets(), 2);

  EXPECT_EQ(ReadPacket(*ring, kLarge), first);
  writer.join();
  EXPECT_EQ(ReadPacket(*ring, kLarge), second);
  EXPECT_EQ(ReadPacket(*ring, kSmall), third);
  EXPECT_FALSE(watchdog.Cancel());
}

struct StopCase {
  const char* name;
  // Runs on a thread of its own; blocks until the stop, then says whether it ended as a
  // stopped ring must.
  bool (*waitingCall)(StreamPacketRing& ring);
};

class RingStopTest : public StreamPacketRingTest, public testing::WithParamInterface<StopCase> {};

// A side that waits sees the stop within one step of its wait and ends without effect.
TEST_P(RingStopTest, StopEndsWait) {
  std::atomic<bool> ended{false};  // written by the waiting thread, read here; no data rides on it
  bool endedAsStopped = false;
  std::thread waiter([&] {
    endedAsStopped = GetParam().waitingCall(*ring);
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(ended);

  const Clock::time_point raised = Clock::now();
  ring->RaiseStop();
  waiter.join();
  EXPECT_LT(Clock::now() - raised, std::chrono::milliseconds(1000));
  EXPECT_TRUE(endedAsStopped);
  EXPECT_EQ(ring->QueuedPackets(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, RingStopTest,
    testing::Values(StopCase{"ReaderOnEmptyRing",
                             [](StreamPacketRing& ring) {
                               uint8_t header[kHeaderSize];
                               return ring.ReadHeader(header, kHeaderSize) == -1;
                             }},
                    // A packet as large as the storage never has room: it waits until stopping.
                    StopCase{"WriterWithoutRoom",
                             [](StreamPacketRing& ring) {
                               const std::vector<uint8_t> packet = PacketBytes(kCapacity, 0x01);
                               ring.WritePacket(packet.data(), kCapacity);
                               return ring.QueuedPackets() == 0;
                             }}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// Room taken for a packet that never comes whole (its connection ended) shows nothing to the
// reader, and the next packet takes the same room. Placed so that the room wraps around the end.
TEST_F(StreamPacketRingTest, RoomNeverCommittedIsReusedByTheNextPacket) {
  MoveIndicesTo(kCapacity - 100);
  PacketRoom room;
  ASSERT_TRUE(ring->BeginWrite(300, &room));
  EXPECT_EQ(room.firstCount, 100);
  EXPECT_EQ(room.secondCount, 200);
  std::memset(room.first, 0xAA, room.firstCount);
  std::memset(room.second, 0xAA, room.secondCount);
  EXPECT_EQ(ring->QueuedPackets(), 0);

  std::vector<uint8_t> packet = PacketBytes(300, 0x21);
  WriteLe32(packet.data() + kPayloadLengthOffset, 300 - kHeaderSize);
  ASSERT_TRUE(ring->WritePacket(packet.data(), 300));
  EXPECT_EQ(ReadPacket(*ring, 300), packet);
}

TEST_F(StreamPacketRingTest, StoppedRingStoresNothingAndReadsFail) {
  const std::vector<uint8_t> packet = PacketBytes(kHeaderSize, 0x05);
  ring->WritePacket(packet.data(), kHeaderSize);
  ring->RaiseStop();
  EXPECT_TRUE(ring->IsStopping());

  ring->WritePacket(packet.data(), kHeaderSize);
  EXPECT_EQ(ring->QueuedPackets(), 1);
  uint8_t header[kHeaderSize];
  EXPECT_EQ(ring->ReadHeader(header, kHeaderSize), -1);
  EXPECT_EQ(ring->ReadPayload(header, 0), -1);
  EXPECT_EQ(ring->QueuedPackets(), 1);
}

// The stress run's packets: a frame number at offset 4, the payload length at offset 40, and a
// payload that is a window of a fixed pattern chosen by the frame number.
constexpr int32_t kPatternShift = 251;

int32_t StressPayloadLength(uint32_t frame) {
  static const int32_t kEdgeLengths[] = {0, 1, 47, 48, 1000, 4095, 65536, kLargestPayload};
  if (frame % 3 == 0) return kEdgeLengths[(frame / 3) % 8];
  return static_cast<int32_t>((frame * 2654435761u) % (kLargestPayload + 1));
}

struct StressReport {
  int64_t bytesChecked = 0;
  int64_t packetsChecked = 0;
  int64_t faults = 0;
};

// The writer offers packets as fast as it can (many are dropped at the three-packet limit),
// the reader checks every byte of every packet it gets and that frames only go forward.
TEST_F(StreamPacketRingTest, ConcurrentWriterAndReaderKeepEveryByte) {
  std::vector<uint8_t> pattern(kLargestPayload + kPatternShift);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 13);

  std::thread writer([&] {
    std::vector<uint8_t> packet(kHeaderSize + kLargestPayload);
    for (uint32_t frame = 0; !ring->IsStopping(); ++frame) {
      const int32_t payload = StressPayloadLength(frame);
      WritePacketHeader(packet.data(), PacketHeader{frame, 0, static_cast<uint32_t>(payload)});
      std::memcpy(&packet[kHeaderSize], &pattern[frame % kPatternShift], payload);
      ring->WritePacket(packet.data(), kHeaderSize + payload);
    }
  });

  StressReport report;
  std::thread reader([&] {
    std::vector<uint8_t> payload(kLargestPayload);
    int64_t lastFrame = -1;
    uint8_t header[kHeaderSize];
    while (ring->ReadHeader(header, kHeaderSize) == kHeaderSize) {
      const PacketHeader fields = ReadPacketHeader(header);
      const uint32_t frame = fields.frameNumber;
      const auto length = static_cast<int32_t>(fields.payloadLength);
      if (!BeginsWithMarker(header, kHeaderSize) || frame <= lastFrame ||
          length != StressPayloadLength(frame)) {
        ++report.faults;
        return;
      }
      if (ring->ReadPayload(payload.data(), length) != length) return;
      if (std::memcmp(payload.data(), &pattern[frame % kPatternShift], length) != 0) {
        ++report.faults;
      }
      lastFrame = frame;
      report.bytesChecked += kHeaderSize + length;
      ++report.packetsChecked;
    }
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ring->RaiseStop();
  writer.join();
  reader.join();
  EXPECT_EQ(report.faults, 0);
  // Enough traffic that the indices went round the storage several times.
  EXPECT_GT(report.bytesChecked, 4 * static_cast<int64_t>(kCapacity));
  EXPECT_GT(report.packetsChecked, 24);
}

}  // namespace
