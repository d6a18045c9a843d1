#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/OutputPinBase.h"

class TestFilter;

// A concrete output pin for the framework's own tests. It offers the types the test gives it,
// accepts what `acceptAnswer` accepts (everything by default), asks each allocator for one
// buffer of `wantedBufferSize` bytes and refuses a smaller grant, and records what it was asked.
// Activate, Deactivate and RunFrom are logged in the filter's `calls`; a scripted result is
// answered instead of the base's. Owned by its TestFilter; single test thread.
class TestOutputPin : public OutputPinBase {
 public:
  TestOutputPin(TestFilter* filter, const WCHAR* name, int index);

  void OfferType(const AM_MEDIA_TYPE& type);
  void SetTypeVersion(int32_t version) { typeVersion = version; }

  // Answers.
  std::function<HRESULT(const AM_MEDIA_TYPE&)> acceptAnswer;
  long wantedBufferSize = 4096;
  HRESULT sizeBuffersFailure = S_OK;  // a failure: SizeBuffers answers it at once
  // Handed out (with a reference of its own) as the allocator the pin prefers; none when null.
  IMemAllocator* preferredAllocator = nullptr;
  std::optional<HRESULT> activateResult;
  std::optional<HRESULT> deactivateResult;
  std::optional<HRESULT> runFromResult;

  // What happened.
  std::vector<ALLOCATOR_PROPERTIES> sizeRequests;  // the request as SizeBuffers received it
  std::vector<IMemAllocator*> sizedAllocators;     // identity only
  int teardownCalls = 0;

  // The connection as the base holds it.
  IMemAllocator* CurrentAllocator() const { return allocator; }
  IMemInputPin* CurrentInputPin() const { return inputPin; }
  IPin* CurrentPeer() const { return connectedPin; }

  HRESULT Activate() override;
  HRESULT Deactivate() override;
  HRESULT RunFrom(REFERENCE_TIME start) override;
  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT ProposeMediaType(int position, MediaTypeRecord* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT TearDownConnection() override;
  HRESULT CreatePreferredAllocator(IMemAllocator** created) override;
  // The id is the pin's name.
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;

 private:
  // "Activate 0 Stopped": operation, pin index, the filter's state as the pin sees it, detail.
  void Log(const char* operation, const std::string& detail = "");

  TestFilter* const owner;
  const int index;
  std::vector<std::unique_ptr<MediaTypeRecord>> offeredTypes;
};
