/*
 * Gives the framework's streaming code a predictable source whose actions a test can check. The
 * overrides either supply content (media type, buffer request, pixels, scripted fill result) or
 * note a call and forward it to SourceStreamBase. Log entries and thread ids go through logLock,
 * while the fill script is read without a lock and so must stay unchanged while the worker runs.
 */
#include "tests/framework/PushSourceTestStream.h"

#include <cstdio>
#include <cstring>

#include "tests/test_support/FrameBuffers.h"

namespace {

// The unsigned cast makes a failure print as eight digits: E_FAIL gives "80004005", S_OK gives
// "00000000".
std::string HexResult(HRESULT value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  return text;
}

}  // namespace

PushSourceTestStream::PushSourceTestStream(HRESULT* result, SourceFilterBase* filter,
                                           const WCHAR* name)
    : SourceStreamBase(result, filter, name), name(name) {}

PushSourceTestStream::~PushSourceTestStream() {
  if (destroyed != nullptr) destroyed->push_back(name);
}

void PushSourceTestStream::DescribeType(AM_MEDIA_TYPE* type, VIDEOINFOHEADER* format) {
  std::memset(format, 0, sizeof *format);
  format->bmiHeader.biSize = sizeof format->bmiHeader;
  format->bmiHeader.biWidth = kWidth;
  format->bmiHeader.biHeight = kHeight;
  format->bmiHeader.biPlanes = 1;
  format->bmiHeader.biBitCount = 32;
  format->bmiHeader.biCompression = BI_RGB;
  format->bmiHeader.biSizeImage = kFrameBytes;
  std::memset(type, 0, sizeof *type);
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_RGB32;
  type->bFixedSizeSamples = TRUE;
  type->lSampleSize = kFrameBytes;
  type->formattype = FORMAT_VideoInfo;
  type->cbFormat = sizeof *format;
  // The type only borrows `format`, so `format` must outlive it and the type must not be released
  // with FreeMediaType.
  type->pbFormat = reinterpret_cast<BYTE*>(format);
}

std::vector<std::string> PushSourceTestStream::Log() {
  std::lock_guard<std::mutex> hold(logLock);
  return log;
}

std::vector<DWORD> PushSourceTestStream::WorkerThreadIds() {
  std::lock_guard<std::mutex> hold(logLock);
  return workerThreadIds;
}

void PushSourceTestStream::Record(std::string entry) {
  std::lock_guard<std::mutex> hold(logLock);
  log.push_back(std::move(entry));
}

HRESULT PushSourceTestStream::NextFillResult() {
  if (fillResults.empty()) return fillDefault;
  const HRESULT next = fillResults.front();
  fillResults.pop_front();
  return next;
}

HRESULT PushSourceTestStream::FillSample(IMediaSample* sample) {
  // Counted before the delay, so a waiting test can see a call that is still in progress. The
  // first sample carries 1.
  const int sequence = ++fillCalls;
  if (fillDelayMs != 0) Sleep(fillDelayMs);
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_UNEXPECTED;
  // A buffer smaller than a frame limits the fill; up to three bytes past the last whole pixel
  // stay unwritten.
  const long size = sample->GetSize() < kFrameBytes ? sample->GetSize() : kFrameBytes;
  for (long offset = 0; offset + 4 <= size; offset += 4) std::memcpy(data + offset, &sequence, 4);
  sample->SetActualDataLength(size);
  sample->SetSyncPoint(TRUE);
  return NextFillResult();
}

HRESULT PushSourceTestStream::OnWorkerStart() {
  {
    // This scope must close before Record, which takes the same non-recursive mutex. The id goes
    // in first, so whoever sees "start" in the log also finds the id.
    std::lock_guard<std::mutex> hold(logLock);
    workerThreadIds.push_back(GetCurrentThreadId());
  }
  Record("start");
  return workerStartResult;
}

HRESULT PushSourceTestStream::OnWorkerEnd() {
  Record("end");
  return S_OK;
}

HRESULT PushSourceTestStream::OnPlayStart() {
  Record("play");
  return S_OK;
}

HRESULT PushSourceTestStream::ProcessBuffers() {
  const HRESULT result = SourceStreamBase::ProcessBuffers();
  Record("buffers " + HexResult(result));
  return result;
}

HRESULT PushSourceTestStream::ProposeSoleMediaType(MediaTypeRecord* type) {
  AM_MEDIA_TYPE described;
  VIDEOINFOHEADER format;
  DescribeType(&described, &format);
  return Assign(type, &described);
}

HRESULT PushSourceTestStream::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return SizeFrameBuffers(allocator, request, 1, kFrameBytes);
}

HRESULT PushSourceTestStream::ObtainSample(IMediaSample** sample, REFERENCE_TIME* start,
                                           REFERENCE_TIME* stop, DWORD flags) {
  ++obtainAttempts;
  return SourceStreamBase::ObtainSample(sample, start, stop, flags);
}

HRESULT PushSourceTestStream::DeliverSample(IMediaSample* sample) {
  const HRESULT delivered = SourceStreamBase::DeliverSample(sample);
  // S_FALSE is a success code too, but only S_OK raises this counter.
  if (delivered == S_OK) ++deliveredOk;
  return delivered;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const DWORD begin = GetTickCount();
  for (;;) {
    if (condition()) return true;
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The
    // condition is tested first, so a zero timeout still checks it once.
    if (GetTickCount() - begin >= timeoutMs) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(1);
  }
}
