/*
 * Feeds a prepared list of frames into a filter graph, one per sample. The type and buffer size
 * are settled while pins connect; after that each fill takes the next frame, and S_FALSE once the
 * list is used up.
 */
#include "tests/decoder/H264TestStream.h"

#include <wmcodecdsp.h>

#include <cstring>

H264TestStream::H264TestStream(HRESULT* result, SourceFilterBase* filter, int32_t width,
                               int32_t height)
    : SourceStreamBase(result, filter, L"h264"), width(width), height(height) {}

HRESULT H264TestStream::FillSample(IMediaSample* sample) {
  if (next >= frames.size()) return S_FALSE;
  if (pauseMs != 0) Sleep(pauseMs);
  if (fillTimes.size() < frames.size()) fillTimes.resize(frames.size());
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Stamped after the pause, so pacing does not count as latency, and before sent is raised, so a
  // reader that sees the new count finds the entry written.
  fillTimes[next] = now.QuadPart;
  const std::vector<uint8_t>& frame = frames[next++];
  BYTE* bytes = nullptr;
  // The frame is checked against kBufferSize, not the sample's own size; this relies on
  // SizeBuffers refusing smaller buffers.
  if (FAILED(sample->GetPointer(&bytes)) || frame.size() > static_cast<size_t>(kBufferSize)) {
    return E_FAIL;
  }
  std::memcpy(bytes, frame.data(), frame.size());
  sample->SetActualDataLength(static_cast<long>(frame.size()));
  sample->SetSyncPoint(TRUE);
  ++sent;
  return S_OK;
}

HRESULT H264TestStream::ProposeSoleMediaType(MediaTypeRecord* type) {
  VIDEOINFOHEADER format = {};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 24;
  format.bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
  AM_MEDIA_TYPE described = {};
  described.majortype = MEDIATYPE_Video;
  described.subtype = MEDIASUBTYPE_H264;
  described.formattype = FORMAT_VideoInfo;
  described.lSampleSize = 1;
  described.cbFormat = sizeof format;
  described.pbFormat = reinterpret_cast<BYTE*>(&format);
  return Assign(type, &described);
}

HRESULT H264TestStream::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (request->cBuffers < 1) request->cBuffers = 1;
  if (request->cbBuffer < kBufferSize) request->cbBuffer = kBufferSize;
  ALLOCATOR_PROPERTIES granted = {};
  const HRESULT set = allocator->SetProperties(request, &granted);
  if (FAILED(set)) return set;
  // SetProperties can succeed yet grant less than requested, so the granted size decides: below
  // 524288 bytes the connection fails here.
  return granted.cbBuffer < kBufferSize ? E_FAIL : S_OK;
}
