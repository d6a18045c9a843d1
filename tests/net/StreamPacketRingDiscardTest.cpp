#include "net/StreamPacketRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "net/WireFormat.h"

namespace {

constexpr int32_t kHeaderSize = kPacketHeaderSize;

// A packet whose every byte after the first four tells its tag, so a packet read whole shows
// which one it was, and a byte of another shows too.
std::vector<uint8_t> TaggedPacket(uint8_t tag, int32_t length) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length), tag);
  WriteLe32(bytes.data() + kPayloadLengthOffset, static_cast<uint32_t>(length - kHeaderSize));
  return bytes;
}

// Reads one packet as the pin does; its tag, or -1 when it is not whole or not of one tag.
int ReadTag(StreamPacketRing& ring) {
  uint8_t header[kHeaderSize];
  if (ring.ReadHeader(header, kHeaderSize) != kHeaderSize) return -1;
  const auto payload = static_cast<int32_t>(ReadLe32(header + kPayloadLengthOffset));
  std::vector<uint8_t> bytes(static_cast<size_t>(payload));
  if (ring.ReadPayload(bytes.data(), payload) != payload) return -1;
  const uint8_t tag = header[0];
  for (uint8_t byte : bytes) {
    if (byte != tag) return -1;
  }
  return tag;
}

struct RingFixture {
  RingFixture() : ring(std::make_unique<StreamPacketRing>()) { ring->ResetRing(); }
  std::unique_ptr<StreamPacketRing> ring;
};

// What the reader has done when the old writer's packets are discarded, and what it reads after:
// only the packets written after the discard, and the count of queued packets stays true.
TEST(StreamPacketRingDiscard, TheReaderSkipsToThePacketsWrittenAfterTheDiscard) {
  constexpr int32_t kLength = 1000;
  const struct {
    const char* name;
    int32_t wrapFirst;  // bytes moved through the ring first, so the packets wrap its end
    int stored;         // old packets, tags 1, 2, ...
    int readBefore;     // old packets read whole before the discard
    bool headerBefore;  // and the header of the next one
    int discards;       // DiscardStored calls, with a further old packet between two
  } cases[] = {
      {"three stored, none read", 0, 3, 0, false, 1},
      {"one read, two left", 0, 3, 1, false, 1},
      {"a header read, its payload after the discard", 0, 2, 0, true, 1},
      {"all read already", 0, 2, 2, false, 1},
      {"an empty ring", 0, 0, 0, false, 1},
      {"two discards before the reader looks", 0, 1, 0, false, 2},
      {"packets across the end of the storage", StreamPacketRing::kCapacity - 1500, 3, 0, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RingFixture fixture;
    StreamPacketRing& ring = *fixture.ring;
    for (int32_t moved = 0; moved < c.wrapFirst;) {
      const int32_t length = std::min(c.wrapFirst - moved, 200000);
      ASSERT_TRUE(ring.WritePacket(TaggedPacket(9, length).data(), length));
      ASSERT_EQ(ReadTag(ring), 9);
      moved += length;
    }
    uint8_t tag = 1;
    for (int i = 0; i < c.stored; ++i) {
      ASSERT_TRUE(ring.WritePacket(TaggedPacket(tag++, kLength).data(), kLength));
    }
    for (int i = 0; i < c.readBefore; ++i) {
      EXPECT_EQ(ReadTag(ring), i + 1);
    }
    std::vector<uint8_t> payload(kLength - kHeaderSize);
    uint8_t header[kHeaderSize];
    if (c.headerBefore) {
      ASSERT_EQ(ring.ReadHeader(header, kHeaderSize), kHeaderSize);
    }

    for (int i = 0; i < c.discards; ++i) {
      if (i > 0) {
        ASSERT_TRUE(ring.WritePacket(TaggedPacket(tag++, kLength).data(), kLength));
      }
      ring.DiscardStored();
    }
    if (c.headerBefore) {
      EXPECT_EQ(ring.ReadPayload(payload.data(), kLength - kHeaderSize), kLength - kHeaderSize);
      EXPECT_EQ(payload[0], header[0]) << "the packet begun is read whole";
    }
    ASSERT_TRUE(ring.WritePacket(TaggedPacket(100, kLength).data(), kLength));
    ASSERT_TRUE(ring.WritePacket(TaggedPacket(101, kLength).data(), kLength));
    EXPECT_EQ(ReadTag(ring), 100);
    EXPECT_EQ(ReadTag(ring), 101);
    EXPECT_EQ(ring.QueuedPackets(), 0);
    // The queue's limit counts only live packets again: three fit.
    for (uint8_t more = 102; more < 105; ++more) {
      EXPECT_TRUE(ring.WritePacket(TaggedPacket(more, kLength).data(), kLength));
    }
  }
}

// Writers that follow each other, a discard between two, and a reader that never stops: once a
// packet of a writer has been read, no packet of an earlier writer comes, and every packet read
// is whole.
TEST(StreamPacketRingDiscard, NoPacketOfAnEarlierWriterIsReadAfterALaterOne) {
  RingFixture fixture;
  StreamPacketRing& ring = *fixture.ring;
  constexpr int kWriters = 40;
  std::atomic<bool> broken{false};
  std::thread reader([&] {
    int newest = 0;
    for (;;) {
      const int tag = ReadTag(ring);
      if (tag == -1) {
        if (!ring.IsStopping()) broken = true;
        return;
      }
      if (tag < newest) broken = true;
      newest = tag;
    }
  });
  for (int writer = 1; writer <= kWriters; ++writer) {
    std::thread([&ring, writer] {
      for (int i = 0; i < 50; ++i) {
        const int32_t length = kHeaderSize + 997 * (i % 7) + writer;
        ring.WritePacket(TaggedPacket(static_cast<uint8_t>(writer), length).data(), length);
      }
    }).join();
    ring.DiscardStored();
  }
  ring.RaiseStop();
  reader.join();
  EXPECT_FALSE(broken);
}

// The wait that lets a worker look at its commands: it ends after its step when no packet
// comes, and tells a packet (or the stop) as soon as one is there; packets a discard drops count
// for nothing.
TEST(StreamPacketRingAwait, AWaitForAHeaderEndsWithAPacketTheStopOrItsStep) {
  constexpr int32_t kLength = 200;
  const struct {
    const char* name;
    int stale;      // packets written, then discarded
    int fresh;      // packets written after that
    bool stop;      // the stop flag raised
    bool expected;  // AwaitHeader's answer
  } cases[] = {
      {"an empty ring", 0, 0, false, false},
      {"a packet", 0, 1, false, true},
      {"only discarded packets", 2, 0, false, false},
      {"a packet after discarded ones", 2, 1, false, true},
      {"stopping", 0, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RingFixture fixture;
    StreamPacketRing& ring = *fixture.ring;
    for (int i = 0; i < c.stale; ++i) {
      ASSERT_TRUE(ring.WritePacket(TaggedPacket(1, kLength).data(), kLength));
    }
    if (c.stale > 0) ring.DiscardStored();
    for (int i = 0; i < c.fresh; ++i) {
      ASSERT_TRUE(ring.WritePacket(TaggedPacket(2, kLength).data(), kLength));
    }
    if (c.stop) ring.RaiseStop();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ring.AwaitHeader(kHeaderSize, 20), c.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "no hang";
    if (c.fresh > 0) {
      EXPECT_EQ(ReadTag(ring), 2) << "the first packet read is the fresh one";
    }
  }
}

// The reader learns where a later writer's packets begin, once, at the first of them: the
// pin starts its frame numbering anew there.
TEST(StreamPacketRingDiscard, TheReaderIsToldOnceWhereTheLaterWritersPacketsBegin) {
  constexpr int32_t kLength = 300;
  RingFixture fixture;
  StreamPacketRing& ring = *fixture.ring;
  ASSERT_TRUE(ring.WritePacket(TaggedPacket(1, kLength).data(), kLength));
  EXPECT_EQ(ReadTag(ring), 1);
  EXPECT_FALSE(ring.TakeWriterChange()) << "the first writer's packets";
  ASSERT_TRUE(ring.WritePacket(TaggedPacket(1, kLength).data(), kLength));
  ring.DiscardStored();
  EXPECT_FALSE(ring.TakeWriterChange()) << "not before the reader has taken the discard";
  for (uint8_t tag = 2; tag <= 3; ++tag) {
    ASSERT_TRUE(ring.WritePacket(TaggedPacket(tag, kLength).data(), kLength));
  }
  EXPECT_EQ(ReadTag(ring), 2);
  EXPECT_TRUE(ring.TakeWriterChange()) << "at the later writer's first packet";
  EXPECT_EQ(ReadTag(ring), 3);
  EXPECT_FALSE(ring.TakeWriterChange()) << "and only there";
}

// A packet written while the reader waits ends the wait.
TEST(StreamPacketRingAwait, APacketWrittenDuringTheWaitEndsIt) {
  RingFixture fixture;
  StreamPacketRing& ring = *fixture.ring;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ring.WritePacket(TaggedPacket(3, 100).data(), 100);
  });
  bool seen = false;
  for (int step = 0; step < 200 && !seen; ++step) seen = ring.AwaitHeader(kHeaderSize, 50);
  writer.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(ReadTag(ring), 3);
}

