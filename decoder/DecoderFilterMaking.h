#pragma once

#include <new>

#include "framework/RuntimeServices.h"

// A new decoder filter of the library's own whose system transform could be made, with one
// reference for the caller; or null with the reason in *why (no memory, or the transform's
// failure). `Filter` befriends this for its constructor and its CreateTransform.
template <class Filter>
Filter* MakeDecoderFilter(HRESULT* why) {
  auto* filter = new (std::nothrow) Filter();
  if (filter == nullptr) {
    *why = E_OUTOFMEMORY;
    return nullptr;
  }
  *why = filter->CreateTransform();
  if (FAILED(*why)) {
    delete filter;
    return nullptr;
  }
  filter->BaseFilter()->AddRef();
  return filter;
}
