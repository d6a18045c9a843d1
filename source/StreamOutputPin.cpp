#include "source/StreamOutputPin.h"

#include "base/UserModeLock.h"

#include <cstddef>
#include <cstring>

#include "base/Diagnostics.h"
#include "base/ReentrantLock.h"
#include "framework/SampleAllocator.h"
#include "net/WireFormat.h"
#include "source/StreamSourceFilter.h"
#include "source/WireGuidConversion.h"

namespace {

// The longest the worker waits for a packet before it looks at its commands again. A command
// ends the wait (CommandRaised), so this only bounds the cost of a lost wake-up.
constexpr int32_t kPacketWaitMs = 1000;

}  // namespace

StreamOutputPin::StreamOutputPin(HRESULT* result, StreamSourceFilter* filter, const WCHAR* name)
    : SourceStreamBase(result, filter, name) {
  ring.ResetRing();
  if (!snapshot.IsReady() && result != nullptr) *result = E_OUTOFMEMORY;
}

// The ring is stopped first, so that a buffer loop still running ends at its next look at the
// ring. Such a loop answers the first Exit itself (E_UNEXPECTED) and then returns, and the
// second Exit reaches the command loop. Joining here rather than in the WorkerThread part keeps
// the worker's last virtual calls on a whole object.
StreamOutputPin::~StreamOutputPin() {
  PrintDiagnostic("delete stream\n");
  ReleaseTypeContents(&mediaType);
  ring.RaiseStop();
  if (SendCommand(WorkerCommand::Exit) == E_UNEXPECTED) SendCommand(WorkerCommand::Exit);
  JoinThread();
}

HRESULT StreamOutputPin::SetStream(int32_t number, const MediaTypeImage& image,
                                   const uint8_t* formatBlock) {
  ReentrantLock::Hold hold(filter->StateLock());
  streamNumber = number;
  AM_MEDIA_TYPE announced{};
  announced.majortype = ToGuid(image.majortype);
  announced.subtype = ToGuid(image.subtype);
  announced.bFixedSizeSamples = image.bFixedSizeSamples;
  announced.bTemporalCompression = image.bTemporalCompression;
  announced.lSampleSize = image.lSampleSize;
  announced.formattype = ToGuid(image.formattype);
  announced.pUnk = nullptr;
  announced.cbFormat = image.cbFormat;
  // An empty block stays null: a copied pointer into the reply buffer would dangle.
  announced.pbFormat = image.cbFormat == 0 ? nullptr : const_cast<BYTE*>(formatBlock);
  return Assign(&mediaType, &announced);
}

bool StreamOutputPin::LoopFinished() const {
  return loopFinished.load(std::memory_order_acquire) != 0;
}

namespace {

// Wine's MS Video 1 decoder draws the unchanged blocks of some streams black when several of its
// instances decode at once on different threads: the platform's decoders of a process decode
// one frame at a time.
UserModeLock platformDecoding;

}  // namespace

HRESULT StreamOutputPin::DeliverSample(IMediaSample* sample) {
  if (!takingTurns.load(std::memory_order_relaxed)) return SourceStreamBase::DeliverSample(sample);
  UserModeLock::Hold turn(&platformDecoding);
  return SourceStreamBase::DeliverSample(sample);
}

