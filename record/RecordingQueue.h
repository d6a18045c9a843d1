#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// The bounded queue between the thread that plays a stream (the producer) and the recorder's
// thread (the consumer): frames are copied into one byte buffer of fixed size, each in one
// piece. A frame that does not fit is refused at once, so the producer never waits for the
// consumer or the disk; the lock is held only to copy a frame in and to move the ends.
// One producer and one consumer. The consumer reads the front frame's bytes without the lock:
// the producer never reuses them before PopFront has given them back.
class RecordingQueue {
 public:
  static constexpr size_t kDefaultCapacity = size_t{4} << 20;

  struct Frame {
    uint32_t frameNumber;
    int64_t offeredAt;  // the producer's clock when it offered the frame
    const uint8_t* payload;
    uint32_t length;
  };

  explicit RecordingQueue(size_t capacity = kDefaultCapacity);
  RecordingQueue(const RecordingQueue&) = delete;
  RecordingQueue& operator=(const RecordingQueue&) = delete;

  // False when no memory could be had for the buffer; the queue must not be used then.
  bool IsReady() const { return storage != nullptr; }

  enum class PushResult { Taken, Full, Closed };

  // Producer: copies the frame in, or refuses it because there is no room or the queue is closed.
  PushResult Push(uint32_t frameNumber, int64_t offeredAt, const uint8_t* payload, uint32_t length);
  // Consumer: waits until a frame is queued (true) or the queue is closed and empty (false).
  bool WaitFront(Frame* frame);
  // Consumer: gives the front frame's room back.
  void PopFront();
  // Any thread: refuses every later Push and wakes the consumer, which still gets what is queued.
  void Close();

 private:
  struct Entry {
    uint32_t frameNumber;
    int64_t offeredAt;
    size_t offset;
    uint32_t length;
  };

  // Where `length` contiguous free bytes are, or `capacity` when there are none.
  size_t FindRoom(uint32_t length) const;

  const size_t capacity;
  const std::unique_ptr<uint8_t[]> storage;
  std::mutex lock;
  std::condition_variable frameQueued;  // signalled by Push and Close, awaited by WaitFront
  std::deque<Entry> entries;            // guarded by `lock`, oldest first
  bool closed = false;                  // guarded by `lock`
};
