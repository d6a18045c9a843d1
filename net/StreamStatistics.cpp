/*
 * Counts packet arrivals and frame deliveries in relaxed atomics, so another thread can read them
 * without a lock. Deliveries also go into a ring of time buckets, from which Read sums a recent
 * frame rate. Callers pass in the time, and all of them must use the same clock.
 */
#include "net/StreamStatistics.h"

#include <chrono>

int64_t StreamStatistics::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Until a packet comes, silence is measured from startMs. The -1 matches no real bucket, so a
// slot's first delivery claims it.
StreamStatistics::StreamStatistics(int64_t startMs) : lastPacketMs(startMs) {
  for (int slot = 0; slot < kBuckets; ++slot) {
    bucketNumber[slot].store(-1, std::memory_order_relaxed);
    bucketCount[slot].store(0, std::memory_order_relaxed);
  }
}

// A dropped packet still adds to the received and byte totals and still ends the silence, since
// the server did send it.
void StreamStatistics::CountPacket(int32_t payloadLength, bool queued, int64_t nowMs) {
  packetsReceived.fetch_add(1, std::memory_order_relaxed);
  if (!queued) packetsDropped.fetch_add(1, std::memory_order_relaxed);
  payloadBytes.fetch_add(static_cast<uint64_t>(payloadLength), std::memory_order_relaxed);
  lastPacketMs.store(nowMs, std::memory_order_relaxed);
}

// A new run's first frame is never a gap, but its number is stored for the next comparison. Calls
// must not overlap, because the last number and the slot are checked and then changed in separate
// steps.
bool StreamStatistics::CountDelivery(int32_t frameNumber, bool newRun, int64_t nowMs) {
  const bool gap =
      !newRun && IsFrameGap(lastFrameNumber.load(std::memory_order_relaxed), frameNumber);
  framesDelivered.fetch_add(1, std::memory_order_relaxed);
  if (gap) frameGaps.fetch_add(1, std::memory_order_relaxed);
  lastFrameNumber.store(frameNumber, std::memory_order_relaxed);
  const int64_t bucket = nowMs / kBucketMs;
  const int slot = static_cast<int>(bucket % kBuckets);
  // A slot left over from an earlier second starts again from zero.
  if (bucketNumber[slot].load(std::memory_order_relaxed) != bucket) {
    bucketCount[slot].store(0, std::memory_order_relaxed);
    bucketNumber[slot].store(bucket, std::memory_order_relaxed);
  }
  bucketCount[slot].fetch_add(1, std::memory_order_relaxed);
  return gap;
}

// The figures are loaded one by one, so they may straddle an update.
StreamStatistics::Figures StreamStatistics::Read(int64_t nowMs) const {
  Figures figures{};
  figures.packetsReceived = packetsReceived.load(std::memory_order_relaxed);
  figures.packetsDropped = packetsDropped.load(std::memory_order_relaxed);
  figures.payloadBytes = payloadBytes.load(std::memory_order_relaxed);
  figures.framesDelivered = framesDelivered.load(std::memory_order_relaxed);
  figures.frameGaps = frameGaps.load(std::memory_order_relaxed);
  figures.lastFrameNumber = lastFrameNumber.load(std::memory_order_relaxed);
  const int64_t current = nowMs / kBucketMs;
  uint32_t lastSecond = 0;
  for (int slot = 0; slot < kBuckets; ++slot) {
    const int64_t number = bucketNumber[slot].load(std::memory_order_relaxed);
    // Slots that no delivery has reused keep old numbers and are skipped, so the rate falls to
    // zero once frames stop.
    if (number > current - kBuckets && number <= current) {
      lastSecond += bucketCount[slot].load(std::memory_order_relaxed);
    }
  }
  figures.framesPerSecond = lastSecond;
  figures.millisecondsSinceLastPacket = MillisecondsSinceLastPacket(nowMs);
  return figures;
}

uint32_t StreamStatistics::MillisecondsSinceLastPacket(int64_t nowMs) const {
  const int64_t since = nowMs - lastPacketMs.load(std::memory_order_relaxed);
  // A packet stamped after the caller took nowMs gives a negative difference, which would
  // otherwise wrap to a huge unsigned value.
  if (since < 0) return 0;
  return since > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(since);
}
