#include "net/PacketAssembler.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "net/PacketReceiver.h"
#include "test_support/PacketBytes.h"
#include "tools/stream_server/WireBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Routed {
  Bytes bytes;
  uint16_t streamNumber;
  bool operator==(const Routed& other) const {
    return bytes == other.bytes && streamNumber == other.streamNumber;
  }
};

void PrintTo(const Routed& routed, std::ostream* out) {
  *out << "{stream " << routed.streamNumber << ", " << routed.bytes.size() << " bytes}";
}

class RecordingSink final : public PacketAssembler::Sink {
 public:
  void OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) override {
    routed.push_back({Bytes(bytes, bytes + length), streamNumber});
  }

  std::vector<Routed> routed;
};

// Gives room for the packets of the started streams, the way the receiver's rings do, and
// records what it is handed either way. The room's first part holds at most `wrapAt` bytes
// (0: no limit) and its second part lies elsewhere, like a packet that wraps around the end of
// a ring; guard bytes around both parts show a store past them.
class RoomSink final : public PacketAssembler::Sink {
 public:
  RoomSink(std::vector<uint16_t> streams, int32_t wrapAt)
      : streams(std::move(streams)), wrapAt(wrapAt) {}

  void OnPacket(const uint8_t* bytes, int32_t length, uint16_t streamNumber) override {
    routed.push_back({Bytes(bytes, bytes + length), streamNumber});
  }

  bool BeginPacket(const uint8_t* header, int32_t length, uint16_t streamNumber,
                   PacketRoom* room) override {
    EXPECT_FALSE(open) << "a room was given before the last one was committed";
    if (std::find(streams.begin(), streams.end(), streamNumber) == streams.end()) return false;
    const int32_t firstCount = wrapAt > 0 ? std::min(wrapAt, length) : length;
    first.assign(firstCount + 2 * kGuard, kGuardByte);
    second.assign(length - firstCount + 2 * kGuard, kGuardByte);
    *room =
        PacketRoom{first.data() + kGuard, firstCount, second.data() + kGuard, length - firstCount};
    headerCopy.assign(header, header + kPacketHeaderSize);
    openStream = streamNumber;
    open = true;
    return true;
  }

  void CommitPacket() override {
    EXPECT_TRUE(open) << "a packet committed without room";
    open = false;
    Bytes packet(first.begin() + kGuard, first.end() - kGuard);
    packet.insert(packet.end(), second.begin() + kGuard, second.end() - kGuard);
    EXPECT_TRUE(GuardsIntact(first) && GuardsIntact(second)) << "a store past the room";
    EXPECT_TRUE(std::equal(headerCopy.begin(), headerCopy.end(), packet.begin()));
    routed.push_back({packet, openStream});
  }

  std::vector<Routed> routed;

 private:
  static constexpr int32_t kGuard = 8;
  static constexpr uint8_t kGuardByte = 0xE7;

  static bool GuardsIntact(const Bytes& part) {
    return std::all_of(part.begin(), part.begin() + kGuard,
                       [](uint8_t b) { return b == kGuardByte; }) &&
           std::all_of(part.end() - kGuard, part.end(), [](uint8_t b) { return b == kGuardByte; });
  }

  const std::vector<uint16_t> streams;
  const int32_t wrapAt;
  Bytes first;
  Bytes second;
  Bytes headerCopy;
  uint16_t openStream = 0;
  bool open = false;
};

Bytes Head(const Bytes& bytes, size_t count) { return Bytes(bytes.begin(), bytes.begin() + count); }

