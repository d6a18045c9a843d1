#pragma once

#include "framework/PinBase.h"

// The generic output pin that pushes media samples through the downstream pin's IMemInputPin.
// It insists on an IMemInputPin at the other end, agrees on an allocator when a connection is
// completed (one the pin prefers, if it has one, then the downstream pin's, then a standard
// memory allocator of its own) and lets
// both go when the connection is torn down. The allocator is committed while the filter is
// active. ObtainSample, DeliverSample and the Send operations run unlocked on the worker thread:
// `allocator`, `inputPin` and `connectedPin` change only while the filter is stopped.
class OutputPinBase : public PinBase {
 public:
  OutputPinBase(FilterBase* parentFilter, ReentrantLock* lock, const WCHAR* name);

  HRESULT ValidatePeer(IPin* other) override;
  HRESULT FinishConnection(IPin* other) override;
  HRESULT TearDownConnection() override;
  HRESULT Activate() override;
  HRESULT Deactivate() override;

  virtual HRESULT ChooseAllocator(IMemInputPin* input, IMemAllocator** chosen);
  // Sets the allocator's properties so that it can serve this pin; `request` holds the
  // downstream pin's requirements and may be overwritten.
  virtual HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT ObtainSample(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                               DWORD flags);
  virtual HRESULT DeliverSample(IMediaSample* sample);
  virtual HRESULT CreateAllocator(IMemAllocator** created);
  // An allocator of the pin's own that it offers before the downstream pin's. The default has
  // none (E_NOINTERFACE, nothing stored).
  virtual HRESULT CreatePreferredAllocator(IMemAllocator** created);
  virtual HRESULT SendEndOfStream();
  virtual HRESULT SendBeginFlush();
  virtual HRESULT SendEndFlush();
  virtual HRESULT SendNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // IPin: these belong to input pins.
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

 protected:
  IMemAllocator* allocator = nullptr;  // one reference held while a connection is complete
  IMemInputPin* inputPin = nullptr;    // one reference held from ValidatePeer to teardown

 private:
  // Sizes the allocator in *chosen, which `obtained` says whether it was got, and proposes it
  // to the input pin. On failure *chosen is released and null.
  HRESULT OfferAllocator(IMemInputPin* input, HRESULT obtained, IMemAllocator** chosen,
                         ALLOCATOR_PROPERTIES* request);
};
