#pragma once

#include "framework/OutputPinBase.h"
#include "framework/WorkerThread.h"

class SourceFilterBase;

// An output pin with a worker thread of its own that produces samples and pushes them
// downstream. It registers with its filter on construction. When the filter leaves the stopped
// state a connected pin commits its allocator, starts the worker and sends it Init and Pause;
// the worker then runs ProcessBuffers (obtain a sample, FillSample, deliver) between commands.
// When the filter stops, the pin decommits, sends Stop and Exit and joins the worker. Activate
// and Deactivate hold the filter's state lock while they wait for the worker's answers, so
// nothing the worker does between receiving a command and answering it waits for that lock.
class SourceStreamBase : public WorkerThread, public OutputPinBase {
 public:
  // Registers the stream with `filter`; the result of that is written through `result`.
  SourceStreamBase(HRESULT* result, SourceFilterBase* filter, const WCHAR* name);
  ~SourceStreamBase() override;

  // Worker side.
  DWORD WorkerMain() override;
  // S_OK: deliver the filled sample; S_FALSE: the stream has ended; a failure: it is broken.
  virtual HRESULT FillSample(IMediaSample* sample) = 0;
  virtual HRESULT OnWorkerStart();
  virtual HRESULT OnWorkerEnd();
  virtual HRESULT OnPlayStart();
  virtual HRESULT ProcessBuffers();
  // The one media type the pin offers; E_UNEXPECTED unless a derived pin says otherwise.
  virtual HRESULT ProposeSoleMediaType(MediaTypeRecord* type);

  // Pin side.
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT ProposeMediaType(int position, MediaTypeRecord* type) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;

 protected:
  // Worker side, after FillSample: delivers a filled sample (true while the stream goes on),
  // or ends the stream with end of stream, and EC_ERRORABORT for a failure. Releases the
  // sample; *loopResult is what the buffer loop returns when this gives false.
  bool PassOnSample(IMediaSample* sample, HRESULT filled, HRESULT* loopResult);

  SourceFilterBase* const filter;  // the owner; not reference counted
};