HRESULT StreamOutputPin::FillSample(IMediaSample* sample) {
  if (ring.IsStopping()) return S_FALSE;
  uint8_t header[kPacketHeaderSize];
  if (ring.ReadHeader(header, kPacketHeaderSize) == -1) return S_FALSE;
  // The first packet of a new connection, whose numbering starts again.
  const bool newRun = ring.TakeWriterChange();
  const PacketHeader fields = ReadPacketHeader(header);
  const int32_t frameNumber = static_cast<int32_t>(fields.frameNumber);
  const uint16_t number = fields.streamNumber;
  const uint32_t length = fields.payloadLength;
  // The receiver never queues a longer payload; reading one would overrun the buffer.
  if (length > static_cast<uint32_t>(kMaxPayloadLength)) return VFW_E_BUFFER_OVERFLOW;
  const int32_t payloadLength = static_cast<int32_t>(length);
  uint8_t* const payload = snapshot.FillBuffer();
  if (ring.ReadPayload(payload, payloadLength) == -1) return S_FALSE;
  if (ring.IsStopping()) return S_FALSE;
  recording.Offer(fields.frameNumber, payload, length);

  if (sample->GetSize() < payloadLength) return VFW_E_BUFFER_OVERFLOW;
  BYTE* data = nullptr;
  const HRESULT pointed = sample->GetPointer(&data);
  if (FAILED(pointed)) return pointed;
  std::memcpy(data, payload, length);
  sample->SetActualDataLength(payloadLength);
  // The packets do not say which frames of a temporally compressed stream are key frames, nor
  // is a break in the stream one for such a decoder: it draws each frame over the one before.
  // One that took every frame for a key frame or a new start would draw it alone, and codecs
  // that leave unchanged blocks out (MS Video 1, Cinepak) would show them black.
  const BOOL whole = mediaType.bTemporalCompression ? FALSE : TRUE;
  sample->SetDiscontinuity(whole);
  sample->SetSyncPoint(whole);
  ReportFrame(frameNumber, number, newRun);
  snapshot.Publish(payloadLength);
  return S_OK;
}

void StreamOutputPin::ReportFrame(int32_t frameNumber, uint16_t number, bool newRun) {
  PrintStreamingDiagnostic("framenum=%d,get video %d\n", static_cast<int>(frameNumber),
                           static_cast<int>(number));
  if (statistics.CountDelivery(frameNumber, newRun)) PrintStreamingDiagnostic("drop frame\n");
}

HRESULT StreamOutputPin::ProcessBuffers() {
  OnPlayStart();
  loopFinished.store(0, std::memory_order_release);
  const HRESULT result = RunBufferLoop();
  loopFinished.store(1, std::memory_order_release);
  return result;
}

HRESULT StreamOutputPin::RunBufferLoop() {
  for (;;) {
    int32_t command = 0;
    HRESULT result = S_OK;
    if (PollCommand(&command)) {
      if (HandleCommand(command, &result)) return result;
      continue;
    }

    // A stream that brings nothing must not keep the worker from its commands (a graph stop).
    if (!ring.AwaitHeader(kPacketHeaderSize, kPacketWaitMs)) continue;
    // A stop that ends the wait for packets ends the stream, as it would inside FillSample.
    if (ring.IsStopping()) {
      SendEndOfStream();
      return S_FALSE;
    }
    if (Held()) {
      if (!DropPacket()) return S_FALSE;
      continue;
    }
    IMediaSample* sample = nullptr;
    const SampleWait waited = WaitForSample(&sample);
    if (waited == SampleWait::Stopping) return S_FALSE;
    if (waited == SampleWait::CommandPending) continue;

    if (!PassOnSample(sample, FillSample(sample), &result)) return result;
  }
}

bool StreamOutputPin::DropPacket() {
  uint8_t header[kPacketHeaderSize];
  if (ring.ReadHeader(header, kPacketHeaderSize) == -1) return false;
  const uint32_t length = ReadPacketHeader(header).payloadLength;
  if (length > static_cast<uint32_t>(kMaxPayloadLength)) return false;
  return ring.ReadPayload(snapshot.FillBuffer(), static_cast<int32_t>(length)) != -1;
}

void StreamOutputPin::CommandRaised() { ring.WakeReader(); }

// Stop is left pending: the worker's command loop answers it once this loop has returned.
bool StreamOutputPin::HandleCommand(int32_t command, HRESULT* result) {
  *result = S_FALSE;
  if (command == WorkerCommand::Stop) return true;
  const bool keepsPlaying = command == WorkerCommand::Pause || command == WorkerCommand::Run;
  ReplyCommand(keepsPlaying ? S_OK : E_UNEXPECTED);
  return ring.IsStopping();
}

StreamOutputPin::SampleWait StreamOutputPin::WaitForSample(IMediaSample** sample) {
  for (;;) {
    if (ring.IsStopping()) return SampleWait::Stopping;
    if (SUCCEEDED(ObtainSample(sample, nullptr, nullptr, 0))) return SampleWait::Obtained;
    Sleep(1);
    if (PollCommand(nullptr)) return SampleWait::CommandPending;
  }
}

