#include "net/StreamPacketRing.h"

#include <cstring>

namespace {

constexpr int32_t kMaxQueuedPackets = 3;
// The longest a wait lasts before the waiting side looks again without a wake-up. Every change
// a wait is for signals it, so these bounds only cap the cost of a lost wake-up; the reader's is
// long because a silent stream's reader waits all the time, and each look wakes a thread.
constexpr int32_t kRoomWaitMs = 60;
constexpr int32_t kDataWaitMs = 1000;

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
  storedPackets = 0;
  readPackets = 0;
  discardRequest.store(kNoDiscard, std::memory_order_relaxed);
  readerWake.store(false, std::memory_order_relaxed);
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
  if (LivePackets() >= kMaxQueuedPackets) return false;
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
  ++storedPackets;
  dataPublished.Signal();
}

// Writer. Relaxed is enough: the count decides nothing about bytes (the indices publish those),
// and a value that misses the reader's latest payload reads is only too high, so at worst this
// one packet is dropped early. While a discard waits for the reader, the packets it drops do
// not count: only those stored since (the request is this side's own, or came before the
// thread started). Once the reader has taken it the count is true again; seeing the request a
// moment longer only makes the figure too high.
int32_t StreamPacketRing::LivePackets() const {
  const uint64_t request = discardRequest.load(std::memory_order_relaxed);
  if (request == kNoDiscard) return queuedPackets.load(std::memory_order_relaxed);
  return static_cast<int32_t>(storedPackets - static_cast<uint32_t>(request >> 32));
}

// No writer runs, so the write index and the count are final here. Release: the reader that
// takes the request sees both, and the next writer thread, started after this, publishes its
// packets only after it.
void StreamPacketRing::DiscardStored() {
  const uint64_t end = static_cast<uint32_t>(writeIndex.load(std::memory_order_relaxed));
  discardRequest.store(uint64_t{storedPackets} << 32 | end, std::memory_order_release);
  dataPublished.Signal();
}

// The reader is between two packets here, and has read nothing past the request's end: the
// bytes after it are a later writer's, published only after the request, and the reader looks
// for a request after every look at the write index. So the request's packets that the reader
// has not read are exactly storedPackets then minus readPackets now.
bool StreamPacketRing::TakeDiscard(int32_t* read) {
  // Relaxed is enough to see a request that matters: one stored before a later writer's packets
  // happens before the acquire load of the write index that shows them.
  if (discardRequest.load(std::memory_order_relaxed) == kNoDiscard) return false;
  const uint64_t request = discardRequest.exchange(kNoDiscard, std::memory_order_acquire);
  if (request == kNoDiscard) return false;
  const auto end = static_cast<int32_t>(request & 0xFFFFFFFFu);
  const auto stored = static_cast<uint32_t>(request >> 32);
  const auto dropped = static_cast<int32_t>(stored - readPackets);
  readPackets = stored;
  // Release: as for a read, the dropped bytes may be overwritten from now on.
  readIndex.store(end, std::memory_order_release);
  queuedPackets.fetch_sub(dropped, std::memory_order_relaxed);
  roomFreed.Signal();
  *read = end;
  writerChanged = true;
  return true;
}

bool StreamPacketRing::TakeWriterChange() {
  const bool changed = writerChanged;
  writerChanged = false;
  return changed;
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
int32_t StreamPacketRing::WaitForBytes(int32_t* read, int32_t count, bool payloadRead,
                                       int32_t limitMs) {
  const auto available = [&] {
    return BytesInUse(writeIndex.load(std::memory_order_acquire), *read) >= count;
  };
  const auto discardAsked = [&] {
    return !payloadRead && discardRequest.load(std::memory_order_relaxed) != kNoDiscard;
  };
  // Only AwaitHeader's one bounded wait is ended by WakeReader.
  const auto woken = [&] { return limitMs >= 0 && readerWake.load(std::memory_order_acquire); };
  bool waited = false;
  for (;;) {
    const int32_t write = writeIndex.load(std::memory_order_acquire);
    // A header read begins a packet: the place to drop what a discard asked for. It is looked
    // for after each load of the write index, so no later writer's bytes are read before it;
    // once taken, the write index is loaded again, as the one just loaded may be older.
    if (!payloadRead && TakeDiscard(read)) continue;
    if (BytesInUse(write, *read) >= count) return 1;
    if (IsStopping()) return -1;
    if (waited || woken()) return 0;
    dataPublished.WaitFor(limitMs < 0 ? kDataWaitMs : limitMs,
                          [&] { return available() || discardAsked() || IsStopping() || woken(); });
    waited = limitMs >= 0;
  }
}

bool StreamPacketRing::AwaitHeader(int32_t count, int32_t milliseconds) {
  int32_t read = readIndex.load(std::memory_order_relaxed);
  const bool ended = WaitForBytes(&read, count, false, milliseconds < 0 ? 0 : milliseconds) != 0;
  // Taken however the wait ended, as the reader looks at its other work after every return; the
  // exchange reads the latest raise, so that look sees what was published before it. A raise
  // the relaxed load misses stays for the next call, which then returns at once.
  if (readerWake.load(std::memory_order_relaxed)) {
    readerWake.exchange(false, std::memory_order_acquire);
  }
  return ended;
}

// The flag is raised before the wake-up is given, as for RaiseStop.
void StreamPacketRing::WakeReader() {
  readerWake.store(true, std::memory_order_release);
  dataPublished.Signal();
}

int32_t StreamPacketRing::ReadBytes(uint8_t* destination, int32_t count, bool payloadRead) {
  if (count < 0) return -1;
  int32_t read = readIndex.load(std::memory_order_relaxed);
  if (WaitForBytes(&read, count, payloadRead, -1) != 1 || IsStopping()) return -1;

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
  if (payloadRead) {
    queuedPackets.fetch_sub(1, std::memory_order_relaxed);
    ++readPackets;
  }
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
