#include "record/RecordingSlot.h"

#include <utility>

void RecordingSlot::Put(std::unique_ptr<StreamRecorder> started) {
  std::unique_ptr<StreamRecorder> previous;
  {
    UserModeLock::Hold hold(&lock);
    previous = std::exchange(recorder, std::move(started));
  }
  if (previous) previous->Finish();
}

// The recorder is finished outside the lock: writing out its queue may take a while, and the
// player must not wait for it.
bool RecordingSlot::Take() {
  std::unique_ptr<StreamRecorder> taken;
  {
    UserModeLock::Hold hold(&lock);
    taken = std::move(recorder);
  }
  return taken != nullptr && taken->Finish();
}

void RecordingSlot::Offer(uint32_t frameNumber, const uint8_t* payload, uint32_t length) {
  UserModeLock::SharedHold hold(&lock);
  if (recorder) recorder->Offer(frameNumber, payload, length);
}
