#pragma once

#include <cstdint>

#include "framework/EnumeratorUnknown.h"
#include "framework/RuntimeServices.h"

class PinBase;

// IEnumMediaTypes over the media types a PinBase proposes. Born with one reference, which its
// creator (EnumMediaTypes or Clone) hands to the caller; it holds one reference on the pin, and
// so on the pin's filter, for its whole life. Every type it hands out is a task-memory copy
// that the caller frees. Used by one caller at a time; any thread may add and release
// references.
class MediaTypeEnumerator : public EnumeratorUnknown<IEnumMediaTypes> {
 public:
  // With a source the new enumerator continues where the source stands (Clone).
  MediaTypeEnumerator(PinBase* pin, const MediaTypeEnumerator* source);
  ~MediaTypeEnumerator() override;

  HRESULT STDMETHODCALLTYPE Next(ULONG requested, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override;

 private:
  bool InSync();
  // The position to ask for next; moves `position` on.
  int32_t TakePosition();

  int32_t position = 0;
  PinBase* const pin;  // one reference held
  int32_t versionSnapshot = 0;
};
