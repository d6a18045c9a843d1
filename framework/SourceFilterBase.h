#pragma once

#include <cstdint>

#include "framework/FilterBase.h"

class SourceStreamBase;

// A FilterBase that keeps the registry of its output streams, each of which registers itself
// on construction and detaches itself on destruction, and owns the re-entrant state lock that
// the filter and every pin share. The destructor deletes the streams still registered, last
// first.
class SourceFilterBase : public FilterBase {
 public:
  SourceFilterBase(IUnknown* outer, CLSID classId);
  ~SourceFilterBase() override;

  HRESULT AttachPin(SourceStreamBase* stream);
  HRESULT DetachPin(SourceStreamBase* stream);
  // The position of the stream whose IPin is `pin`, or -1.
  int IndexOfPin(IPin* pin);

  int PinCount() override;
  PinBase* PinAt(int index) override;
  // IBaseFilter: the id is the pin's position plus one, in decimal.
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

  ReentrantLock* StateLock() { return &stateLock; }

 protected:
  int32_t pinCount = 0;                   // guarded by stateLock
  SourceStreamBase** pinArray = nullptr;  // guarded by stateLock; exactly pinCount entries
  ReentrantLock stateLock;
};
