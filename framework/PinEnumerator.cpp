#include "framework/PinEnumerator.h"

#include <algorithm>
#include <new>

#include "framework/FilterBase.h"
#include "framework/ObjectBase.h"
#include "framework/PinBase.h"

PinEnumerator::PinEnumerator(FilterBase* filter, const PinEnumerator* source) : filter(filter) {
  filter->BaseFilter()->AddRef();
  if (source == nullptr) {
    versionSnapshot = filter->PinSetVersion();
    countSnapshot = filter->PinCount();
    return;
  }
  position = source->position;
  countSnapshot = source->countSnapshot;
  versionSnapshot = source->versionSnapshot;
  // Short of memory the clone remembers fewer pins; it is usable all the same.
  returnedPins.AppendAll(source->returnedPins);
}

// The pins in returnedPins were never counted.
PinEnumerator::~PinEnumerator() { filter->BaseFilter()->Release(); }

HRESULT STDMETHODCALLTYPE PinEnumerator::Next(ULONG requested, IPin** pins, ULONG* fetched) {
  if (pins == nullptr) return E_POINTER;
  if (fetched != nullptr) *fetched = 0;
  if (fetched == nullptr && requested > 1) return E_INVALIDARG;
  // A changed pin set is picked up silently; returnedPins keeps pins from being handed out twice.
  if (!InSync()) Synchronise();

  int64_t wanted = std::min<int64_t>(countSnapshot - position, requested);
  if (wanted <= 0) return S_FALSE;
  ULONG placed = 0;
  while (position < countSnapshot) {
    PinBase* pin = filter->PinAt(position++);
    if (pin == nullptr) {
      // The pin set changed under us: take back what this call handed out.
      for (ULONG slot = 0; slot < placed; ++slot) {
        pins[slot]->Release();
        pins[slot] = nullptr;
      }
      return VFW_E_ENUM_OUT_OF_SYNC;
    }
    if (returnedPins.FindObject(pin) != nullptr) continue;
    HandOutInterface(pin->Pin(), reinterpret_cast<void**>(&pins[placed]));
    returnedPins.AppendObject(pin);
    ++placed;
    if (--wanted == 0) break;
  }
  if (fetched != nullptr) *fetched = placed;
  return placed == requested ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Skip(ULONG count) {
  if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  if (count > static_cast<ULONG>(countSnapshot - position)) return S_FALSE;
  position += static_cast<int32_t>(count);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Reset() {
  Synchronise();
  returnedPins.Clear();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Clone(IEnumPins** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // Born with the one reference that goes to the caller.
  *clone = new (std::nothrow) PinEnumerator(filter, this);
  return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
}

void PinEnumerator::Synchronise() {
  versionSnapshot = filter->PinSetVersion();
  countSnapshot = filter->PinCount();
  position = 0;
}

bool PinEnumerator::InSync() { return filter->PinSetVersion() == versionSnapshot; }
