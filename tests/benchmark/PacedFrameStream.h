#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/SourceStreamBase.h"

// A push source stream that stands for one of the library's live streams without the network:
// RGB24 (or RGB32) 320x240 frames that "arrive" on a schedule of `framesPerSecond` from the moment
// the worker starts playing, queued in a ring of kQueuedFrames frames as the library's pins queue
// them. The worker takes the oldest queued frame; when it finds the queue over-full, the frames
// that a full ring would have refused are counted as lost. Every delivery's time in the
// downstream pin's Receive is kept, so a renderer that cannot keep the pace shows where the
// time goes.
//
// Threads: the filter's worker thread alone runs FillSample and DeliverSample and writes the
// figures; the owner reads them once the graph has stopped.
class PacedFrameStream : public SourceStreamBase {
 public:
  static constexpr LONG kWidth = 320;
  static constexpr LONG kHeight = 240;
  // Bytes of a frame of `bitCount` bits a pixel (24 or 32).
  static constexpr LONG FrameBytes(int bitCount) { return kWidth * kHeight * (bitCount / 8); }
  // The library's ring holds 1 MiB: four RGB24 frames and their headers.
  static constexpr int kQueuedFrames = 4;

  // `buffers`: the least number of samples to ask the allocator for (the library asks for one);
  // `bitCount`: 24 (RGB24, as the library's test streams) or 32 (RGB32).
  PacedFrameStream(HRESULT* result, SourceFilterBase* filter, int framesPerSecond, int framesMeant,
                   int buffers, int bitCount);

  // Worker side, read by the owner after the graph's stop.
  int delivered = 0;
  int lost = 0;
  std::vector<double> receiveMs;  // one entry per delivery
  LARGE_INTEGER firstReturned{};  // performance counter when the first Receive returned; 0 before

  // Owner, before the graph runs: frames arrive from `start` on instead of from the start of play,
  // as a live server's frames arrive while the graph is still being built.
  void ArriveFrom(LARGE_INTEGER start) { arrivalsFrom = start; }

  HRESULT FillSample(IMediaSample* sample) override;
  HRESULT DeliverSample(IMediaSample* sample) override;
  HRESULT OnPlayStart() override;
  HRESULT ProposeSoleMediaType(MediaTypeRecord* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  // Frames that have arrived by now, counted from the start of play.
  int ArrivedFrames() const;

  const int framesPerSecond;
  const int buffers;
  const int bitCount;
  const LONG frameBytes;
  const int framesMeant;
  LARGE_INTEGER frequency{};
  LARGE_INTEGER arrivalsFrom{};  // owner, before the worker starts; 0: from the start of play
  LARGE_INTEGER playStart{};     // worker only
  int taken = 0;                 // frames taken from the queue or lost; worker only
  std::vector<uint8_t> picture;
};
