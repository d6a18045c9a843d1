/*
 * Gathers what a host reads of a playing stream from the objects that hold it: the pin with its
 * statistics, ring and recording slot, the decoder, the reconnector and the frame tap. Decoder and
 * tap are looked up from the pin at each call, so the answers follow a chain that was rebuilt, and
 * either may be absent. Tap results are turned into TELVORO_ codes by SnapshotCode and
 * ReadoutCode. ReadStreamPictureSize and CopyStreamPicture are separate looks at the latest
 * picture, so its size may change between them.
 */
#include "api/StreamReadout.h"

#include <cstring>

#include "api/PlaybackTiles.h"
#include "framework/ComRef.h"
#include "graph/StreamLookups.h"
#include "source/StreamOutputPin.h"
#include "source/StreamReconnector.h"
#include "source/StreamSourceFilter.h"
#include "tap/FrameTapFilter.h"

namespace {

// WriteFailed, and a value the switch does not name, leave it for the system error at the end.
int SnapshotCode(FrameSnapshot::SaveResult saved) {
  switch (saved) {
    case FrameSnapshot::SaveResult::Saved:
      return TELVORO_OK;
    case FrameSnapshot::SaveResult::NoFrame:
      return TELVORO_ERROR_NO_FRAME;
    case FrameSnapshot::SaveResult::FormatNotSupported:
      return TELVORO_ERROR_SNAPSHOT_REFUSED;
    case FrameSnapshot::SaveResult::OutOfMemory:
      return TELVORO_ERROR_OUT_OF_MEMORY;
    case FrameSnapshot::SaveResult::WriteFailed:
      break;
  }
  return TELVORO_ERROR_SYSTEM;
}

// TooSmall shares the final return, so a value added to Readout without a case here would be told
// as a buffer that is too small.
int ReadoutCode(FrameTapFilter::Readout readout) {
  switch (readout) {
    case FrameTapFilter::Readout::Ready:
      return TELVORO_OK;
    case FrameTapFilter::Readout::NoPicture:
      return TELVORO_ERROR_NO_FRAME;
    case FrameTapFilter::Readout::NotConvertible:
      return TELVORO_ERROR_SNAPSHOT_REFUSED;
    case FrameTapFilter::Readout::TooSmall:
      break;
  }
  return TELVORO_ERROR_BUFFER_TOO_SMALL;
}

// A held pin waits for its chain to be built for the type its stream came back with; an empty
// tile is a stream the server no longer offers.
int StreamStatus(const StreamOutputPin& pin, bool tileEmpty) {
  // Held is asked first: a held pin whose tile is also marked empty is told as changed, not as
  // gone.
  if (pin.Held()) return TELVORO_STREAM_CHANGED;
  return tileEmpty ? TELVORO_STREAM_GONE : TELVORO_STREAM_PLAYING;
}

void FillStreamState(StreamOutputPin& pin, bool tileEmpty, TelvoroStreamState* state) {
  constexpr double kTimeUnitsPerSecond = 10000000.0;
  const StreamOutputPin::Picture picture = pin.DescribedPicture();
  state->streamNumber = pin.StreamNumber();
  state->status = StreamStatus(pin, tileEmpty);
  state->subtype = picture.subtype;
  state->width = picture.width;
  state->height = picture.height;
  // AvgTimePerFrame counts units of 100 ns, so 400000 gives 10000000 / 400000 = 25 frames per
  // second. A time of 0 or below gives 0 and is never divided by.
  state->framesPerSecond =
      picture.avgTimePerFrame > 0 ? kTimeUnitsPerSecond / picture.avgTimePerFrame : 0.0;
  state->decodedByLibrary = FindStreamDecoder(pin.Pin()) != nullptr ? 1 : 0;
}

}  // namespace

// The pins carry distinct chosen numbers, so they and the left-out ones are at most the eight
// chosen.
void FillPlaybackStreams(const StreamSourceFilter& filter, const PlaybackTiles& tiles,
                         TelvoroPlaybackState* state) {
  // One count runs through both loops: with three selected streams and two left out, entries 0 to
  // 2 are the tiles', 3 and 4 the left-out ones, and streamCount is 5.
  int32_t count = 0;
  for (int32_t index = 0; index < filter.SelectedCount(); ++index) {
    FillStreamState(*filter.SelectedPin(index), tiles.Empty(index), &state->streams[count++]);
  }
  int32_t leftOut[kMaxStreams];
  const int32_t leftOutCount = filter.LeftOutStreams(leftOut);
  for (int32_t index = 0; index < leftOutCount; ++index) {
    // Only the number and the status are written here, so the caller must hand in zeroed records
    // for the other fields to read as 0.
    state->streams[count].streamNumber = leftOut[index];
    state->streams[count++].status = TELVORO_STREAM_GONE;
  }
  state->streamCount = count;
}

