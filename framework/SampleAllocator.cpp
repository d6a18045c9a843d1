/*
 * Serves media samples from a fixed pool cut out of one memory block. SetProperties records the
 * layout, Commit builds the pool when there is none, GetBuffer moves a sample out of freeSamples
 * and ReleaseBuffer puts it back, waking a waiter through sampleFreed. The pool's state changes
 * under `lock`, and samplesOut counts the samples handed out. Decommit stops further hand-outs but
 * keeps the pool, so a later Commit reuses it.
 */
#include "framework/SampleAllocator.h"

#include <algorithm>
#include <new>

namespace {

// Subtracting one flips the lowest set bit and those below it, so only a single-bit value gives
// zero: 16 & 15 is 0, but 24 & 23 is 16.
bool IsPowerOfTwo(long value) { return value > 0 && (value & (value - 1)) == 0; }

// Expects a value of zero or more: 104 on alignment 16 gives 119 / 16 * 16 = 112, while 0 stays 0.
long RoundUp(long value, long alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

SampleAllocator::SampleAllocator() : PublishedObject<IMemAllocator>(nullptr) {}

SampleAllocator::~SampleAllocator() = default;

HRESULT SampleAllocator::Create(IMemAllocator** created) {
  if (created == nullptr) return E_POINTER;
  *created = nullptr;
  auto* allocator = new (std::nothrow) SampleAllocator();
  if (allocator == nullptr) return E_OUTOFMEMORY;
  return HandOutInterface(static_cast<IMemAllocator*>(allocator),
                          reinterpret_cast<void**>(created));
}

HRESULT STDMETHODCALLTYPE SampleAllocator::InnerQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IMemAllocator)) {
    return HandOutInterface(static_cast<IMemAllocator*>(this), object);
  }
  return ObjectBase::InnerQueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE SampleAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                         ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  // A request of 0 means no alignment; it is stored and reported back as 1, which also keeps the
  // divisions in MakeBuffers valid.
  const long alignment = request->cbAlign == 0 ? 1 : request->cbAlign;
  if (!IsPowerOfTwo(alignment)) return VFW_E_BADALIGN;
  if (request->cBuffers <= 0 || request->cbBuffer <= 0 || request->cbPrefix < 0) {
    return E_INVALIDARG;
  }
  UserModeLock::Hold hold(&lock);
  // New properties free the old block, so they are refused while committed and, even after
  // Decommit, until the last sample has come back.
  if (committed) return VFW_E_ALREADY_COMMITTED;
  if (samplesOut != 0) return VFW_E_BUFFERS_OUTSTANDING;
  properties =
      ALLOCATOR_PROPERTIES{request->cBuffers, request->cbBuffer, alignment, request->cbPrefix};
  propertiesSet = true;
  // Buffers of the old properties are of no use any more; none of them is out.
  freeSamples.clear();
  samples.clear();
  memory.reset();
  *actual = properties;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SampleAllocator::GetProperties(ALLOCATOR_PROPERTIES* out) {
  if (out == nullptr) return E_POINTER;
  UserModeLock::Hold hold(&lock);
  *out = properties;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SampleAllocator::Commit() {
  UserModeLock::Hold hold(&lock);
  if (!propertiesSet) return VFW_E_SIZENOTSET;
  if (committed) return S_OK;
  // A failed build leaves committed false and memory null, so Commit can be tried again.
  if (memory == nullptr && !MakeBuffers()) return E_OUTOFMEMORY;
  committed = true;
  return S_OK;
}

// Every waiting GetBuffer wakes and fails; the buffers stay for the samples still out.
HRESULT STDMETHODCALLTYPE SampleAllocator::Decommit() {
  {
    UserModeLock::Hold hold(&lock);
    // Cleared before the wake: a waiter woken earlier would still find the pool committed and go
    // back to sleep.
    committed = false;
  }
  sampleFreed.WakeAll();
  return S_OK;
}

// Each buffer's data begins on the alignment, with its prefix before it.
bool SampleAllocator::MakeBuffers() {
  const long alignment = properties.cbAlign;
  // The stride spans prefix and data, so each following prefix fits in the gap: prefix 4, data 100
  // and alignment 16 give 112, leaving 12 bytes after the data.
  const long stride = RoundUp(properties.cbPrefix + properties.cbBuffer, alignment);
  // The two extra terms leave room for the first prefix and for shifting the first buffer onto the
  // alignment; three such buffers take 336 + 16 + 16 = 368 bytes.
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(properties.cBuffers) +
                       static_cast<size_t>(RoundUp(properties.cbPrefix, alignment)) +
                       static_cast<size_t>(alignment);
  memory.reset(new (std::nothrow) BYTE[bytes]);
  if (memory == nullptr) return false;
  const uintptr_t base =
      reinterpret_cast<uintptr_t>(memory.get()) + static_cast<uintptr_t>(properties.cbPrefix);
  // Pads by what the unpadded data address lacks. With the block at remainder 8 and prefix 4, the
  // remainder is 12, the padding 4, and data starts 8 bytes in, on a multiple of 16. Only the
  // remainder is narrowed to long, which is shorter than a 64-bit address on Windows.
  BYTE* first = memory.get() +
                (RoundUp(static_cast<long>(base % alignment), alignment) -
                 static_cast<long>(base % alignment)) +
                properties.cbPrefix;
  for (long i = 0; i < properties.cBuffers; ++i) {
    auto sample = std::unique_ptr<MediaSample>(
        new (std::nothrow) MediaSample(this, first + i * stride, properties.cbBuffer));
    if (sample == nullptr) {
      // All or nothing: Commit takes a non-null memory as a complete pool.
      samples.clear();
      freeSamples.clear();
      memory.reset();
      return false;
    }
    freeSamples.push_back(sample.get());
    samples.push_back(std::move(sample));
  }
  return true;
}

HRESULT STDMETHODCALLTYPE SampleAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*,
                                                     REFERENCE_TIME*, DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  MediaSample* taken = nullptr;
  {
    UserModeLock::Hold hold(&lock);
    // Both conditions are tested again after every wake, as another thread may have taken the
    // freed sample or decommitted meanwhile.
    for (;;) {
      if (!committed) return VFW_E_NOT_COMMITTED;
      if (!freeSamples.empty()) break;
      if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
      sampleFreed.Sleep(&lock, UserModeCondition::kForever);
    }
    taken = freeSamples.back();
    freeSamples.pop_back();
    ++samplesOut;
    taken->Renew();
  }
  // Given back by the sample's last Release, once the sample is back.
  AddRef();
  *sample = taken;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SampleAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  {
    UserModeLock::Hold hold(&lock);
    const auto own = std::find_if(samples.begin(), samples.end(), [&](const auto& candidate) {
      return static_cast<IMediaSample*>(candidate.get()) == sample;
    });
    if (own == samples.end() || (*own)->IsHeld()) return E_INVALIDARG;
    // A sample given back twice would sit in freeSamples twice, go to two callers at once and make
    // samplesOut too low.
    if (std::find(freeSamples.begin(), freeSamples.end(), own->get()) != freeSamples.end()) {
      return E_INVALIDARG;
    }
    freeSamples.push_back(own->get());
    --samplesOut;
  }
  sampleFreed.WakeOne();
  return S_OK;
}
