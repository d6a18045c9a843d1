#pragma once

#include <cstdint>

#include "framework/MediaTypeRecord.h"
#include "framework/RuntimeServices.h"

class SampleAllocator;

// One buffer of a SampleAllocator, handed out by its GetBuffer with one reference. The
// allocator owns the object and its memory; when the last reference goes, the sample goes back
// to the allocator instead of being destroyed. One thread at a time uses a sample: the one that
// obtained it, then the one it was delivered to.
class MediaSample final : public IMediaSample {
 public:
  MediaSample(SampleAllocator* owner, BYTE* data, long size);
  MediaSample(const MediaSample&) = delete;
  MediaSample& operator=(const MediaSample&) = delete;

  // Allocator side, under the allocator's lock: makes the sample new for its next user, with
  // the one reference GetBuffer hands out.
  void Renew();
  // Some user still holds a reference.
  bool IsHeld() const { return refCount != 0; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
  long STDMETHODCALLTYPE GetSize() override;
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL value) override;
  HRESULT STDMETHODCALLTYPE IsPreroll() override;
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL value) override;
  long STDMETHODCALLTYPE GetActualDataLength() override;
  HRESULT STDMETHODCALLTYPE SetActualDataLength(long length) override;
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) override;

 private:
  SampleAllocator* const owner;  // not counted here: GetBuffer counts the owner per hand-out
  BYTE* const data;
  const long size;
  // Changed only by interlocked operations; 0 while the sample is the allocator's.
  volatile LONG refCount = 0;
  long actualLength = 0;
  bool syncPoint = false;
  bool preroll = false;
  bool discontinuity = false;
  bool timeSet = false;
  bool stopTimeSet = false;
  bool mediaTimeSet = false;
  bool typeSet = false;
  REFERENCE_TIME startTime = 0;
  REFERENCE_TIME stopTime = 0;
  LONGLONG mediaStart = 0;
  LONGLONG mediaStop = 0;
  MediaTypeRecord mediaType;  // meaningful while typeSet
};
