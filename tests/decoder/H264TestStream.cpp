/*
 * Feeds a prepared list of H.264 frames into a graph: media type and buffer size are settled as
 * the pins connect, then each FillSample call takes the next frame.
 */
#include "tests/decoder/H264TestStream.h"

#include <wmcodecdsp.h>

#include "tests/test_support/FrameBuffers.h"

H264TestStream::H264TestStream(HRESULT* result, SourceFilterBase* filter, int32_t width,
                               int32_t height)
    : SourceStreamBase(result, filter, L"h264"), width(width), height(height) {}

// S_FALSE ends the stream. The pause comes before the clock is read, so pacing adds nothing to a
// measured latency. A failed copy still uses up its frame, leaving `sent` short of the list's
// size.
HRESULT H264TestStream::FillSample(IMediaSample* sample) {
  if (next >= frames.size()) return S_FALSE;
  if (pauseMs != 0) Sleep(pauseMs);
  if (fillTimes.size() < frames.size()) fillTimes.resize(frames.size());
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  fillTimes[next] = now.QuadPart;
  const HRESULT copied = CopyFrameToSample(frames[next++], sample, true);
  if (SUCCEEDED(copied)) ++sent;
  return copied;
}

// No parameter sets follow the header, so the decoder must find them in the frames.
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

// A whole frame goes into one sample, so the largest must fit in 524288 bytes.
HRESULT H264TestStream::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return SizeFrameBuffers(allocator, request, 1, kBufferSize);
}
