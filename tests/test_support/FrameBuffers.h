#pragma once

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
