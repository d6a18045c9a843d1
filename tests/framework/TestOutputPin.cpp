/*
 * Answers the base's calls from what the test scripted, or else with a default or the base's own
 * behavior. Where a call is recorded, that comes before the answer is chosen, so scripted failures
 * leave a trace too. Log entries go to the owning filter, giving one ordered list across its pins.
 */
#include "tests/framework/TestOutputPin.h"

#include <cstring>
#include <cwchar>

#include "tests/framework/TestFilter.h"

TestOutputPin::TestOutputPin(TestFilter* filter, const WCHAR* name, int index)
    : OutputPinBase(filter, filter->Lock(), name), owner(filter), index(index) {}

void TestOutputPin::OfferType(const AM_MEDIA_TYPE& type) {
  auto copy = std::make_unique<MediaTypeRecord>();
  Assign(copy.get(), &type);
  offeredTypes.push_back(std::move(copy));
}

HRESULT TestOutputPin::Activate() {
  Log("Activate");
  // Any scripted value, S_OK included, skips the base and whatever it would do.
  return activateResult ? *activateResult : OutputPinBase::Activate();
}

HRESULT TestOutputPin::Deactivate() {
  Log("Deactivate");
  return deactivateResult ? *deactivateResult : OutputPinBase::Deactivate();
}

HRESULT TestOutputPin::RunFrom(REFERENCE_TIME start) {
  Log("RunFrom", " " + std::to_string(start));
  return runFromResult ? *runFromResult : OutputPinBase::RunFrom(start);
}

HRESULT TestOutputPin::AcceptsMediaType(const AM_MEDIA_TYPE* type) {
  return acceptAnswer ? acceptAnswer(*type) : S_OK;
}

HRESULT TestOutputPin::ProposeMediaType(int position, MediaTypeRecord* type) {
  if (position < 0) return E_INVALIDARG;
  // With two offered types, positions 0 and 1 give them and 2 ends the list with a success code,
  // not a failure.
  if (position >= static_cast<int>(offeredTypes.size())) return VFW_S_NO_MORE_ITEMS;
  return Assign(type, offeredTypes[position].get());
}

HRESULT TestOutputPin::SizeBuffers(IMemAllocator* candidate, ALLOCATOR_PROPERTIES* request) {
  // Copied before the fields below are overwritten, so the record keeps the caller's values.
  sizeRequests.push_back(*request);
  sizedAllocators.push_back(candidate);
  if (FAILED(sizeBuffersFailure)) return sizeBuffersFailure;
  request->cBuffers = 1;
  request->cbBuffer = wantedBufferSize;
  ALLOCATOR_PROPERTIES granted = {};
  const HRESULT set = candidate->SetProperties(request, &granted);
  if (FAILED(set)) return set;
  // SetProperties may succeed yet grant less: 4095 bytes against a wanted 4096 is refused.
  return granted.cbBuffer < wantedBufferSize ? E_FAIL : S_OK;
}

HRESULT TestOutputPin::CreatePreferredAllocator(IMemAllocator** created) {
  if (preferredAllocator == nullptr) return OutputPinBase::CreatePreferredAllocator(created);
  preferredAllocator->AddRef();
  *created = preferredAllocator;
  return S_OK;
}

HRESULT TestOutputPin::TearDownConnection() {
  ++teardownCalls;
  return OutputPinBase::TearDownConnection();
}

HRESULT STDMETHODCALLTYPE TestOutputPin::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  const WCHAR* text = pinName != nullptr ? pinName : L"";
  // Counts the terminator: "Out" takes (3 + 1) * 2 = 8 bytes, which the caller frees with
  // CoTaskMemFree.
  const size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*id == nullptr) return E_OUTOFMEMORY;
  memcpy(*id, text, bytes);
  return S_OK;
}

void TestOutputPin::Log(const char* operation, const std::string& detail) {
  // RunFrom(500) on pin 0 of a paused filter logs "RunFrom 0 Paused 500"; the detail brings its
  // own leading space.
  owner->Log(std::string(operation) + " " + std::to_string(index) + " " + owner->StateName() +
             detail);
}
