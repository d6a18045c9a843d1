#pragma once

#include "framework/ComRef.h"
#include "framework/PublishedObject.h"

// The allocator a frame tap offers the filter upstream of it: the library's SampleAllocator,
// held to one buffer whatever the upstream filter asks for. Decoders that code an unchanged
// block as "keep what is there" (MS Video 1, Cinepak) write each picture over the one before
// it; with one buffer the one before is always the previous picture, where a pool of several
// would hand them a picture some frames old, or a blank one. The tap copies each picture on
// before it gives the buffer back, so one is all the upstream filter needs.
//
// Created with one reference by Create; any thread may call it, as the allocator it wraps.
class SingleBufferAllocator final : public PublishedObject<IMemAllocator> {
 public:
  static HRESULT Create(IMemAllocator** created);

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;

  // Asks the wrapped allocator for one buffer of the size, alignment and prefix requested.
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* end, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

 private:
  explicit SingleBufferAllocator(ComRef<IMemAllocator> wrapped);

  const ComRef<IMemAllocator> wrapped;
};
