#pragma once

#include "framework/PinBase.h"
#include "framework/RuntimeServices.h"

// What the library's two filters of one input pin ("In") and one output pin ("Out"), the H.264
// decoder and the scaler, do alike with their pins. Called on the graph's threads, under the
// filter's state lock where the caller holds it.
namespace FilterPins {

// The pin at a position from 0: the input, then the output; null past them.
PinBase* At(int index, PinBase* input, PinBase* output);
// An output pin's allocator asked for at least `count` buffers of at least `bytes` each, over
// what the downstream pin requires in *request; S_OK once it grants a buffer that size.
HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, long count,
                    long bytes);

}  // namespace FilterPins
