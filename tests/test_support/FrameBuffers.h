#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/RuntimeServices.h"

// What a test stream's SizeBuffers asks of the allocator: at least `buffers` buffers of at least
// `frameBytes` each, more where the peer asked for more. S_OK, the allocator's refusal, or E_FAIL
// when it granted buffers too small for a frame.
inline HRESULT SizeFrameBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request,
                                long buffers, long frameBytes) {
  if (request->cBuffers < buffers) request->cBuffers = buffers;
  if (request->cbBuffer < frameBytes) request->cbBuffer = frameBytes;
  ALLOCATOR_PROPERTIES granted{};
  const HRESULT set = allocator->SetProperties(request, &granted);
  if (FAILED(set)) return set;
  return granted.cbBuffer < frameBytes ? E_FAIL : S_OK;
}

// A test stream's FillSample for one frame of a clip: the frame's bytes as the sample's, marked
// a sync point or not. E_FAIL when the sample's buffer cannot hold the frame.
inline HRESULT CopyFrameToSample(const std::vector<uint8_t>& frame, IMediaSample* sample,
                                 bool syncPoint) {
  BYTE* bytes = nullptr;
  if (FAILED(sample->GetPointer(&bytes)) || sample->GetSize() < static_cast<long>(frame.size())) {
    return E_FAIL;
  }
  std::memcpy(bytes, frame.data(), frame.size());
  sample->SetActualDataLength(static_cast<long>(frame.size()));
  sample->SetSyncPoint(syncPoint ? TRUE : FALSE);
  return S_OK;
}
