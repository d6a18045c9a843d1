#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/ComRef.h"
#include "framework/MediaTypeRecord.h"
#include "tests/test_support/FakeUnknown.h"

// A downstream input pin (IPin and IMemInputPin) whose answers each test sets and which records
// the calls it gets. It holds a reference on the pin that connected to it and on the allocator
// it was notified of until its own Disconnect, as a real input pin does. It belongs to no filter
// (QueryPinInfo gives a null filter and the name "In").
//
// Threads: set the answers before connecting; `receiveResult` and `receiveDelayMs` may also be
// changed while samples flow. Receive, EndOfStream and the flush calls may come from a pin's
// worker thread; what they record is guarded by `guard` and read through the accessors below.
// Everything else is called and read on one thread at a time.
class FakeInputPin : public FakeUnknown<IPin, IMemInputPin> {
 public:
  // One sample as Receive saw it.
  struct Sample {
    std::vector<uint8_t> bytes;  // the first GetActualDataLength bytes of the buffer
    long size = 0;               // GetSize: the buffer's capacity
    bool syncPoint = false;
    bool discontinuity = false;
    bool preroll = false;
    HRESULT timeResult = S_OK;  // GetTime: VFW_E_SAMPLE_TIME_NOT_SET for a sample without times
  };

  FakeInputPin();
  IPin* Pin() { return this; }
  IMemInputPin* MemInputPin() { return this; }

  // Answers for the connection.
  PIN_DIRECTION direction = PINDIR_INPUT;
  bool exposeMemInputPin = true;  // false: QueryInterface for IMemInputPin gives E_NOINTERFACE
  HRESULT enumMediaTypesResult = S_OK;
  // ReceiveConnection's answer for a type (after the already-connected check); S_OK by default.
  std::function<HRESULT(const AM_MEDIA_TYPE&)> receiveConnectionAnswer;
  // Answers for the allocator: requirements are written only when their result succeeds; with
  // a successful getAllocatorResult `ownAllocator` is handed out (none: VFW_E_NO_ALLOCATOR).
  HRESULT requirementsResult = E_NOTIMPL;
  ALLOCATOR_PROPERTIES requirements = {};
  HRESULT getAllocatorResult = VFW_E_NO_ALLOCATOR;
  ComRef<IMemAllocator> ownAllocator;
  HRESULT notifyAllocatorResult = S_OK;
  // Answers for the data; may change while samples flow.
  std::atomic<HRESULT> receiveResult{S_OK};
  std::atomic<DWORD> receiveDelayMs{0};  // a slow downstream: Receive sleeps this long first
  HRESULT endOfStreamResult = S_OK;

  // Adds a copy of `type` to the types EnumMediaTypes offers, in order.
  void OfferType(const AM_MEDIA_TYPE& type);

  // What happened to the connection.
  std::vector<std::unique_ptr<MediaTypeRecord>> receiveConnectionTypes;  // every type offered
  IPin* Connector() const { return connector.Get(); }                    // null when unconnected
  int memInputQueries = 0;  // QueryInterface calls for IMemInputPin
  int disconnectCalls = 0;
  int requirementsCalls = 0;
  int getAllocatorCalls = 0;
  std::vector<IMemAllocator*> notifiedAllocators;  // identity only, in order
  std::vector<BOOL> notifiedReadOnly;
  IMemAllocator* Allocator() const { return acceptedAllocator.Get(); }  // the one accepted

  // What happened to the data (any thread).
  std::vector<Sample> Samples();
  size_t SampleCount();
  int EndOfStreamCount();
  int BeginFlushCount();
  int EndFlushCount();
  // True once that many samples (end-of-stream calls) have arrived; false on timeout.
  bool WaitForSamples(size_t count, DWORD timeoutMs);
  bool WaitForEndOfStream(int count, DWORD timeoutMs);

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pinDirection) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;
  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count,
                                            long* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

 private:
  void* Lookup(REFIID iid) override;

  std::vector<std::unique_ptr<MediaTypeRecord>> offeredTypes;
  ComRef<IPin> connector;
  MediaTypeRecord connectionType;
  ComRef<IMemAllocator> acceptedAllocator;

  std::mutex guard;
  std::condition_variable changed;
  std::vector<Sample> samples;  // guarded by `guard`
  int endOfStreamCount = 0;     // guarded by `guard`
  int beginFlushCount = 0;      // guarded by `guard`
  int endFlushCount = 0;        // guarded by `guard`
};