const Bytes kSmall = BuildPacket(1, 1, NonZeroPayload(10, 0));   // 58 bytes
const Bytes kLong = BuildPacket(2, 2, NonZeroPayload(2000, 7));  // 2048 bytes, two chunks and more
const Bytes kWholeChunk = BuildPacket(3, 1, NonZeroPayload(976, 3));  // exactly 1024 bytes
const Bytes kEmpty = BuildPacket(4, 1, {});
const Bytes kEmptyOther = BuildPacket(5, 0x1234, {});
const Bytes kLargest = BuildPacket(6, 2, NonZeroPayload(kMaxPayloadLength, 9));
const Bytes kTooLong = BuildPacket(7, 1, NonZeroPayload(kMaxPayloadLength + 1, 5));
const Bytes kJunk = NonZeroPayload(1030, 40);
const Bytes kUnstarted = BuildPacket(8, 9, NonZeroPayload(30, 11));
// A chance marker whose "header" runs into the packet after it: its stream number comes from
// the bytes 0x77, so it is refused, and the real marker ten bytes on lies inside it.
const Bytes kFalseMarker = Concat({Bytes{0x00, 0x00, 0x00, 0xBA}, Bytes(6, 0x77)});

// Payloads that hold packets the server never sent: one at the start of a payload, a chain of two
// fake packets that fills a payload exactly, and a fake packet of a started stream inside a packet
// of a stream that was not started.
const Bytes kFake = BuildPacket(98, 1, NonZeroPayload(10, 8));
const Bytes kFakeLong = BuildPacket(99, 2, NonZeroPayload(2000, 9));
const Bytes kCarrier = BuildPacket(10, 1, Concat({kFake, NonZeroPayload(100, 2)}));
const Bytes kChainCarrier = BuildPacket(11, 2, Concat({kFake, kFake, kFakeLong}));
const Bytes kUnstartedCarrier =
    BuildPacket(12, 9, Concat({NonZeroPayload(20, 4), kFake, NonZeroPayload(20, 6)}));

// The streams started: the numbers kSmall, kLong and the others carry.
const std::vector<uint16_t> kStarted = {1, 2};

// How the assembler must hand on a whole packet: its bytes and the stream number they carry.
Routed Whole(const Bytes& packet) { return {packet, ReadPacketHeader(packet.data()).streamNumber}; }

struct AssemblyCase {
  const char* name;
  Bytes wire;                 // everything the server sends, in order
  std::vector<int> receives;  // the first receives' sizes; the rest as the test's parameter says
  std::vector<Routed> routed;
  std::string printed;
};

void PrintTo(const AssemblyCase& c, std::ostream* out) { *out << c.name; }

// Each case runs with the rest of its wire in receives of one byte, of 1 KiB and of the largest
// size the receiver asks for.
constexpr int kRestReceives[] = {1, 1024, kReceiveSize};

// How the sink keeps packets in step: none given room (every packet comes through OnPacket), or
// room in one piece, or room that wraps inside the header or just after it.
constexpr int kNoRoom = -1;
constexpr int kRoomKinds[] = {kNoRoom, 0, 20, 50};

class PacketAssemblerTest : public testing::TestWithParam<std::tuple<AssemblyCase, int, int>> {};

// Feeds `wire` into the assembler's buffer as bytes that arrive in bursts of the given sizes,
// then of `rest` bytes. A burst larger than the assembler asks for is taken by as many receives
// as it takes, each of what it asks for, as the receive loop would.
void Feed(PacketAssembler& assembler, const Bytes& wire, const std::vector<int>& receives,
          int rest) {
  size_t sent = 0;
  for (size_t i = 0; sent < wire.size(); ++i) {
    size_t burst =
        std::min(wire.size() - sent, static_cast<size_t>(i < receives.size() ? receives[i] : rest));
    while (burst > 0) {
      const int asked = assembler.ReceiveSize();
      ASSERT_GT(asked, 0);
      const size_t count = std::min(burst, static_cast<size_t>(asked));
      std::copy_n(wire.begin() + sent, count, assembler.ReceiveBuffer());
      assembler.TakeReceived(static_cast<int32_t>(count));
      sent += count;
      burst -= count;
    }
  }
}

// Feeds the wire in the given receive sizes and checks every routed packet and message.
// Whether the packets are received into the sink's room or handed on whole, the same packets
// come out in the same order.
TEST_P(PacketAssemblerTest, RoutesWholePackets) {
  const AssemblyCase& c = std::get<0>(GetParam());
  const int rest = std::get<1>(GetParam());
  const int roomKind = std::get<2>(GetParam());
  RoomSink sink(roomKind == kNoRoom ? std::vector<uint16_t>{} : kStarted, roomKind);
  PacketAssembler assembler(sink, kStarted);
  ASSERT_TRUE(assembler.IsReady());

  testing::internal::CaptureStdout();
  Feed(assembler, c.wire, c.receives, rest);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  EXPECT_EQ(sink.routed, c.routed);
}

