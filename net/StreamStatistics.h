#pragma once

#include <atomic>
#include <cstdint>

// True when `frameNumber` is not the one after `lastFrameNumber` (0 before a stream's first
// frame, so a stream that begins at 1 has no gap). The successor is computed unsigned, so frame
// 0x7FFFFFFF is followed by 0x80000000 without signed overflow.
inline bool IsFrameGap(int32_t lastFrameNumber, int32_t frameNumber) {
  return static_cast<uint32_t>(frameNumber) != static_cast<uint32_t>(lastFrameNumber) + 1u;
}

// The figures of one stream that the host can read while it plays. Each counter has one writer:
// the receive thread counts what arrives for the stream, the pin's worker thread what it
// delivers. The host's thread reads any of them at any time. Every load and store is relaxed:
// each counter is a figure of its own, read whole, and no other memory is published through it.
class StreamStatistics {
 public:
  // A snapshot of every figure, as the host sees it.
  struct Figures {
    uint64_t packetsReceived;
    uint64_t packetsDropped;
    uint64_t payloadBytes;
    uint64_t framesDelivered;
    uint64_t frameGaps;
    int32_t lastFrameNumber;
    double framesPerSecond;
    uint32_t millisecondsSinceLastPacket;
  };

  // Milliseconds of the steady clock that every time stamp here uses.
  static int64_t NowMs();

  // `startMs`: when the stream started; the time since the last packet counts from there until
  // the first packet.
  explicit StreamStatistics(int64_t startMs = NowMs());

  // Receive thread: a whole packet for the stream, queued or dropped because the queue was full.
  void CountPacket(int32_t payloadLength, bool queued, int64_t nowMs = NowMs());
  // Worker: a frame handed downstream. `newRun` when it is the first of a new connection, whose
  // numbering may start again anywhere; otherwise a number that does not follow the last one
  // counts as a gap. True when it counted one.
  bool CountDelivery(int32_t frameNumber, bool newRun, int64_t nowMs = NowMs());

  // Any thread.
  Figures Read(int64_t nowMs = NowMs()) const;
  uint32_t MillisecondsSinceLastPacket(int64_t nowMs = NowMs()) const;

 private:
  // Deliveries are counted in ten buckets of 100 ms; the rate is the sum of the buckets that
  // belong to the last second. A bucket's slot is its number modulo 10.
  static constexpr int kBuckets = 10;
  static constexpr int64_t kBucketMs = 100;

  std::atomic<uint64_t> packetsReceived{0};     // receive thread
  std::atomic<uint64_t> packetsDropped{0};      // receive thread
  std::atomic<uint64_t> payloadBytes{0};        // receive thread
  std::atomic<int64_t> lastPacketMs;            // receive thread
  std::atomic<uint64_t> framesDelivered{0};     // worker
  std::atomic<uint64_t> frameGaps{0};           // worker
  std::atomic<int32_t> lastFrameNumber{0};      // worker
  std::atomic<int64_t> bucketNumber[kBuckets];  // worker: which 100 ms a slot counts
  std::atomic<uint32_t> bucketCount[kBuckets];  // worker: deliveries in that 100 ms
};
