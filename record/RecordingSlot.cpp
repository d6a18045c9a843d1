/*
 * Swaps a stream's recorder in and out while another thread feeds it frames. Put and Take move the
 * pointer under the exclusive lock and finish the old recorder after releasing it; Offer holds the
 * lock shared for its whole call, so the recorder it uses cannot be removed midway. The hold
 * classes give both platforms' locks the same scoped form.
 */
#include "record/RecordingSlot.h"

#include <mutex>
#include <utility>

namespace {

#ifdef _WIN32
class ExclusiveHold {
 public:
  explicit ExclusiveHold(SRWLOCK* held) : lock(held) { AcquireSRWLockExclusive(lock); }
  ~ExclusiveHold() { ReleaseSRWLockExclusive(lock); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

 private:
  SRWLOCK* const lock;
};

class SharedHold {
 public:
  explicit SharedHold(SRWLOCK* held) : lock(held) { AcquireSRWLockShared(lock); }
  ~SharedHold() { ReleaseSRWLockShared(lock); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;

 private:
  SRWLOCK* const lock;
};
#else
class ExclusiveHold {
 public:
  explicit ExclusiveHold(std::shared_mutex* held) : hold(*held) {}

 private:
  std::unique_lock<std::shared_mutex> hold;
};

class SharedHold {
 public:
  explicit SharedHold(std::shared_mutex* held) : hold(*held) {}

 private:
  std::shared_lock<std::shared_mutex> hold;
};
#endif

}  // namespace

void RecordingSlot::Put(std::unique_ptr<StreamRecorder> started) {
  std::unique_ptr<StreamRecorder> previous;
  {
    ExclusiveHold hold(&lock);
    previous = std::exchange(recorder, std::move(started));
  }
  // Once the exclusive lock was obtained, no Offer was still inside the old recorder, and later
  // ones see the new pointer.
  if (previous) previous->Finish();
}

// The recorder is finished outside the lock: writing out its queue may take a while, and the
// player must not wait for it.
bool RecordingSlot::Take() {
  std::unique_ptr<StreamRecorder> taken;
  {
    ExclusiveHold hold(&lock);
    taken = std::move(recorder);
  }
  return taken != nullptr && taken->Finish();
}

void RecordingSlot::Offer(uint32_t frameNumber, const uint8_t* payload, uint32_t length) {
  SharedHold hold(&lock);
  if (recorder) recorder->Offer(frameNumber, payload, length);
}