const AssemblyCase kAssemblyCases[] = {
    AssemblyCase{"PacketAndStartOfNextInOneChunk",
                 Concat({kSmall, kLong}),
                 {1024},
                 {Whole(kSmall), Whole(kLong)},
                 ""},
    // A packet that ends with its receive still needs the next marker: junk in the next receive
    // is reported, and the packet found after it is confirmed by the marker after its end.
    AssemblyCase{"PacketEndsAtChunkEnd",
                 Concat({kWholeChunk, Head(kJunk, 5), kSmall, kLong}),
                 {1024, 5},
                 {Whole(kWholeChunk), Whole(kSmall), Whole(kLong)},
                 "error\n"},
    // Bytes after a packet that are no marker are reported; the packet is whole and goes on.
    AssemblyCase{"LeftoverWithoutMarker",
                 Concat({kSmall, Head(kJunk, 1030), kLong, kSmall}),
                 {64, 1024},
                 {Whole(kSmall), Whole(kLong), Whole(kSmall)},
                 "error\n"},
    AssemblyCase{
        "OneByteMarkerStartHeld", Concat({kSmall, kLong}), {59}, {Whole(kSmall), Whole(kLong)}, ""},
    AssemblyCase{
        "TwoByteMarkerStartHeld", Concat({kSmall, kLong}), {60}, {Whole(kSmall), Whole(kLong)}, ""},
    AssemblyCase{"ThreeByteMarkerStartHeld",
                 Concat({kSmall, kLong}),
                 {61},
                 {Whole(kSmall), Whole(kLong)},
                 ""},
    AssemblyCase{"MarkerStartHeldOverTwoReceives",
                 Concat({kSmall, kLong}),
                 {59, 1, 1},
                 {Whole(kSmall), Whole(kLong)},
                 ""},
    AssemblyCase{"HeldBytesThatEndNoMarker",
                 Concat({kSmall, Bytes{0, 0}, Head(kJunk, 1022), kLong, kSmall}),
                 {60, 1022},
                 {Whole(kSmall), Whole(kLong), Whole(kSmall)},
                 "error\n"},
    AssemblyCase{"ShortLeftoverNotMarkerStart",
                 Concat({kSmall, Bytes{0xBA}, kLong, kSmall}),
                 {59},
                 {Whole(kSmall), Whole(kLong), Whole(kSmall)},
                 "error\n"},
    AssemblyCase{"ShortZeroLeftoverEndingOtherwise",
                 Concat({kSmall, Bytes{0, 0, 1}, kLong, kSmall}),
                 {61},
                 {Whole(kSmall), Whole(kLong), Whole(kSmall)},
                 "error\n"},
    // One stray byte while in step: the scan finds the next packet right after it.
    AssemblyCase{"StrayByteBetweenPackets",
                 Concat({kSmall, Bytes{0x5A}, kLong, kSmall}),
                 {1024},
                 {Whole(kSmall), Whole(kLong), Whole(kSmall)},
                 "error\n"},
    // Out of step: a marker that begins in the middle of a receive, or is split between two.
    AssemblyCase{"PacketAfterJunkInTheSameReceive",
                 Concat({Head(kJunk, 100), kSmall, kLong}),
                 {1024},
                 {Whole(kSmall), Whole(kLong)},
                 "error\n"},
    AssemblyCase{"MarkerSplitOverTwoReceives",
                 Concat({Head(kJunk, 5), kLong, kSmall}),
                 {7},
                 {Whole(kLong), Whole(kSmall)},
                 "error\n"},
    AssemblyCase{"FirstTwoBytesInAReceiveOfTheirOwn",
                 Concat({kSmall, kLong}),
                 {2},
                 {Whole(kSmall), Whole(kLong)},
                 ""},
    AssemblyCase{"MarkerOneByteAtATime",
                 Concat({Head(kJunk, 3), kSmall, kLong}),
                 {1, 1, 1, 1, 1, 1, 1},
                 {Whole(kSmall), Whole(kLong)},
                 "error\n"},
    // Headers found by scanning must be plausible; the scan goes on after a refused one.
    AssemblyCase{"ScannedPacketOfAStreamNotStartedSkipped",
                 Concat({Head(kJunk, 10), kUnstarted, kSmall, kLong}),
                 {1024},
                 {Whole(kSmall), Whole(kLong)},
                 "error\n"},
    AssemblyCase{"ScannedPayloadTooLongSkipped",
                 Concat({Head(kJunk, 10), Head(kTooLong, 100), kSmall, kLong}),
                 {1024},
                 {Whole(kSmall), Whole(kLong)},
                 "error\n"},
    AssemblyCase{"RealMarkerInsideARefusedHeader",
                 Concat({Head(kJunk, 3), kFalseMarker, kSmall, kLong}),
                 {1024},
                 {Whole(kSmall), Whole(kLong)},
                 "error\n"},
    // A packet found by scanning waits for the marker after it: the last one before the
    // stream pauses is handed on when the next packet begins, and one followed by other bytes
    // is dropped.
    AssemblyCase{"ScannedPacketWaitsForTheNextMarker",
                 Concat({Head(kJunk, 10), kSmall}),
                 {1024},
                 {},
                 "error\n"},
    AssemblyCase{"ScannedPacketFollowedByJunkDropped",
                 Concat({Head(kJunk, 10), kSmall, Head(kJunk, 10), kLong, kSmall}),
                 {1024},
                 {Whole(kLong), Whole(kSmall)},
                 "error\nerror\n"},
    // While a packet is gathered its length decides: packets and markers inside its payload
    // are payload, also when a receive begins with them.
    AssemblyCase{"MarkerAtAReceiveStartInsideAPayload",
                 Concat({kCarrier, kLong}),
                 {48, 58, 100},
                 {Whole(kCarrier), Whole(kLong)},
                 ""},
    AssemblyCase{"ChainOfFakePacketsInAPayloadAfterJunk",
                 Concat({Head(kJunk, 10), kChainCarrier, kSmall}),
                 {10, 48, 58, 58, 2048},
                 {Whole(kChainCarrier), Whole(kSmall)},
                 "error\n"},
    // Out of step inside the payload of a packet that cannot be taken: what looks like a
    // packet there is dropped unless the marker follows it.
    AssemblyCase{"FakePacketInARefusedPacket",
                 Concat({Head(kJunk, 10), kUnstartedCarrier, kSmall, kLong}),
                 {1024},
                 {Whole(kSmall), Whole(kLong)},
                 "error\nerror\n"},
    AssemblyCase{"TwentyByteFirstChunk", kLong, {20}, {Whole(kLong)}, ""},
    AssemblyCase{"EmptyPayloads",
                 Concat({kEmpty, kEmpty, kEmptyOther}),
                 {144},
                 {Whole(kEmpty), Whole(kEmpty), Whole(kEmptyOther)},
                 ""},
    AssemblyCase{"PayloadLengthTooLong",
                 Concat({Head(kTooLong, 2048), kSmall, kLong}),
                 {1024, 1024},
                 {Whole(kSmall), Whole(kLong)},
                 "error\n"},
    // The largest packet starts in the middle of a receive: the reassembly buffer takes
    // only the bytes it lacks from each receive, and never more than fit.
    AssemblyCase{"LargestPacketAfterLeftover",
                 Concat({kSmall, kLargest, kLong}),
                 {},
                 {Whole(kSmall), Whole(kLargest), Whole(kLong)},
                 ""}};

