#include "net/StreamPacketRing.h"

#include <cstring>

namespace {

constexpr int32_t kMaxQueuedPackets = 3;
// The longest a wait lasts before the waiting side looks again without a wake-up.
constexpr int32_t kRoomWaitMs = 60;
constexpr int32_t kDataWaitMs = 50;

int32_t FreeRoom(int32_t write, int32_t read) {
  if (write < read) return read - write;
  return read - write + StreamPacketRing::kCapacity;
}

int32_t BytesInUse(int32_t write, int32_t read) {
  int32_t used = write - read;
  if (used < 0) used += StreamPacketRing::kCapacity;
  return used;
}

}  // namespace

// Runs before the writer, the reader or a stopping thread can reach the ring; starting those
// threads publishes these stores, so no order is needed here.
void StreamPacketRing::ResetRing() {
  writeIndex.store(0, std::memory_order_relaxed);
  readIndex.store(0, std::memory_order_relaxed);
  queuedPackets.store(0, std::memory_order_relaxed);
  stopFlag.store(0, std::memory_order_relaxed);
}

bool StreamPacketRing::WritePacket(const uint8_t* bytes, int32_t length) {
  PacketRoom room;
  if (!BeginWrite(length, &room)) return false;
  std::memcpy(room.first, bytes, room.firstCount);
  std::memcpy(room.second, bytes + room.firstCount, room.secondCount);
  CommitWrite(length);
  return true;
}

// Writer. writeIndex is the writer's own, so it reads it relaxed. readIndex is loaded with
// acquire: the reader stores it with release after its copy out, so the bytes it frees have
// been read before this side overwrites them.
bool StreamPacketRing::BeginWrite(int32_t length, PacketRoom* room) {
  if (length < 0) return false;
  // Relaxed is enough: the count decides nothing about bytes (the indices publish those), and
  // a value that misses the reader's latest payload reads is only too high, so at worst this
  // one packet is dropped early.
  if (queuedPackets.load(std::memory_order_relaxed) >= kMaxQueuedPackets) return false;
  const int32_t write = writeIndex.load(std::memory_order_relaxed);
  const auto hasRoom = [&] {
    return FreeRoom(write, readIndex.load(std::memory_order_acquire)) > length;
  };
  while (!hasRoom()) {
    if (IsStopping()) return false;
    roomFreed.WaitFor(kRoomWaitMs, [&] { return hasRoom() || IsStopping(); });
  }
  if (IsStopping()) return false;

  const int32_t head = write + length < kCapacity ? length : kCapacity - write;
  *room = PacketRoom{storage + write, head, storage, length - head};
  return true;
}

void StreamPacketRing::CommitWrite(int32_t length) {
  int32_t next = writeIndex.load(std::memory_order_relaxed) + length;
  if (next >= kCapacity) next -= kCapacity;
  // Release: the packet's bytes are all written before the reader can see the new index.
  writeIndex.store(next, std::memory_order_release);
  // Counted after it is published, with release, so that whoever sees the count with acquire
  // (QueuedPackets) also sees the packet's bytes. The reader may uncount the packet before
  // this lands, so others can see the count one too low for a moment; this side's own
  // drop test always sees its own increments, so it never lets a fourth packet in.
  queuedPackets.fetch_add(1, std::memory_order_release);
  dataPublished.Signal();
}

int32_t StreamPacketRing::ReadHeader(uint8_t* destination, int32_t count) {
  return ReadBytes(destination, count, false);
}

int32_t StreamPacketRing::ReadPayload(uint8_t* destination, int32_t count) {
  return ReadBytes(destination, count, true);
}

// Reader. readIndex is the reader's own, so it reads it relaxed. writeIndex is loaded with
// acquire: the writer stores it with release after its copy in, so every byte counted as
// available is already written.
int32_t StreamPacketRing::ReadBytes(uint8_t* destination, int32_t count, bool payloadRead) {
  if (count < 0) return -1;
  const int32_t read = readIndex.load(std::memory_order_relaxed);
  const auto available = [&] {
    return BytesInUse(writeIndex.load(std::memory_order_acquire), read) >= count;
  };
  while (!available()) {
    if (IsStopping()) return -1;
    dataPublished.WaitFor(kDataWaitMs, [&] { return available() || IsStopping(); });
  }
  if (IsStopping()) return -1;

  int32_t next = read + count;
  if (next <= kCapacity) {
    std::memcpy(destination, storage + read, count);
  } else {
    const int32_t head = kCapacity - read;
    std::memcpy(destination, storage + read, head);
    std::memcpy(destination + head, storage, count - head);
  }
  if (next >= kCapacity) next -= kCapacity;
  // Release: the copy out is complete before the writer may reuse these bytes.
  readIndex.store(next, std::memory_order_release);
  // The decrement publishes nothing; being atomic, it keeps both sides' changes.
  if (payloadRead) queuedPackets.fetch_sub(1, std::memory_order_relaxed);
  roomFreed.Signal();
  return count;
}

// stopFlag guards no ring bytes; it only ends waits. Release and acquire make what the stopping
// thread did before raising it visible to a side that sees it. The flag is raised before the
// wake-ups are given, so a waiting side either is woken by them or finds it set as it looks
// before it sleeps.
void StreamPacketRing::RaiseStop() {
  stopFlag.store(1, std::memory_order_release);
  dataPublished.Signal();
  roomFreed.Signal();
}

bool StreamPacketRing::IsStopping() const { return stopFlag.load(std::memory_order_acquire) != 0; }

int32_t StreamPacketRing::QueuedPackets() const {
  return queuedPackets.load(std::memory_order_acquire);
}
