/*
 * Holds the properties that travel with one buffer and uses the reference count to end each
 * hand-out. Renew starts a hand-out with a count of one and cleared properties, the setters and
 * getters serve whoever holds the sample, and the last Release passes it back to its allocator.
 * Times and media type each have a flag that says whether the stored value counts, so the getters
 * test the flag before they read the value.
 */
#include "framework/MediaSample.h"

#include "framework/SampleAllocator.h"

MediaSample::MediaSample(SampleAllocator* owner, BYTE* data, long size)
    : owner(owner), data(data), size(size) {}

void MediaSample::Renew() {
  // A plain store is enough only because nobody holds the sample at this point; the allocator must
  // not renew one for which IsHeld is true.
  refCount = 1;
  actualLength = 0;
  syncPoint = preroll = discontinuity = false;
  // The old time values stay in their fields; the cleared flags keep the getters from reporting
  // them.
  timeSet = stopTimeSet = mediaTimeSet = false;
  // Release does not itself drop a type, so one set by the previous user is let go here.
  if (typeSet) ReleaseTypeContents(&mediaType);
  ResetType(&mediaType);
  typeSet = false;
}

HRESULT STDMETHODCALLTYPE MediaSample::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMediaSample)) {
    return HandOutInterface(static_cast<IMediaSample*>(this), object);
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MediaSample::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

// The last reference gives the sample back, then the reference on the allocator that came with
// it, which may end the allocator and with it this object: nothing of it is touched after that.
ULONG STDMETHODCALLTYPE MediaSample::Release() {
  const LONG remaining = InterlockedDecrement(&refCount);
  if (remaining != 0) return static_cast<ULONG>(remaining);
  SampleAllocator* const allocator = owner;
  // The buffer goes back while the hand-out's reference still keeps the allocator alive. From here
  // another thread may obtain the sample, which is why the result is a literal 0 and not a fresh
  // read of the count.
  allocator->ReleaseBuffer(this);
  allocator->Release();
  return 0;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = data;
  return S_OK;
}

long STDMETHODCALLTYPE MediaSample::GetSize() { return size; }

HRESULT STDMETHODCALLTYPE MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  if (!timeSet) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = startTime;
  // With only a start time of 400, the end is reported as 401 together with a success code that
  // tells the caller it is made up.
  if (!stopTimeSet) {
    *end = startTime + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *end = stopTime;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // A null start clears both times, even when an end is given; a null end keeps the start alone.
  timeSet = start != nullptr;
  stopTimeSet = timeSet && end != nullptr;
  if (timeSet) startTime = *start;
  if (stopTimeSet) stopTime = *end;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::IsSyncPoint() { return syncPoint ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE MediaSample::SetSyncPoint(BOOL value) {
  syncPoint = value != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::IsPreroll() { return preroll ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE MediaSample::SetPreroll(BOOL value) {
  preroll = value != FALSE;
  return S_OK;
}

long STDMETHODCALLTYPE MediaSample::GetActualDataLength() { return actualLength; }

HRESULT STDMETHODCALLTYPE MediaSample::SetActualDataLength(long length) {
  // A length equal to the buffer size is allowed: with 4096 bytes, 4096 passes and 4097 is
  // refused, leaving the earlier length in place.
  if (length < 0 || length > size) return VFW_E_BUFFER_OVERFLOW;
  actualLength = length;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  // S_FALSE with a null pointer means that no type is attached to this sample, which is not an
  // error.
  if (!typeSet) return S_FALSE;
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  const HRESULT copied = CopyTypeInto(copy, &mediaType);
  if (FAILED(copied)) {
    // The output pointer is still null here, so a failed copy leaves the caller nothing to free.
    DisposeTaskType(copy);
    return copied;
  }
  *type = copy;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) {
    if (typeSet) ReleaseTypeContents(&mediaType);
    ResetType(&mediaType);
    typeSet = false;
    return S_OK;
  }
  const HRESULT assigned = Assign(&mediaType, type);
  // A failed assignment leaves the sample without a type; the one it had before is not kept.
  typeSet = SUCCEEDED(assigned);
  if (!typeSet) {
    ReleaseTypeContents(&mediaType);
    ResetType(&mediaType);
  }
  return assigned;
}

HRESULT STDMETHODCALLTYPE MediaSample::IsDiscontinuity() { return discontinuity ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE MediaSample::SetDiscontinuity(BOOL value) {
  discontinuity = value != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  if (!mediaTimeSet) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = mediaStart;
  *end = mediaStop;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  // Both ends are needed: unlike SetTime, a single null clears the whole media time.
  mediaTimeSet = start != nullptr && end != nullptr;
  if (mediaTimeSet) {
    mediaStart = *start;
    mediaStop = *end;
  }
  return S_OK;
}
