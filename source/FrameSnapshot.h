#pragma once

#include <cstdint>
#include <memory>

#include "framework/RuntimeServices.h"

// The most recently delivered frame of one stream, kept so that the host can save it as a BMP
// file. The pin's worker thread stores a copy of every payload it delivers; the host's thread
// copies the frame out and writes the file. One lock guards the frame, and each side holds it
// only for its own copy: the worker never waits for a file to be written.
class FrameSnapshot {
 public:
  enum class SaveResult { Saved, NoFrame, FormatNotSupported, OutOfMemory, WriteFailed };

  // `capacity`: the largest payload a frame can have; the buffer is taken once, here.
  explicit FrameSnapshot(int32_t capacity);
  ~FrameSnapshot();
  FrameSnapshot(const FrameSnapshot&) = delete;
  FrameSnapshot& operator=(const FrameSnapshot&) = delete;

  // Worker: keeps a copy of the delivered frame. A longer one than the capacity is not kept.
  void Store(const uint8_t* bytes, int32_t length);

  // Host's thread: writes the kept frame to `path` as a BMP file when `type` is uncompressed
  // RGB of 24 or 32 bits per pixel described by a VIDEOINFOHEADER. The file is written under a
  // temporary name beside `path` and then renamed, so a reader never sees half of it.
  SaveResult SaveBitmap(const AM_MEDIA_TYPE& type, const char* path);

 private:
  CRITICAL_SECTION lock;
  std::unique_ptr<uint8_t[]> frame;  // guarded by `lock`
  const int32_t capacity;
  int32_t frameLength = -1;  // guarded by `lock`; -1 until a frame has been stored
};