INSTANTIATE_TEST_SUITE_P(
    Chunkings, PacketAssemblerTest,
    testing::Combine(testing::ValuesIn(kAssemblyCases), testing::ValuesIn(kRestReceives),
                     testing::ValuesIn(kRoomKinds)),
    [](const testing::TestParamInfo<std::tuple<AssemblyCase, int, int>>& info) {
      const int room = std::get<2>(info.param);
      return std::string(std::get<0>(info.param).name) + "_" +
             std::to_string(std::get<1>(info.param)) + "_" +
             (room == kNoRoom ? std::string("NoRoom") : "Room" + std::to_string(room));
    });

// A receive loop that asks for what the assembler asks, as the receiver does: the first receive
// ends at each byte of a packet in turn, and the room wraps at each byte in turn, so every way
// a packet can be cut between a chunk and the receives into its room, and between the room's
// two parts, is met.
TEST(PacketAssemblerRoomTest, EverySplitOfAPacketArrivesWhole) {
  const Bytes packet = BuildPacket(7, 2, NonZeroPayload(300, 5));
  const Bytes wire = Concat({kSmall, packet, kSmall});
  const std::vector<Routed> expected = {Whole(kSmall), Whole(packet), Whole(kSmall)};
  for (size_t cut = 1; cut < kSmall.size() + packet.size(); ++cut) {
    const int wrapAt = static_cast<int>(cut % packet.size());
    RoomSink sink(kStarted, wrapAt);
    PacketAssembler assembler(sink, kStarted);
    ASSERT_TRUE(assembler.IsReady());
    Feed(assembler, wire, {static_cast<int>(cut)}, kReceiveSize);
    ASSERT_EQ(sink.routed, expected)
        << "first receive of " << cut << " bytes, room wraps at " << wrapAt;
  }
}