int FillStreamStats(const StreamSourceFilter& filter, StreamOutputPin& pin,
                    const StreamReconnector* reconnector, TelvoroStreamStats* stats) {
  const StreamStatistics::Figures figures = pin.Statistics().Read();
  // Filled in a zeroed record of our own: figures without a source (no decoder, reconnector or
  // tap) stay 0, and the host's record is touched only by the copy at the end.
  TelvoroStreamStats filled = {};
  // The copy at the end covers cbSize too, so without this line the host's value would be
  // overwritten with 0.
  filled.cbSize = stats->cbSize;
  filled.streamNumber = pin.StreamNumber();
  filled.packetsReceived = figures.packetsReceived;
  filled.packetsDropped = figures.packetsDropped;
  filled.payloadBytes = figures.payloadBytes;
  filled.framesDelivered = figures.framesDelivered;
  filled.frameGaps = figures.frameGaps;
  filled.lastFrameNumber = figures.lastFrameNumber;
  filled.packetsQueued = pin.Ring().QueuedPackets();
  filled.framesPerSecond = figures.framesPerSecond;
  filled.millisecondsSinceLastPacket = figures.millisecondsSinceLastPacket;
  filled.connectionOpen = filter.ConnectionOpen() ? 1 : 0;
  const StreamRecorder::Counters& recording = *pin.Recording().Counters();
  filled.framesRecorded = recording.framesRecorded.load(std::memory_order_relaxed);
  filled.recordingDrops = recording.framesDropped.load(std::memory_order_relaxed);
  if (const DecoderReadout* decoder = FindStreamDecoder(pin.Pin())) {
    const DecoderReadout::Figures decoding = decoder->Read();
    filled.framesDecoded = decoding.framesDecoded;
    filled.decodeErrors = decoding.decodeErrors;
    filled.decoderDelayFrames = decoding.decoderDelay;
  }
  if (reconnector != nullptr) {
    const StreamReconnector::Figures comeback = reconnector->Read();
    filled.reconnects = comeback.reconnects;
    // Before the first reconnect there is no time to count from, hence the 0. After it, both times
    // must be on the clock of NowMs: 90500 now and 88000 then give 2500.
    filled.millisecondsSinceReconnect =
        comeback.reconnects == 0
            ? 0
            : static_cast<unsigned int>(StreamStatistics::NowMs() - comeback.lastReconnectMs);
    filled.millisecondsWithoutConnection = static_cast<unsigned long long>(comeback.disconnectedMs);
  }
  ComRef<IBaseFilter> held;
  if (const FrameTapFilter* tap = FindStreamTap(pin.Pin(), &held)) {
    const FrameTapFilter::CallbackFigures callbacks = tap->Callbacks();
    filled.framesToCallback = callbacks.handed;
    filled.callbackDrops = callbacks.dropped;
  }
  // A host built against a later, larger record keeps what lies past ours.
  const size_t copied = stats->cbSize < sizeof(filled) ? stats->cbSize : sizeof(filled);
  // With a cbSize of 112 the copy ends after decoderDelayFrames and its padding, and the reconnect
  // and callback figures are not written.
  std::memcpy(stats, &filled, copied);
  return TELVORO_OK;
}

// The picture the stream's tap kept; a stream without one (its tap could not be put in) has
// its last payload when that is a picture.
int SaveStreamPicture(StreamOutputPin& pin, const wchar_t* path) {
  ComRef<IBaseFilter> held;
  // Once a tap is found its answer is final: a tap that has no frame yet does not fall back to the
  // pin's payload.
  if (FrameTapFilter* tap = FindStreamTap(pin.Pin(), &held)) {
    return SnapshotCode(tap->SaveLatest(path));
  }
  return SnapshotCode(pin.SaveSnapshot(path));
}

int ReadStreamPictureSize(StreamOutputPin& pin, int* width, int* height, int* bytes) {
  ComRef<IBaseFilter> held;
  FrameTapFilter* tap = FindStreamTap(pin.Pin(), &held);
  if (tap == nullptr) return TELVORO_ERROR_SNAPSHOT_REFUSED;
  FrameTapFilter::PictureSize size;
  const FrameTapFilter::Readout found = tap->LatestSize(&size);
  // Returns before the three outputs are written, so they change only on success.
  if (found != FrameTapFilter::Readout::Ready) return ReadoutCode(found);
  *width = size.width;
  *height = size.height;
  *bytes = static_cast<int>(size.bgraBytes);
  return TELVORO_OK;
}

int CopyStreamPicture(StreamOutputPin& pin, void* buffer, int bytes, int* width, int* height) {
  ComRef<IBaseFilter> held;
  FrameTapFilter* tap = FindStreamTap(pin.Pin(), &held);
  if (tap == nullptr) return TELVORO_ERROR_SNAPSHOT_REFUSED;
  FrameTapFilter::PictureSize size;
  // `bytes` must not be negative: the cast would make a huge size of it, and the tap would take
  // the buffer to be large enough.
  const FrameTapFilter::Readout copied =
      tap->CopyLatest(static_cast<uint8_t*>(buffer), static_cast<size_t>(bytes), &size);
  // A buffer that is too small still gets the size told, so the host can allocate and call again:
  // a 640 x 480 picture needs 640 * 480 * 4 = 1228800 bytes.
  if (copied == FrameTapFilter::Readout::Ready || copied == FrameTapFilter::Readout::TooSmall) {
    if (width != nullptr) *width = size.width;
    if (height != nullptr) *height = size.height;
  }
  return ReadoutCode(copied);
}
