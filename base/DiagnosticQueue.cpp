#include "base/DiagnosticQueue.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr char kDropCountFormat[] = "diagnostics: %u lines dropped\n";
// "diagnostics: 4294967295 lines dropped\n" and its NUL.
constexpr size_t kDropCountSize = 40;

}  // namespace

DiagnosticQueue::DiagnosticQueue(size_t capacity)
    : capacity(capacity), reserve(capacity / 8), storage(new char[capacity]) {}

size_t DiagnosticQueue::FreeBytes() const { return capacity - used; }

// Copies the line and its NUL behind the queued ones, wrapping at the end of the storage.
void DiagnosticQueue::Store(const char* text, size_t length) {
  size_t tail = (head + used) % capacity;
  const size_t first = length < capacity - tail ? length : capacity - tail;
  std::memcpy(storage.get() + tail, text, first);
  std::memcpy(storage.get(), text + first, length - first);
  tail = (tail + length) % capacity;
  storage[tail] = '\0';
  used += length + 1;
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
  {
    std::lock_guard<std::mutex> hold(lock);
    const size_t kept = kind == LineKind::Streaming ? reserve : 0;
    const size_t needed = length + 1 + (dropped != 0 ? kDropCountSize : 0) + kept;
    if (FreeBytes() < needed || !StoreDropCount()) {
      if (dropped != std::numeric_limits<uint32_t>::max()) ++dropped;
      return false;
    }
    Store(text, length);
  }
  wakeWriter.notify_one();
  return true;
}

// Moves whole lines with their NULs, oldest first, while they fit in the batch; sets *bytes.
size_t DiagnosticQueue::MoveLines(char* batch, size_t batchCapacity, size_t* bytes) {
  size_t lines = 0;
  size_t moved = 0;
  while (used > 0) {
    size_t at = head;
    size_t length = 0;
    while (storage[at] != '\0') {
      at = (at + 1) % capacity;
      ++length;
    }
    if (moved + length + 1 > batchCapacity) break;
    for (size_t i = 0; i <= length; ++i) batch[moved + i] = storage[(head + i) % capacity];
    moved += length + 1;
    head = (at + 1) % capacity;
    used -= length + 1;
    ++lines;
  }
  *bytes = moved;
  return lines;
}

size_t DiagnosticQueue::Take(char* batch, size_t batchCapacity, size_t* bytes) {
  std::unique_lock<std::mutex> hold(lock);
  wakeWriter.wait(hold, [&] { return used > 0 || dropped != 0 || ending; });
  const bool leave = ending && (lastWriteFailed || (used == 0 && dropped == 0));
  if (leave) {
    attached = false;
    hold.unlock();
    writerLeft.notify_all();
    return 0;
  }
  if (used == 0) {
    // Lines were dropped and nothing came after them: the count goes out on its own.
    *bytes = FormatDropCount(batch) + 1;
    dropped = 0;
    return 1;
  }
  return MoveLines(batch, batchCapacity, bytes);
}

void DiagnosticQueue::Written(size_t lost) {
  std::lock_guard<std::mutex> hold(lock);
  lastWriteFailed = lost != 0;
  const uint64_t total = static_cast<uint64_t>(dropped) + lost;
  dropped = total > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                         : static_cast<uint32_t>(total);
}

bool DiagnosticQueue::Attach() {
  std::lock_guard<std::mutex> hold(lock);
  ending = false;
  lastWriteFailed = false;
  if (attached) return false;
  attached = true;
  return true;
}

void DiagnosticQueue::Detach() {
  std::lock_guard<std::mutex> hold(lock);
  attached = false;
}

void DiagnosticQueue::AskToEnd() {
  {
    std::lock_guard<std::mutex> hold(lock);
    ending = true;
  }
  wakeWriter.notify_one();
}

bool DiagnosticQueue::WaitUntilDetached(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock);
  return writerLeft.wait_for(hold, timeout, [&] { return !attached; });
}
