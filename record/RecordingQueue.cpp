#include "record/RecordingQueue.h"

#include <cstring>
#include <new>

RecordingQueue::RecordingQueue(size_t size)
    : capacity(size), storage(new (std::nothrow) uint8_t[size]) {}

// The queued frames occupy one run of the buffer from the oldest frame's offset on, which may
// wrap once to the start. New room is after the newest frame, up to the buffer's end or, once
// wrapped, up to the oldest frame; or, when the run reaches the end, at the buffer's start.
// Every frame takes at least one byte, so a frame placed at the start lies below the oldest
// one and the run's shape can be told from the offsets alone.
size_t RecordingQueue::FindRoom(uint32_t length) const {
  const size_t room = length > 0 ? length : 1;
  if (entries.empty()) return room <= capacity ? 0 : capacity;
  const size_t oldest = entries.front().offset;
  const Entry& newest = entries.back();
  const size_t next = newest.offset + (newest.length > 0 ? newest.length : 1);
  const bool wrapped = newest.offset < oldest;
  if (wrapped) return oldest - next >= room ? next : capacity;
  if (capacity - next >= room) return next;
  return room <= oldest ? 0 : capacity;
}

RecordingQueue::PushResult RecordingQueue::Push(uint32_t frameNumber, int64_t offeredAt,
                                                const uint8_t* payload, uint32_t length) {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (closed) return PushResult::Closed;
    const size_t offset = FindRoom(length);
    if (offset == capacity) return PushResult::Full;
    if (length > 0) std::memcpy(storage.get() + offset, payload, length);
    entries.push_back(Entry{frameNumber, offeredAt, offset, length});
  }
  frameQueued.notify_one();
  return PushResult::Taken;
}

bool RecordingQueue::WaitFront(Frame* frame) {
  std::unique_lock<std::mutex> hold(lock);
  frameQueued.wait(hold, [this] { return !entries.empty() || closed; });
  if (entries.empty()) return false;
  const Entry& front = entries.front();
  *frame = Frame{front.frameNumber, front.offeredAt, storage.get() + front.offset, front.length};
  return true;
}

void RecordingQueue::PopFront() {
  std::lock_guard<std::mutex> hold(lock);
  entries.pop_front();
}

void RecordingQueue::Close() {
  {
    std::lock_guard<std::mutex> hold(lock);
    closed = true;
  }
  frameQueued.notify_all();
}