// A wake-up ends a long wait at once, whether it comes during the wait or before it, and takes
// nothing from a packet that is there: a worker's command is never held up by a silent stream.
TEST(StreamPacketRingAwait, AWakeUpEndsALongWaitDuringOrBeforeIt) {
  constexpr int32_t kLongWaitMs = 60000;
  const struct {
    const char* name;
    bool before;    // woken before the wait begins, not during it
    bool packet;    // a packet is there
    bool expected;  // AwaitHeader's answer
  } cases[] = {
      {"woken during the wait", false, false, false},
      {"woken before the wait", true, false, false},
      {"woken with a packet there", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RingFixture fixture;
    StreamPacketRing& ring = *fixture.ring;
    if (c.packet) {
      ASSERT_TRUE(ring.WritePacket(TaggedPacket(4, 100).data(), 100));
    }
    if (c.before) ring.WakeReader();
    std::atomic<bool> answered{false};
    std::atomic<bool> answer{false};
    std::thread reader([&] {
      answer = ring.AwaitHeader(kHeaderSize, kLongWaitMs);
      answered = true;
    });
    if (!c.before) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ring.WakeReader();
    }
    const auto start = std::chrono::steady_clock::now();
    while (!answered && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A wait that the wake-up did not end is ended by the stop, so the thread can be joined.
    const bool ended = answered;
    ring.RaiseStop();
    reader.join();
    ASSERT_TRUE(ended) << "the wake-up did not end the wait";
    EXPECT_EQ(answer, c.expected);
  }
}

}  // namespace