// mediaType is written once, by SetStream on the host's thread, before the pin plays and before
// the playback lets other threads reach the pin.
FrameSnapshot::SaveResult StreamOutputPin::SaveSnapshot(const wchar_t* path) {
  return snapshot.SaveBitmap(mediaType, path);
}

// VIDEOINFOHEADER, VIDEOINFOHEADER2 and MPEG2VIDEOINFO (which opens with a VIDEOINFOHEADER2)
// give the time per frame at the same place and the bitmap header at their own.
StreamOutputPin::Picture StreamOutputPin::DescribedPicture() const {
  const AM_MEDIA_TYPE& type = mediaType;
  Picture picture = {type.subtype, 0, 0, 0};
  int bitmap = -1;
  if (type.formattype == FORMAT_VideoInfo) bitmap = VideoInfoLayout::kBitmapHeader;
  if (type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) {
    bitmap = VideoInfoLayout::kBitmapHeader2;
  }
  if (bitmap < 0 || type.pbFormat == nullptr ||
      type.cbFormat < static_cast<ULONG>(bitmap + BitmapHeaderLayout::kBytes)) {
    return picture;
  }
  const uint8_t* format = type.pbFormat;
  const auto time = static_cast<int64_t>(ReadLe64(format + VideoInfoLayout::kAvgTimePerFrame));
  const auto width = static_cast<int32_t>(ReadLe32(format + bitmap + BitmapHeaderLayout::kWidth));
  const auto height = static_cast<int32_t>(ReadLe32(format + bitmap + BitmapHeaderLayout::kHeight));
  picture.avgTimePerFrame = time > 0 ? time : 0;
  // A size the server got wrong describes no picture.
  if (width <= 0 || height == 0 || height == INT32_MIN) return picture;
  picture.width = width;
  picture.height = height < 0 ? -height : height;
  return picture;
}

// mediaType is final once the pin plays.
bool StreamOutputPin::RecordingFormat(AviStreamFormat* format) const {
  const AM_MEDIA_TYPE& type = mediaType;
  if (type.majortype == MEDIATYPE_Audio && type.formattype == FORMAT_WaveFormatEx &&
      type.pbFormat != nullptr && type.cbFormat >= sizeof(WAVEFORMATEX)) {
    format->waveFormat.assign(type.pbFormat, type.pbFormat + type.cbFormat);
    return true;
  }
  if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo ||
      type.pbFormat == nullptr || type.cbFormat < sizeof(VIDEOINFOHEADER)) {
    return false;
  }
  const auto* video = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  format->avgTimePerFrame = video->AvgTimePerFrame;
  format->bitmapInfo.assign(type.pbFormat + offsetof(VIDEOINFOHEADER, bmiHeader),
                            type.pbFormat + type.cbFormat);
  return true;
}

HRESULT StreamOutputPin::AcceptsMediaType(const AM_MEDIA_TYPE*) {
  ReentrantLock::Hold hold(filter->StateLock());
  return S_OK;
}

// The agreed type is not kept: connectionType stays at its defaults.
HRESULT StreamOutputPin::StoreMediaType(const AM_MEDIA_TYPE*) {
  ReentrantLock::Hold hold(filter->StateLock());
  return S_OK;
}

HRESULT StreamOutputPin::ProposeMediaType(int position, MediaTypeRecord* type) {
  ReentrantLock::Hold hold(filter->StateLock());
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return Assign(type, &mediaType);
}

HRESULT StreamOutputPin::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (allocator == nullptr || request == nullptr) return E_POINTER;
  ReentrantLock::Hold hold(filter->StateLock());
  request->cBuffers = 1;
  request->cbBuffer = kBufferSize;
  ALLOCATOR_PROPERTIES granted{};
  const HRESULT set = allocator->SetProperties(request, &granted);
  if (FAILED(set)) return set;
  return granted.cbBuffer < kBufferSize ? E_FAIL : S_OK;
}

HRESULT StreamOutputPin::CreatePreferredAllocator(IMemAllocator** created) {
  return SampleAllocator::Create(created);
}

HRESULT STDMETHODCALLTYPE StreamOutputPin::Notify(IBaseFilter*, Quality) { return S_OK; }
