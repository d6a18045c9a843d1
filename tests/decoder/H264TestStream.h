#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/RuntimeServices.h"

#include "framework/SourceStreamBase.h"

// A push source stream that plays a list of H.264 frames once, one per sample, and then ends
// the stream. It offers H264 video of the given size with a bare VIDEOINFOHEADER. The frames
// are set while no worker runs; `sent` is written by the worker and polled by the test.
class H264TestStream : public SourceStreamBase {
 public:
  static constexpr long kBufferSize = 512 * 1024;

  H264TestStream(HRESULT* result, SourceFilterBase* filter, int32_t width, int32_t height);

  std::vector<std::vector<uint8_t>> frames;
  DWORD pauseMs = 0;  // before each frame, for a paced stream
  // When each frame was filled (QueryPerformanceCounter); the worker writes an entry before it
  // raises `sent`, the test reads entries below `sent`.
  std::vector<LONGLONG> fillTimes;
  std::atomic<int> sent{0};

  HRESULT FillSample(IMediaSample* sample) override;
  HRESULT ProposeSoleMediaType(MediaTypeRecord* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  const int32_t width;
  const int32_t height;
  size_t next = 0;  // worker only
};
