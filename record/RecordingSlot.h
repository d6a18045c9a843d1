#pragma once

#include <cstdint>
#include <memory>

#include "base/UserModeLock.h"
#include "record/StreamRecorder.h"

// Where one stream's recording lives while the stream plays: the stream's pin owns a slot, the
// host's thread puts a recorder in and takes it out, and the thread that plays the stream hands
// each frame to whatever recorder is there. The lock keeps a recorder from being taken out
// while a frame is being offered to it; the player holds it shared, for the copy into the
// recorder's queue only, and never waits for the disk. The counters add up every recording of
// the stream.
class RecordingSlot {
 public:
  RecordingSlot() = default;
  // Finishes a recording still in the slot.
  ~RecordingSlot() { Take(); }
  RecordingSlot(const RecordingSlot&) = delete;
  RecordingSlot& operator=(const RecordingSlot&) = delete;

  // Host's thread.
  bool IsRecording() const { return recorder != nullptr; }
  void Put(std::unique_ptr<StreamRecorder> started);
  // Takes the recorder out and finishes it: true when its file is complete; false when it had
  // ended early, or when there was none (see IsRecording).
  bool Take();
  StreamRecorder::Counters* Counters() { return &counters; }

  // Player: offers the frame to the recorder, if there is one.
  void Offer(uint32_t frameNumber, const uint8_t* payload, uint32_t length);

 private:
  // Holds no handle: a pin has one whether it records or not.
  UserModeLock lock;
  // Written by the host's thread under the exclusive lock; the player reads it under the shared
  // one, and the host's thread, its only writer, reads it without.
  std::unique_ptr<StreamRecorder> recorder;
  StreamRecorder::Counters counters;
};
