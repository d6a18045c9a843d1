#pragma once

#include <windows.h>

#include <dshow.h>

#include <cstdint>
#include <memory>

#include "base/UserModeLock.h"
#include "net/WireFormat.h"

// The most recently delivered frame of one stream, kept so that the host can save it as a BMP
// file, in two buffers that take turns. The pin's worker thread reads each payload straight
// into the fill buffer, delivers it, and publishes it, which only swaps the buffers' roles
// under the lock: keeping the last frame costs the media path that lock and no copy. The
// host's thread copies the latest frame out under the same lock and writes the file outside it,
// through BitmapFile.
class FrameSnapshot {
 public:
  // Also what the renderer's snapshot answers; FormatNotSupported there means the renderer
  // hands out no picture a BMP file can hold.
  enum class SaveResult { Saved, NoFrame, FormatNotSupported, OutOfMemory, WriteFailed };
  static constexpr int32_t kCapacity = kMaxPayloadLength;

  // Frames of up to `capacity` bytes: a packet's payload by default, a decoded picture for a
  // decoder. IsReady says whether the buffers could be had.
  explicit FrameSnapshot(int32_t capacity = kCapacity);
  FrameSnapshot(const FrameSnapshot&) = delete;
  FrameSnapshot& operator=(const FrameSnapshot&) = delete;

  bool IsReady() const { return buffers[0] != nullptr && buffers[1] != nullptr; }
  int32_t Capacity() const { return capacity; }
  // Worker: where the next payload goes (Capacity() bytes); never the buffer a save reads.
  uint8_t* FillBuffer() { return buffers[fillIndex].get(); }
  // Worker: the first `length` bytes of the fill buffer become the latest frame.
  void Publish(int32_t length);

  // Host's thread: writes the latest frame to `path` as a BMP file when `type` is uncompressed
  // RGB of 24 or 32 bits per pixel described by a VIDEOINFOHEADER. The file is written under a
  // temporary name beside `path` and then renamed, so a reader never sees half of it.
  SaveResult SaveBitmap(const AM_MEDIA_TYPE& type, const char* path);
  // Host's thread: the first `length` bytes of the latest frame into `to`, for a frame that is
  // turned into a picture before it is saved; false when no frame that long was published.
  bool CopyLatest(uint8_t* to, int32_t length);
  // Any thread: `pixels` (`length` bytes) as a BMP file of `type`, as SaveBitmap writes it.
  static SaveResult SavePixels(const AM_MEDIA_TYPE& type, const uint8_t* pixels, int32_t length,
                               const char* path);

 private:
  UserModeLock lock;
  // Changed by Publish under `lock`; the worker, its only writer, reads it without.
  int fillIndex = 0;
  int32_t latestLength = -1;  // guarded by `lock`; -1 until a frame has been published
  const int32_t capacity;
  std::unique_ptr<uint8_t[]> buffers[2];
};
