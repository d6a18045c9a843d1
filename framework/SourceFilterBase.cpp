/*
 * Keeps a filter's output streams in a hand-grown array and finds them by index, by IPin or by
 * textual id. Streams enter through AttachPin and leave through DetachPin, both under the
 * re-entrant state lock, as are the lookups. The destructor's loop ends only because each deleted
 * stream calls DetachPin, which lowers pinCount.
 */
#include "framework/SourceFilterBase.h"

#include <cstdint>
#include <cwchar>
#include <new>

#include "base/ReentrantLock.h"
#include "framework/SourceStreamBase.h"

SourceFilterBase::SourceFilterBase(IUnknown* outer, CLSID classId)
    : FilterBase(outer, &stateLock, classId) {}

// Every stream detaches itself in its destructor, so each delete shortens the registry.
SourceFilterBase::~SourceFilterBase() {
  while (pinCount != 0) delete pinArray[pinCount - 1];
}

HRESULT SourceFilterBase::AttachPin(SourceStreamBase* stream) {
  ReentrantLock::Hold hold(&stateLock);
  // The larger array is filled before the old one goes, so running out of memory leaves the
  // registry as it was.
  SourceStreamBase** grown = new (std::nothrow) SourceStreamBase*[pinCount + 1];
  if (grown == nullptr) return E_OUTOFMEMORY;
  for (int32_t i = 0; i < pinCount; ++i) grown[i] = pinArray[i];
  grown[pinCount] = stream;
  delete[] pinArray;
  pinArray = grown;
  ++pinCount;
  return S_OK;
}

HRESULT SourceFilterBase::DetachPin(SourceStreamBase* stream) {
  ReentrantLock::Hold hold(&stateLock);
  int32_t found = 0;
  while (found < pinCount && pinArray[found] != stream) ++found;
  // A stream whose AttachPin failed still detaches in its destructor and ends here.
  if (found == pinCount) return S_FALSE;
  if (pinCount == 1) {
    delete[] pinArray;
    pinArray = nullptr;
    pinCount = 0;
    return S_OK;
  }
  // Later streams move down one place, so their ids change: once the first of three goes, the pin
  // found as "2" is found as "1".
  for (int32_t i = found + 1; i < pinCount; ++i) pinArray[i - 1] = pinArray[i];
  --pinCount;
  return S_OK;
}

int SourceFilterBase::IndexOfPin(IPin* pin) {
  ReentrantLock::Hold hold(&stateLock);
  for (int32_t i = 0; i < pinCount; ++i) {
    if (pinArray[i]->Pin() == pin) return i;
  }
  return -1;
}

int SourceFilterBase::PinCount() {
  ReentrantLock::Hold hold(&stateLock);
  return pinCount;
}

PinBase* SourceFilterBase::PinAt(int index) {
  ReentrantLock::Hold hold(&stateLock);
  if (index < 0 || index >= pinCount) return nullptr;
  return pinArray[index];
}

HRESULT STDMETHODCALLTYPE SourceFilterBase::FindPin(LPCWSTR id, IPin** pin) {
  if (pin == nullptr || id == nullptr) return E_POINTER;
  // wcstol saturates on overflow; widening keeps "minus one" from wrapping at the low end.
  const int64_t position = static_cast<int64_t>(std::wcstol(id, nullptr, 10)) - 1;
  PinBase* found = nullptr;
  // Text without a leading number parses as 0, giving position -1 and no pin; "1" gives position
  // 0.
  if (position >= 0 && position <= INT32_MAX) found = PinAt(static_cast<int>(position));
  if (found == nullptr) {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  *pin = found->Pin();
  (*pin)->AddRef();
  return S_OK;
}
