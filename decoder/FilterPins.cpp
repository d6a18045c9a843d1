/*
 * Looks up a pin by index and settles buffers with an allocator for filters of one input and one
 * output.
 */
#include "decoder/FilterPins.h"

namespace FilterPins {

PinBase* At(int index, PinBase* input, PinBase* output) {
  if (index == 0) return input;
  if (index == 1) return output;
  return nullptr;
}

HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, long count,
                    long bytes) {
  // Only ever raised: with a count of 2, a downstream request for 3 buffers stays 3.
  if (request->cBuffers < count) request->cBuffers = count;
  if (request->cbBuffer < bytes) request->cbBuffer = bytes;
  ALLOCATOR_PROPERTIES granted = {};
  const HRESULT set = allocator->SetProperties(request, &granted);
  if (FAILED(set)) return set;
  // SetProperties may succeed and still grant less; fewer buffers will do, smaller ones will not.
  return granted.cbBuffer >= bytes && granted.cBuffers >= 1 ? S_OK : E_FAIL;
}

}  // namespace FilterPins
