#pragma once

#include <atomic>
#include <cstdint>

#include "framework/MediaTypeRecord.h"
#include "framework/SourceStreamBase.h"
#include "net/PacketReceiver.h"
#include "net/StreamProtocol.h"
#include "net/StreamPacketRing.h"
#include "net/StreamStatistics.h"
#include "record/RecordingSlot.h"
#include "record/FrameSnapshot.h"

class StreamSourceFilter;

// The output pin that plays one chosen stream. It offers exactly the media type the server
// announced, accepts any type, asks for one buffer of 1,327,104 bytes (from the library's own
// allocator where the downstream pin takes it), and on its worker thread
// turns every packet of its ring into one sample: the payload as data, a sync point and a
// discontinuity (neither for a temporally compressed type), without time stamps. The filter's
// StartStreams makes it and sets streamNumber and mediaType before the receive thread starts; the
// filter deletes it once loopFinished is set. Threads: the graph's threads call the pin side under
// the filter's state lock; the worker thread alone runs FillSample and ProcessBuffers and reads the
// ring; the receive thread writes the ring; the host's thread raises the ring's stop flag and polls
// loopFinished; any thread of the host may read the statistics and save a snapshot while the
// playback holds the pin.
class StreamOutputPin : public SourceStreamBase {
 public:
  static constexpr long kBufferSize = 1327104;

  StreamOutputPin(HRESULT* result, StreamSourceFilter* filter, const WCHAR* name);
  ~StreamOutputPin() override;

  // Set by StartStreams right after construction. E_OUTOFMEMORY when the format block cannot be
  // copied; the pin then has the other fields and no format block.
  HRESULT SetStream(int32_t number, const MediaTypeImage& image, const uint8_t* formatBlock);
  int32_t StreamNumber() const { return streamNumber; }
  // A held pin reads its packets and drops them: its stream changed its type, and its chain,
  // built for the old one, waits to be built again. The worker keeps leaving its ring waits, so
  // the graph can still be stopped. Raised by the filter before a receive thread feeds the pin
  // the new type, lowered by the playback once the new chain stands.
  void Hold(bool held) { holding.store(held, std::memory_order_release); }
  bool Held() const { return holding.load(std::memory_order_acquire); }
  StreamPacketRing& Ring() { return ring; }
  StreamStatistics& Statistics() { return statistics; }
  // Any thread of the host, while the playback holds the pin against its teardown: writes the
  // last frame handed downstream to `path` as a BMP file.
  FrameSnapshot::SaveResult SaveSnapshot(const wchar_t* path);
  bool LoopFinished() const;
  // The stream's recording, if one runs: the host's thread puts it in and takes it out, the
  // worker offers it every payload as read. The pin's end finishes a recording still there.
  RecordingSlot& Recording() { return recording; }
  // The picture's BITMAPINFOHEADER and what follows it (palette, codec data), and the frame
  // time, from the stream's VIDEOINFOHEADER; or an audio stream's WAVEFORMATEX and what follows
  // it; false for a stream of any other type.
  bool RecordingFormat(AviStreamFormat* format) const;
  // The stream's picture as its media type describes it, for what the host asks about the stream
  // and for the shape of its tile; the host's thread, as for SaveSnapshot.
  struct Picture {
    GUID subtype;
    int32_t width;            // 0 when the type carries no bitmap header
    int32_t height;           // positive also for a top-down picture
    int64_t avgTimePerFrame;  // 100 ns units; 0 when the type gives none
  };
  Picture DescribedPicture() const;

  // Whether the pin's samples go to a decoder of the platform's, whose deliveries then take
  // turns with those of every other such pin of the process. Set by the playback once the pin's
  // chain stands, before the graph runs.
  void TakeTurnsDecoding(bool taking) { takingTurns.store(taking, std::memory_order_relaxed); }

  HRESULT FillSample(IMediaSample* sample) override;
  // Takes the process's turn first when the pin takes turns.
  HRESULT DeliverSample(IMediaSample* sample) override;
  HRESULT ProcessBuffers() override;
  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT StoreMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT ProposeMediaType(int position, MediaTypeRecord* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // The library's own allocator, whose samples cost the worker no system call per frame.
  HRESULT CreatePreferredAllocator(IMemAllocator** created) override;
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;

 protected:
  // Ends the worker's wait for a packet, so that a silent stream's worker sleeps until a packet,
  // a command or the stop comes.
  void CommandRaised() override;

 private:
  enum class SampleWait { Obtained, Stopping, CommandPending };

  // The body of ProcessBuffers between the two writes of loopFinished.
  HRESULT RunBufferLoop();
  // Answers a command that arrived during the loop; true when the loop must end with *result.
  bool HandleCommand(int32_t command, HRESULT* result);
  // Retries ObtainSample every millisecond until it gives a sample, the ring is stopping or a
  // command is pending.
  SampleWait WaitForSample(IMediaSample** sample);
  // Reads one packet and forgets it; false when the ring is stopping.
  bool DropPacket();
  void ReportFrame(int32_t frameNumber, uint16_t number, bool newRun);

  MediaTypeRecord mediaType;  // guarded by the filter's state lock
  int32_t streamNumber = 0;   // final before the receive thread starts
  StreamPacketRing ring;
  // Written by the filter (raise, on the reconnect thread before the receive thread that feeds
  // the pin starts) and by the playback's driving thread (lower, while the graph is stopped);
  // read by the worker. Release/acquire: a lowered hold publishes the new media type written
  // before it.
  std::atomic<bool> holding{false};
  // Written by the worker thread when a buffer loop starts (0) and ends (1), with release so
  // that everything the loop did is visible to the host's thread, which polls it with acquire
  // in the filter's destructor before it deletes the pin.
  std::atomic<int32_t> loopFinished{1};
  StreamStatistics statistics;
  // Written by the playback's thread while the graph is stopped, read by the worker once it
  // runs: the graph's start orders the two, so relaxed is enough.
  std::atomic<bool> takingTurns{false};
  // The payload of the packet being played goes into the snapshot's fill buffer, and the last
  // one delivered is kept there for the host. A member, not a local, so that the worker's stack
  // stays small.
  FrameSnapshot snapshot;
  // Destroyed after the worker has been joined, so no frame is offered to it any more.
  RecordingSlot recording;
};
