#pragma once

#include <atomic>

#include "framework/PinBase.h"

// The generic input pin that takes media samples through IMemInputPin. It connects to any
// output pin whose type AcceptsMediaType allows, offers no types of its own, hands out a
// standard memory allocator when the upstream pin has none and keeps the one the upstream pin
// settles on. Receive runs on the upstream pin's thread and never takes the filter's state
// lock: it is admitted while the filter is active, the pin is not flushing and no end of stream
// has come, and then passes the sample to ReceiveSample. The flush and end-of-stream calls come
// from the graph's threads and go to the On... operations.
class InputPinBase : public Publishing<PinBase, IMemInputPin> {
 public:
  InputPinBase(FilterBase* parentFilter, ReentrantLock* lock, const WCHAR* name);
  ~InputPinBase() override;

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;

  // A sample admitted by Receive; its result is Receive's.
  virtual HRESULT ReceiveSample(IMediaSample* sample) = 0;
  // The upstream pin's EndOfStream, BeginFlush and EndFlush, after the pin's own bookkeeping.
  virtual HRESULT OnEndOfStream();
  virtual HRESULT OnBeginFlush();
  virtual HRESULT OnEndFlush();

  HRESULT Activate() override;
  HRESULT Deactivate() override;
  HRESULT FinishConnection(IPin* other) override;
  HRESULT TearDownConnection() override;
  // Input pins offer nothing: the upstream pin's types decide.
  HRESULT ProposeMediaType(int position, MediaTypeRecord* type) override;

  // IPin; the id is the pin's name.
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count,
                                            long* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

 protected:
  // Why Receive refuses a sample now, or S_OK when it takes it.
  HRESULT AdmitSample() const;

  // One reference held; set by GetAllocator and NotifyAllocator under `lock`, released when the
  // connection goes. The streaming side never reads it.
  IMemAllocator* allocator = nullptr;
  bool readOnlySamples = false;  // written by NotifyAllocator under `lock`
  // Written by Activate, Deactivate and the flush and end-of-stream calls on the graph's threads;
  // read by Receive on the upstream thread. Each is a flag on its own that orders no other data,
  // so relaxed stores and loads are enough: a sample that races with a change is either taken
  // or refused, as it would be a moment earlier or later.
  std::atomic<bool> active{false};
  std::atomic<bool> flushing{false};
  std::atomic<bool> endOfStream{false};
};
