/*
 * Simulates a live source by computing from the performance counter how many frames should have
 * arrived, rather than by running a producer. FillSample waits for, skips or takes frames against
 * that count, and DeliverSample times the handover downstream. OnPlayStart has to set the
 * schedule's origin before the first FillSample.
 */
#include "tests/benchmark/PacedFrameStream.h"

#include <cstring>

#include "tests/test_support/FrameBuffers.h"

// The picture is sized from frameBytes, which must therefore stay declared before it.
PacedFrameStream::PacedFrameStream(HRESULT* result, SourceFilterBase* filter, int framesPerSecond,
                                   int framesMeant, int buffers, int bitCount)
    : SourceStreamBase(result, filter, L"video"),
      framesPerSecond(framesPerSecond),
      buffers(buffers),
      bitCount(bitCount),
      frameBytes(FrameBytes(bitCount)),
      framesMeant(framesMeant),
      picture(frameBytes) {
  QueryPerformanceFrequency(&frequency);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
}

HRESULT PacedFrameStream::OnPlayStart() {
  playStart = arrivalsFrom;
  if (playStart.QuadPart == 0) QueryPerformanceCounter(&playStart);
  return S_OK;
}

int PacedFrameStream::ArrivedFrames() const {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Multiplying before dividing keeps the fraction of a second, and the first frame arrives at
  // time zero. At 25 fps, 0.1 s gives 2.5, cut to 2, plus 1: three frames.
  const LONGLONG ticks = (now.QuadPart - playStart.QuadPart) * framesPerSecond;
  const int arrived = static_cast<int>(ticks / frequency.QuadPart) + 1;
  return arrived < framesMeant ? arrived : framesMeant;
}

HRESULT PacedFrameStream::FillSample(IMediaSample* sample) {
  if (taken >= framesMeant) return S_FALSE;
  // Waits for the next frame to arrive, as a pin waits in its ring.
  while (ArrivedFrames() <= taken) Sleep(1);
  const int queued = ArrivedFrames() - taken;
  // With 10 arrived and 3 taken, 7 are queued: 3 count as lost, taken rises to 6, and the sample
  // then stands for the seventh frame.
  if (queued > kQueuedFrames) {
    lost += queued - kQueuedFrames;
    taken += queued - kQueuedFrames;
  }
  ++taken;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < frameBytes) return E_UNEXPECTED;
  std::memcpy(data, picture.data(), picture.size());
  sample->SetActualDataLength(frameBytes);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(TRUE);
  return S_OK;
}

HRESULT PacedFrameStream::DeliverSample(IMediaSample* sample) {
  LARGE_INTEGER before, after;
  QueryPerformanceCounter(&before);
  const HRESULT result = SourceStreamBase::DeliverSample(sample);
  QueryPerformanceCounter(&after);
  // Set whatever the result was; a refused sample is timed too, but only S_OK counts as delivered.
  if (firstReturned.QuadPart == 0) firstReturned = after;
  receiveMs.push_back(1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) /
                      static_cast<double>(frequency.QuadPart));
  if (result == S_OK) ++delivered;
  return result;
}

HRESULT PacedFrameStream::ProposeSoleMediaType(MediaTypeRecord* type) {
  VIDEOINFOHEADER format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = kWidth;
  // A positive height means bottom-up rows.
  format.bmiHeader.biHeight = kHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
  format.bmiHeader.biCompression = BI_RGB;
  format.bmiHeader.biSizeImage = frameBytes;
  AM_MEDIA_TYPE described = {};
  described.majortype = MEDIATYPE_Video;
  described.subtype = bitCount == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
  described.bFixedSizeSamples = TRUE;
  described.lSampleSize = frameBytes;
  described.formattype = FORMAT_VideoInfo;
  described.cbFormat = sizeof format;
  described.pbFormat = reinterpret_cast<BYTE*>(&format);
  return Assign(type, &described);
}

HRESULT PacedFrameStream::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return SizeFrameBuffers(allocator, request, buffers, frameBytes);
}
