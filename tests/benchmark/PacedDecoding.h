#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "decoder/H264Transform.h"
#include "tools/stream_server/AviClip.h"

// One H.264 clip decoded by the system's decoder alone, as the library's decoder filter drives
// it (H264Transform), with no network, no graph and no renderer: the clip's frames are handed
// over at its own rate, in a loop, and the pictures that come out are counted and dropped. What
// such a stream costs is the floor of what a played stream can cost.
//
// Start starts the feeding thread; the destructor (on the thread that started it) ends and
// joins it. The counts may be read from any thread meanwhile.
class PacedDecoding {
 public:
  explicit PacedDecoding(const AviClip* clip) : clip(clip) {}
  ~PacedDecoding();
  PacedDecoding(const PacedDecoding&) = delete;
  PacedDecoding& operator=(const PacedDecoding&) = delete;

  void Start();

  uint64_t Pictures() const { return pictures.load(std::memory_order_relaxed); }
  // The decoder's delay in frames after the last frame handed over.
  int32_t Delay() const { return delay.load(std::memory_order_relaxed); }
  // S_OK, or the first failure of the decoder (its creation, its types or a frame); the
  // thread then stops feeding.
  HRESULT Failure() const { return failure.load(std::memory_order_relaxed); }

 private:
  void Feed();
  HRESULT FeedOne(H264Transform* transform, int64_t frameNumber);

  const AviClip* clip;
  std::thread feeder;
  // The feeder writes these and the benchmark's thread reads them for its figures; each is a
  // count or a code of its own, so relaxed order is enough.
  std::atomic<uint64_t> pictures{0};
  std::atomic<int32_t> delay{0};
  std::atomic<HRESULT> failure{S_OK};
  // Written by the destructor's thread, read by the feeder between frames: it only has to see
  // the request eventually.
  std::atomic<bool> stopping{false};
};
