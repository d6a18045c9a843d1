/*
 * Plays the receiving end of a pin connection and keeps what the connecting pin did for later
 * checks. ReceiveConnection stores the connector and type, NotifyAllocator stores the allocator,
 * and Disconnect lets go of both references. Receive and EndOfStream record under `guard` and then
 * signal `changed`, on which the two wait methods sleep. No order is enforced: data and allocator
 * calls are accepted without a connection. Offered types go out through an enumerator that works
 * on its own copies.
 */
#include "tests/test_support/FakeInputPin.h"

#include <chrono>

namespace {

using TypeList = std::vector<std::unique_ptr<MediaTypeRecord>>;

std::unique_ptr<MediaTypeRecord> CopyOf(const AM_MEDIA_TYPE& type) {
  auto copy = std::make_unique<MediaTypeRecord>();
  Assign(copy.get(), &type);
  return copy;
}

// Walks a copy of the types the fake pin offered when it was asked; hands out task-memory
// copies as every IEnumMediaTypes does.
class FakeTypeEnumerator : public FakeUnknown<IEnumMediaTypes> {
 public:
  // Copying each record keeps the walk independent of the pin: types offered later don't appear in
  // it, and it may outlive the pin.
  FakeTypeEnumerator(const TypeList& source, size_t position) : position(position) {
    for (const auto& type : source) types.push_back(CopyOf(*type));
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG requested, AM_MEDIA_TYPE** out, ULONG* fetched) override {
    if (out == nullptr) return E_POINTER;
    ULONG placed = 0;
    while (placed < requested && position < types.size()) {
      auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
      // A failed allocation ends the batch early; the caller sees it as S_FALSE with the smaller
      // count.
      if (copy == nullptr) break;
      CopyTypeInto(copy, types[position++].get());
      // The caller owns each structure placed here and has to free it.
      out[placed++] = copy;
    }
    if (fetched != nullptr) *fetched = placed;
    // With 3 types, position 2 and 2 requested, one is placed and the answer is S_FALSE; asking
    // for 0 gives S_OK.
    return placed == requested ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    position += count;
    // Landing exactly on the end still succeeds. With 3 types and position 1, Skip(2) gives S_OK,
    // while Skip(3) reaches 4, is pulled back to 3 and gives S_FALSE.
    if (position <= types.size()) return S_OK;
    position = types.size();
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override {
    // The clone continues from the current position, and the reference it is born with passes to
    // the caller.
    if (clone == nullptr) return E_POINTER;
    *clone = new FakeTypeEnumerator(types, position);
    return S_OK;
  }

 private:
  void* Lookup(REFIID iid) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumMediaTypes)) {
      return static_cast<IEnumMediaTypes*>(this);
    }
    return nullptr;
  }

  TypeList types;
  size_t position;
};

}  // namespace

FakeInputPin::FakeInputPin() : receiveConnectionAnswer([](const AM_MEDIA_TYPE&) { return S_OK; }) {}

void FakeInputPin::OfferType(const AM_MEDIA_TYPE& type) { offeredTypes.push_back(CopyOf(type)); }

std::vector<FakeInputPin::Sample> FakeInputPin::Samples() {
  std::lock_guard<std::mutex> hold(guard);
  return samples;
}

size_t FakeInputPin::SampleCount() {
  std::lock_guard<std::mutex> hold(guard);
  return samples.size();
}

int FakeInputPin::EndOfStreamCount() {
  std::lock_guard<std::mutex> hold(guard);
  return endOfStreamCount;
}

int FakeInputPin::BeginFlushCount() {
  std::lock_guard<std::mutex> hold(guard);
  return beginFlushCount;
}

int FakeInputPin::EndFlushCount() {
  std::lock_guard<std::mutex> hold(guard);
  return endFlushCount;
}

bool FakeInputPin::WaitForSamples(size_t count, DWORD timeoutMs) {
  std::unique_lock<std::mutex> hold(guard);
  // The condition is tested before sleeping, so samples that arrived earlier count and the call
  // may return at once.
  return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                          [&] { return samples.size() >= count; });
}

bool FakeInputPin::WaitForEndOfStream(int count, DWORD timeoutMs) {
  std::unique_lock<std::mutex> hold(guard);
  return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                          [&] { return endOfStreamCount >= count; });
}

