#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/UserModeCondition.h"
#include "base/UserModeLock.h"
#include "framework/MediaSample.h"
#include "framework/PublishedObject.h"

// The library's own allocator of media samples, which an output pin offers a downstream pin
// that accepts it. It does what the standard memory allocator does, but a GetBuffer that must
// wait for a sample, and the Release that hands one back, wait and wake through a user-mode lock
// and condition variable, instead of through kernel objects: a pin's worker that
// takes a sample for every frame makes no system call for it. Created with one reference by
// Create; every sample handed out holds another until it comes back, so the allocator outlives
// its samples. Its buffers are made by the first Commit after SetProperties and kept until the
// properties change or the allocator goes, so a sample still held downstream after Decommit
// stays valid. Any thread may call it.
class SampleAllocator final : public PublishedObject<IMemAllocator> {
 public:
  static HRESULT Create(IMemAllocator** created);

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;

  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  // Waits while no sample is free, unless AM_GBF_NOWAIT is given (VFW_E_TIMEOUT); fails with
  // VFW_E_NOT_COMMITTED when decommitted, also while it waits. The times are not used.
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* end, DWORD flags) override;
  // Takes back a sample of its own whose last reference has gone (its Release calls this);
  // E_INVALIDARG for any other sample, one still referenced included.
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

 private:
  SampleAllocator();
  ~SampleAllocator() override;

  // Under `lock`: makes the buffers and samples of `properties`; false when out of memory.
  bool MakeBuffers();

  UserModeLock lock;
  UserModeCondition sampleFreed;  // and decommits
  // Everything below is guarded by `lock`.
  ALLOCATOR_PROPERTIES properties{};
  bool propertiesSet = false;
  bool committed = false;
  std::unique_ptr<BYTE[]> memory;
  std::vector<std::unique_ptr<MediaSample>> samples;  // every sample, made with the buffers
  std::vector<MediaSample*> freeSamples;
  int32_t samplesOut = 0;
};