struct LongRunCase {
  const char* name;
  Bytes between;     // after packet i when `every` divides i
  int every;         // 0: never
  bool splitMarker;  // each packet's first two bytes arrive in a receive of their own
};

void PrintTo(const LongRunCase& c, std::ostream* out) { *out << c.name; }

class PacketAssemblerLongRunTest : public testing::TestWithParam<std::tuple<LongRunCase, int>> {};

// A sender that runs ahead of the reader: full receives that start anywhere in the stream.
// After bytes that put the stream out of step, the next packet arrives when the packet after it
// follows in step; one that is itself followed by junk is lost.
TEST_P(PacketAssemblerLongRunTest, EveryPacketConfirmedByTheNextArrives) {
  constexpr int kPackets = 200;
  const LongRunCase& c = std::get<0>(GetParam());
  const size_t receiveSize = static_cast<size_t>(std::get<1>(GetParam()));
  auto junkAfter = [&](int i) { return c.every > 0 && i % c.every == 0 && !c.between.empty(); };
  Bytes wire;
  std::vector<int> receives;
  std::vector<Routed> expected;
  size_t faults = 0;
  for (int i = 0; i < kPackets; ++i) {
    const Bytes packet = BuildPacket(i + 1, 1 + i % 2, NonZeroPayload(3000, i));
    const Bytes between = junkAfter(i) ? c.between : Bytes{};
    faults += junkAfter(i) ? 1 : 0;
    if (c.splitMarker) {
      receives.push_back(2);
      for (size_t left = packet.size() + between.size() - 2; left > 0;) {
        const size_t size = std::min(left, receiveSize);
        receives.push_back(static_cast<int>(size));
        left -= size;
      }
    }
    wire = Concat({wire, packet, between});
    const bool inStep = i == 0 || !junkAfter(i - 1);
    if (inStep || (!junkAfter(i) && i + 1 < kPackets)) expected.push_back(Whole(packet));
  }
  RecordingSink sink;
  PacketAssembler assembler(sink, kStarted);
  ASSERT_TRUE(assembler.IsReady());

  testing::internal::CaptureStdout();
  size_t sent = 0;
  for (size_t i = 0; sent < wire.size(); ++i) {
    const size_t asked = static_cast<size_t>(assembler.ReceiveSize());
    const size_t size = std::min(i < receives.size() ? receives[i] : receiveSize, asked);
    const size_t count = std::min(wire.size() - sent, size);
    std::copy_n(wire.begin() + sent, count, assembler.ReceiveBuffer());
    assembler.TakeReceived(static_cast<int32_t>(count));
    sent += count;
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  std::printf("%s: %zu of %d packets\n", c.name, sink.routed.size(), kPackets);
  EXPECT_EQ(sink.routed, expected);
  // Each run of junk is reported once.
  size_t errors = 0;
  for (size_t at = printed.find("error\n"); at != std::string::npos;
       at = printed.find("error\n", at + 1)) {
    ++errors;
  }
  EXPECT_EQ(printed.size(), errors * 6) << printed;
  EXPECT_EQ(errors, faults);
}

const LongRunCase kLongRunCases[] = {{"OneStrayByte", Bytes{0x5A}, 1000, false},
                                     {"JunkAfterEveryPacket", Bytes(100, 0x5A), 1, false},
                                     {"JunkAfterEveryOtherPacket", Bytes(100, 0x5A), 2, false},
                                     {"MarkerSplitEveryPacket", Bytes{}, 0, true}};

INSTANTIATE_TEST_SUITE_P(Faults, PacketAssemblerLongRunTest,
                         testing::Combine(testing::ValuesIn(kLongRunCases),
                                          testing::ValuesIn(kRestReceives)),
                         [](const testing::TestParamInfo<std::tuple<LongRunCase, int>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// What the assembler counts as skipped: every byte of the wire that is in no packet handed on,
// whatever the receives' sizes; so the packets and the skipped bytes add up to the wire.
struct SkippedCase {
  const char* name;
  Bytes wire;
  std::vector<int> receives;  // the first receives' sizes; the rest as the test's parameter says
  uint64_t skipped;
};

void PrintTo(const SkippedCase& c, std::ostream* out) { *out << c.name; }

class PacketAssemblerSkippedTest : public testing::TestWithParam<std::tuple<SkippedCase, int>> {};

TEST_P(PacketAssemblerSkippedTest, CountsEveryByteOutsidePackets) {
  const SkippedCase& c = std::get<0>(GetParam());
  const int rest = std::get<1>(GetParam());
  RecordingSink sink;
  PacketAssembler assembler(sink, kStarted);
  ASSERT_TRUE(assembler.IsReady());

  testing::internal::CaptureStdout();
  Feed(assembler, c.wire, c.receives, rest);
  testing::internal::GetCapturedStdout();
  size_t routedBytes = 0;
  for (const Routed& routed : sink.routed) routedBytes += routed.bytes.size();
  EXPECT_EQ(assembler.SkippedBytes(), c.skipped);
  EXPECT_EQ(routedBytes + assembler.SkippedBytes(), c.wire.size());
}

// A packet found after junk is handed on once the next one follows it, so each case ends with
// a packet in step.
const SkippedCase kSkippedCases[] = {
    {"CleanPackets", Concat({kSmall, kLong, kEmpty}), {}, 0},
    {"JunkBeforeTheFirstPacket", Concat({kJunk, kSmall, kLong}), {}, 1030},
    {"StrayByteBetweenPackets", Concat({kSmall, Bytes{0x5A}, kLong, kSmall}), {}, 1},
    // Two zeros, then a marker: the scan holds the zeros as a possible marker start.
    {"ZerosBeforeAMarker", Concat({kSmall, Bytes{0, 0}, kLong, kSmall}), {}, 2},
    {"RefusedChanceMarker", Concat({kJunk, kFalseMarker, kSmall, kLong}), {}, 1040},
    {"UnstartedStreamFoundByScanning",
     Concat({Head(kJunk, 3), kUnstarted, kSmall, kLong}),
     {},
     3 + kUnstarted.size()},
    {"PayloadTooLongInStep", Concat({kTooLong, kSmall, kLong}), {}, kTooLong.size()},
    // A packet found after junk and followed by junk again is dropped whole.
    {"PacketDroppedUnconfirmed",
     Concat({Head(kJunk, 10), kSmall, Head(kJunk, 10), kLong, kSmall}),
     {},
     10 + kSmall.size() + 10},
};

INSTANTIATE_TEST_SUITE_P(Chunkings, PacketAssemblerSkippedTest,
                         testing::Combine(testing::ValuesIn(kSkippedCases),
                                          testing::ValuesIn(kRestReceives)),
                         [](const testing::TestParamInfo<std::tuple<SkippedCase, int>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