// An input pin is connected to, it does not connect.
HRESULT STDMETHODCALLTYPE FakeInputPin::Connect(IPin*, const AM_MEDIA_TYPE*) {
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::ReceiveConnection(IPin* pin, const AM_MEDIA_TYPE* type) {
  if (pin == nullptr || type == nullptr) return E_POINTER;
  // Checked before recording, so an attempt on a connected pin leaves no entry in
  // receiveConnectionTypes.
  if (connector) return VFW_E_ALREADY_CONNECTED;
  receiveConnectionTypes.push_back(CopyOf(*type));
  const HRESULT answer = receiveConnectionAnswer(*type);
  // Only failure codes refuse. An answer of S_FALSE connects here, although QueryAccept turns the
  // same answer into a no.
  if (FAILED(answer)) return answer;
  // ComRef takes over a reference without adding one, so it must be added first; otherwise
  // Disconnect would release one the fake never took.
  pin->AddRef();
  connector = ComRef<IPin>(pin);
  Assign(&connectionType, type);
  return answer;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::Disconnect() {
  ++disconnectCalls;
  if (!connector) return S_FALSE;
  // Recorded samples, counts and types survive this, so a test can read them after disconnecting.
  connector.Reset();
  acceptedAllocator.Reset();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = connector.Get();
  if (*pin == nullptr) return VFW_E_NOT_CONNECTED;
  (*pin)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // connectionType still holds the old type after Disconnect, so the connector decides whether
  // there is one to report.
  if (!connector) {
    ResetType(type);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyTypeInto(type, &connectionType);
}

HRESULT STDMETHODCALLTYPE FakeInputPin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = nullptr;
  lstrcpynW(info->achName, L"In", MAX_PIN_NAME);
  info->dir = direction;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::QueryDirection(PIN_DIRECTION* pinDirection) {
  if (pinDirection == nullptr) return E_POINTER;
  *pinDirection = direction;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::QueryId(LPWSTR*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE FakeInputPin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // Asks the same function as ReceiveConnection, but records nothing and ignores whether the pin
  // is connected.
  return receiveConnectionAnswer(*type) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  *types = nullptr;
  if (FAILED(enumMediaTypesResult)) return enumMediaTypesResult;
  *types = new FakeTypeEnumerator(offeredTypes, 0);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::QueryInternalConnections(IPin**, ULONG*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::EndOfStream() {
  {
    // The lock ends before the notification, so a woken waiter need not block on `guard` again.
    std::lock_guard<std::mutex> hold(guard);
    ++endOfStreamCount;
  }
  changed.notify_all();
  return endOfStreamResult;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::BeginFlush() {
  // No notification follows, since neither wait method looks at the flush counts.
  std::lock_guard<std::mutex> hold(guard);
  ++beginFlushCount;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::EndFlush() {
  std::lock_guard<std::mutex> hold(guard);
  ++endFlushCount;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::GetAllocator(IMemAllocator** allocator) {
  ++getAllocatorCalls;
  if (allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  if (FAILED(getAllocatorResult)) return getAllocatorResult;
  if (!ownAllocator) return VFW_E_NO_ALLOCATOR;
  *allocator = ownAllocator.Get();
  (*allocator)->AddRef();
  return getAllocatorResult;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (allocator == nullptr) return E_POINTER;
  // Recorded before the answer, so refused allocators are listed as well. No reference is held
  // through this list: compare the pointers, don't call through them.
  notifiedAllocators.push_back(allocator);
  notifiedReadOnly.push_back(readOnly);
  if (FAILED(notifyAllocatorResult)) return notifyAllocatorResult;
  allocator->AddRef();
  // Replaces an allocator accepted earlier; a refused one leaves the earlier in place.
  acceptedAllocator = ComRef<IMemAllocator>(allocator);
  return notifyAllocatorResult;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
  ++requirementsCalls;
  if (properties == nullptr) return E_POINTER;
  if (SUCCEEDED(requirementsResult)) *properties = requirements;
  return requirementsResult;
}

HRESULT STDMETHODCALLTYPE FakeInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  // Sleeps before taking `guard`, so tests can read the records while a slow Receive is under way.
  if (const DWORD delay = receiveDelayMs.load()) Sleep(delay);
  Sample seen;
  BYTE* data = nullptr;
  const long length = sample->GetActualDataLength();
  if (SUCCEEDED(sample->GetPointer(&data)) && data != nullptr && length > 0) {
    // The bytes are copied because the buffer belongs to the sample and may be refilled once the
    // caller has it back.
    seen.bytes.assign(data, data + length);
  }
  seen.size = sample->GetSize();
  // These queries say no with S_FALSE, which is a success code, so SUCCEEDED would read every no
  // as a yes.
  seen.syncPoint = sample->IsSyncPoint() == S_OK;
  seen.discontinuity = sample->IsDiscontinuity() == S_OK;
  seen.preroll = sample->IsPreroll() == S_OK;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // Only the result is kept; the times themselves are dropped.
  seen.timeResult = sample->GetTime(&start, &stop);
  {
    std::lock_guard<std::mutex> hold(guard);
    samples.push_back(std::move(seen));
  }
  changed.notify_all();
  // The sample is already recorded by now, even when the answer is a failure.
  return receiveResult.load();
}

HRESULT STDMETHODCALLTYPE FakeInputPin::ReceiveMultiple(IMediaSample** batch, long count,
                                                        long* processed) {
  if (batch == nullptr || processed == nullptr) return E_POINTER;
  *processed = 0;
  for (long index = 0; index < count; ++index) {
    const HRESULT received = Receive(batch[index]);
    // Stops at the first answer other than S_OK. That sample was recorded by Receive but isn't
    // counted: with receiveResult S_FALSE and a batch of 3, one sample is recorded and `processed`
    // stays 0.
    if (received != S_OK) return received;
    ++*processed;
  }
  return S_OK;
}

// Receive may sleep (receiveDelayMs), so a caller must expect it to block.
HRESULT STDMETHODCALLTYPE FakeInputPin::ReceiveCanBlock() { return S_OK; }

void* FakeInputPin::Lookup(REFIID iid) {
  // Both interfaces derive from IUnknown, so the cast picks one base; IID_IUnknown has to yield
  // the same pointer each time, as COM compares objects by it.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) return static_cast<IPin*>(this);
  if (IsEqualIID(iid, IID_IMemInputPin)) {
    // Counted even when the interface is hidden, so a test can tell that it was asked for.
    ++memInputQueries;
    return exposeMemInputPin ? static_cast<IMemInputPin*>(this) : nullptr;
  }
  return nullptr;
}
