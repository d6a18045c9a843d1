/*
 * Backs the framework tests with a filter whose pins live in one vector. A pin's position there is
 * the index that AddPin assigns and PinAt looks up, while FindPin searches by name. Pins are only
 * appended until the destructor clears them, so indexes stay stable.
 */
#include "tests/framework/TestFilter.h"

#include <cwchar>

#include "tests/framework/TestOutputPin.h"

// {6F1C2A52-3D0B-4E9A-9C1E-5B7D2E8A4F10}
const CLSID TestFilter::kClassId = {
    0x6f1c2a52, 0x3d0b, 0x4e9a, {0x9c, 0x1e, 0x5b, 0x7d, 0x2e, 0x8a, 0x4f, 0x10}};

ComRef<TestFilter> TestFilter::Create() {
  auto* filter = new TestFilter();
  filter->AddRef();
  return ComRef<TestFilter>(filter);
}

// Bases are constructed before members, so FilterBase may keep this address but must not lock it
// yet.
TestFilter::TestFilter() : FilterBase(nullptr, &stateLock, kClassId) {}

// The pins go before the lock they use.
TestFilter::~TestFilter() { pins.clear(); }

TestOutputPin* TestFilter::AddPin(const WCHAR* name) {
  pins.push_back(std::make_unique<TestOutputPin>(this, name, static_cast<int>(pins.size())));
  return pins.back().get();
}

int TestFilter::PinCount() { return static_cast<int>(pins.size()); }

PinBase* TestFilter::PinAt(int index) {
  // The default missingPinIndex of -1 hides nothing, since negatives are already refused.
  if (index < 0 || index >= PinCount() || index == missingPinIndex) return nullptr;
  return pins[index].get();
}

HRESULT STDMETHODCALLTYPE TestFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  for (auto& candidate : pins) {
    PIN_INFO info = {};
    candidate->QueryPinInfo(&info);
    // QueryPinInfo hands out a counted filter reference; without this release a search would leak
    // one for each pin it examines.
    if (info.pFilter != nullptr) info.pFilter->Release();
    if (wcscmp(info.achName, id) != 0) continue;
    *pin = candidate->Pin();
    (*pin)->AddRef();
    return S_OK;
  }
  return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE TestFilter::Pause() {
  Log("Pause");
  return FilterBase::Pause();
}

const char* TestFilter::StateName() const {
  switch (state) {
    case State_Stopped:
      return "Stopped";
    case State_Paused:
      return "Paused";
    case State_Running:
      return "Running";
  }
  return "?";
}
