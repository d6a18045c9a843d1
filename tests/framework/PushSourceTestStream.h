#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/SourceStreamBase.h"

// A concrete push source stream for the framework tests. It offers one RGB32 video type of
// kWidth x kHeight, asks its allocator for one frame-sized buffer, and fills each sample with
// its sequence number in every pixel. What FillSample answers comes from a script the test sets
// while the filter is stopped; the worker records what it does in a log that the test thread
// reads (both sides take logLock). The counters are written by the worker and polled by the
// test thread with the default (sequentially consistent) order; the test only waits for them
// to reach a value.
class PushSourceTestStream : public SourceStreamBase {
 public:
  static constexpr LONG kWidth = 32;
  static constexpr LONG kHeight = 32;
  static constexpr LONG kFrameBytes = kWidth * kHeight * 4;

  PushSourceTestStream(HRESULT* result, SourceFilterBase* filter, const WCHAR* name);
  ~PushSourceTestStream() override;

  // The type the stream offers: RGB32, VIDEOINFOHEADER, kWidth x kHeight.
  static void DescribeType(AM_MEDIA_TYPE* type, VIDEOINFOHEADER* format);

  // Script, set while no worker runs. FillSample answers the queued results in order, then
  // fillDefault forever.
  std::deque<HRESULT> fillResults;
  HRESULT fillDefault = S_OK;
  DWORD fillDelayMs = 0;
  HRESULT workerStartResult = S_OK;
  // Appended with the stream's name when it is destroyed.
  std::vector<std::wstring>* destroyed = nullptr;

  // The worker's log: "start", "play", "buffers <hex result>", "end", in the order they happened.
  std::vector<std::string> Log();
  std::vector<DWORD> WorkerThreadIds();

  std::atomic<int> fillCalls{0};
  std::atomic<int> obtainAttempts{0};
  std::atomic<int> deliveredOk{0};

  HRESULT FillSample(IMediaSample* sample) override;
  HRESULT OnWorkerStart() override;
  HRESULT OnWorkerEnd() override;
  HRESULT OnPlayStart() override;
  HRESULT ProcessBuffers() override;
  HRESULT ProposeSoleMediaType(MediaTypeRecord* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT ObtainSample(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                       DWORD flags) override;
  HRESULT DeliverSample(IMediaSample* sample) override;

 private:
  void Record(std::string entry);
  HRESULT NextFillResult();

  std::wstring name;
  std::mutex logLock;
  std::vector<std::string> log;        // guarded by logLock
  std::vector<DWORD> workerThreadIds;  // guarded by logLock
};

// Polls `condition` every millisecond, dispatching the calling thread's window messages, until
// it holds or `timeoutMs` has passed; returns whether it held.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);
