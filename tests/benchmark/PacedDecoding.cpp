/*
 * Decodes a clip on a thread of its own, one frame per tick of the clip's rate, until the
 * destructor raises the stop flag or the decoder fails. Results leave that thread only through
 * atomics.
 */
#include "tests/benchmark/PacedDecoding.h"

#include <objbase.h>

#include <cstdlib>

PacedDecoding::~PacedDecoding() {
  // The feeder checks this between frames, so the join can last for one decode plus one sleep.
  stopping.store(true, std::memory_order_relaxed);
  if (feeder.joinable()) feeder.join();
}

void PacedDecoding::Start() {
  feeder = std::thread([this] { Feed(); });
}

void PacedDecoding::Feed() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    // The inner block destroys the transform before CoUninitialize ends COM on this thread.
    H264Transform transform;
    HRESULT result = transform.Create();
    if (SUCCEEDED(result)) result = transform.Configure(clip->Width(), std::abs(clip->Height()));
    LARGE_INTEGER frequency;
    LARGE_INTEGER start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const double frameSeconds = static_cast<double>(clip->FrameDuration()) / 1e7;
    for (int64_t frame = 1; SUCCEEDED(result) && !stopping.load(std::memory_order_relaxed);
         ++frame) {
      result = FeedOne(&transform, frame);
      // Sleeps until the next frame's time, as a camera's frames arrive.
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      // Due times count from the start, so sleep errors don't add up: at 0.04 s a frame, frame 3
      // is due at 0.12 s. A late feeder skips the sleep until it has caught up.
      const double due = static_cast<double>(frame) * frameSeconds;
      const double elapsed = static_cast<double>(now.QuadPart - start.QuadPart) /
                             static_cast<double>(frequency.QuadPart);
      if (due > elapsed) Sleep(static_cast<DWORD>((due - elapsed) * 1000));
    }
    if (FAILED(result)) failure.store(result, std::memory_order_relaxed);
  }
  CoUninitialize();
}

HRESULT PacedDecoding::FeedOne(H264Transform* transform, int64_t frameNumber) {
  const std::vector<uint8_t>& payload = clip->FrameFor(frameNumber);
  // An empty payload isn't decoded but still takes up its frame time.
  if (payload.empty()) return S_OK;
  const HRESULT decoded = transform->Decode(
      payload.data(), payload.size(),
      [this](const Nv12Picture&) { pictures.fetch_add(1, std::memory_order_relaxed); });
  delay.store(transform->Delay(), std::memory_order_relaxed);
  return decoded;
}
