#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/SourceStreamBase.h"

// A push source stream that plays a list of H.264 frames once, one per sample, and then ends
// the stream. It offers H264 video of the given size with a bare VIDEOINFOHEADER. The frames
// are set while no worker runs; `sent` is written by the worker and polled by the test.
class H264TestStream : public SourceStreamBase {
 public:
  static constexpr long kBufferSize = 512 * 1024;

  H264TestStream(HRESULT* result, SourceFilterBase* filter, int32_t width, int32_t height);

  std::vector<std::vector<uint8_t>> frames;
  std::atomic<int> sent{0};

  HRESULT FillSample(IMediaSample* sample) override;
  HRESULT ProposeSoleMediaType(MediaTypeRecord* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  const int32_t width;
  const int32_t height;
  size_t next = 0;  // worker only
};
