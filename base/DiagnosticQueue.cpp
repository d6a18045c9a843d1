#include "base/DiagnosticQueue.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr char kDropCountFormat[] = "diagnostics: %u lines dropped\n";
// "diagnostics: 4294967295 lines dropped\n" and its NUL.
constexpr size_t kDropCountSize = 40;
// How long the writer gathers lines after the first one. Producers wake it only for the first
// line and for the one that makes the queue half full; the longer the period, the more lines
// one wake-up and one write take (a stream's frame lines come 40 ms apart), at the price of
// lines that appear up to this much later.
constexpr std::chrono::milliseconds kWritePeriod(100);

}  // namespace

DiagnosticQueue::DiagnosticQueue(size_t capacity)
    : capacity(capacity), reserve(capacity / 8), storage(new char[capacity]) {}

size_t DiagnosticQueue::FreeBytes() const { return capacity - used; }

// Copies the line and its NUL behind the queued ones, wrapping at the end of the storage.
void DiagnosticQueue::Store(const char* text, size_t length) {
  size_t tail = head + used;
  if (tail >= capacity) tail -= capacity;
  const size_t room = capacity - tail;
  if (length < room) {
    std::memcpy(storage.get() + tail, text, length);
    storage[tail + length] = '\0';
  } else {
    std::memcpy(storage.get() + tail, text, room);
    std::memcpy(storage.get(), text + room, length - room);
    storage[length - room] = '\0';
  }
  used += length + 1;
  ++queuedLines;
}

size_t DiagnosticQueue::FormatDropCount(char* line) const {
  return static_cast<size_t>(std::snprintf(line, kDropCountSize, kDropCountFormat, dropped));
}

// Queues the count of the lines dropped so far, if any, in their place. False when there are
// some and the count does not fit either.
bool DiagnosticQueue::StoreDropCount() {
  if (dropped == 0) return true;
  if (FreeBytes() < kDropCountSize) return false;
  char line[kDropCountSize];
  Store(line, FormatDropCount(line));
  dropped = 0;
  return true;
}

bool DiagnosticQueue::Push(const char* text, size_t length, LineKind kind) {
  if (length >= kMaxLine) length = kMaxLine - 1;
  bool wake = false;
  {
    UserModeLock::Hold hold(&lock);
    const bool wasEmpty = used == 0;
    const size_t kept = kind == LineKind::Streaming ? reserve : 0;
    const size_t needed = length + 1 + (dropped != 0 ? kDropCountSize : 0) + kept;
    if (FreeBytes() < needed || !StoreDropCount()) {
      if (dropped != std::numeric_limits<uint32_t>::max()) ++dropped;
      return false;
    }
    const size_t before = used;
    Store(text, length);
    // The first line wakes an idle writer; half full ends its gathering early.
    wake = wasEmpty || (before < capacity / 2 && used >= capacity / 2);
  }
  if (wake) wakeWriter.WakeOne();
  return true;
}

// Copies `bytes` bytes of the storage from `from` on into the batch, across its end.
void DiagnosticQueue::CopyOut(size_t from, size_t bytes, char* batch) const {
  const size_t first = bytes < capacity - from ? bytes : capacity - from;
  std::memcpy(batch, storage.get() + from, first);
  std::memcpy(batch + first, storage.get(), bytes - first);
}

// An idle writer sleeps until there is work, so a playback without lines costs it nothing.
// Then lines are written in batches: those that come within a period of the first, or until
// the queue is half full, so that a busy stream of lines costs the producers little contention
// on the lock.
void DiagnosticQueue::WaitForWork() {
  while (!ending && used == 0 && dropped == 0) wakeWriter.Sleep(&lock, UserModeCondition::kForever);
  const auto due = std::chrono::steady_clock::now() + kWritePeriod;
  while (!ending && used < capacity / 2) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    wakeWriter.Sleep(&lock, static_cast<uint32_t>(left.count()));
  }
}

size_t DiagnosticQueue::Take(char* batch, size_t* bytes) {
  UserModeLock::Hold hold(&lock);
  WaitForWork();
  const bool leave = ending && (lastWriteFailed || (used == 0 && dropped == 0));
  if (leave) {
    attached = false;
    writerLeft.WakeAll();
    return 0;
  }
  if (used == 0) {
    // Lines were dropped and nothing came after them: the count goes out on its own.
    *bytes = FormatDropCount(batch) + 1;
    dropped = 0;
    return 1;
  }
  // The lines stay counted as queued while they are copied outside the lock, so producers,
  // who write only into free space, leave them alone, and wait for the lock only briefly.
  const size_t from = head;
  const size_t taken = used;
  const size_t lines = queuedLines;
  queuedLines = 0;
  hold.Unlock();
  CopyOut(from, taken, batch);
  hold.Lock();
  head = (from + taken) % capacity;
  used -= taken;
  *bytes = taken;
  return lines;
}

void DiagnosticQueue::Written(size_t lost) {
  UserModeLock::Hold hold(&lock);
  lastWriteFailed = lost != 0;
  const uint64_t total = static_cast<uint64_t>(dropped) + lost;
  dropped = total > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                         : static_cast<uint32_t>(total);
}

bool DiagnosticQueue::Attach() {
  UserModeLock::Hold hold(&lock);
  ending = false;
  lastWriteFailed = false;
  if (attached) return false;
  attached = true;
  return true;
}

void DiagnosticQueue::Detach() {
  UserModeLock::Hold hold(&lock);
  attached = false;
}

void DiagnosticQueue::AskToEnd() {
  {
    UserModeLock::Hold hold(&lock);
    ending = true;
  }
  wakeWriter.WakeOne();
}

bool DiagnosticQueue::WaitUntilDetached(std::chrono::milliseconds timeout) {
  const auto due = std::chrono::steady_clock::now() + timeout;
  UserModeLock::Hold hold(&lock);
  while (attached) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    writerLeft.Sleep(&lock, static_cast<uint32_t>(left.count()));
  }
  return true;
}
