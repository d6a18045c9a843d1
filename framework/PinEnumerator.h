#pragma once

#include <cstdint>

#include "framework/PointerList.h"
#include "framework/EnumeratorUnknown.h"
#include "framework/RuntimeServices.h"

class FilterBase;

// IEnumPins over the pins of a FilterBase. Born with one reference, which its creator (EnumPins
// or Clone) hands to the caller; it holds one reference on the filter for its whole life. It
// remembers the pins Next handed out since creation or the last Reset, so that a change of the
// filter's pin set never hands the same pin out twice. Used by one caller at a time; any thread
// may add and release references.
class PinEnumerator : public EnumeratorUnknown<IEnumPins> {
 public:
  // With a source the new enumerator continues where the source stands (Clone).
  PinEnumerator(FilterBase* filter, const PinEnumerator* source);
  ~PinEnumerator() override;

  HRESULT STDMETHODCALLTYPE Next(ULONG requested, IPin** pins, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override;

 private:
  // Takes the filter's current version and pin count and starts again from the first pin.
  void Synchronise();
  bool InSync();

  int32_t position = 0;
  int32_t countSnapshot = 0;
  FilterBase* const filter;  // one reference held
  int32_t versionSnapshot = 0;
  PointerList returnedPins;  // holds no references
};
