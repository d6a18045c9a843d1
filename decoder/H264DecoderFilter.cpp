/*
 * Turns samples of H.264 into NV12 pictures by way of the system's transform. On connection
 * ConfigureInput sets up the transform and keeps the parsed block in format, which DescribeOutput
 * and the streaming code read afterwards. Each sample then passes through Decode: AnnexBBytes
 * yields start-code units, Admit judges their summary, Resize replaces the decoder if the picture
 * size changed, and Feed hands the bytes over, with pictures coming back through Deliver.
 * RestartDecoding resets the streaming state on activation and after a flush. Deliver can't return
 * a value to Feed, so the two share deliveryResult, which must be S_OK before each batch of
 * pictures.
 */
#include "decoder/H264DecoderFilter.h"

#include <dvdmedia.h>

#include <cstddef>

#include "base/Diagnostics.h"
#include "base/ReentrantLock.h"
#include "decoder/AnnexBScanner.h"
#include "decoder/FilterPins.h"
#include "decoder/PictureTypes.h"
#include "decoder/SequenceParameterSet.h"

// {A3B1E6C4-2F57-4C1D-9E0A-6D8B4F2C7E19}
const CLSID H264DecoderFilter::kClassId = {
    0xa3b1e6c4, 0x2f57, 0x4c1d, {0x9e, 0x0a, 0x6d, 0x8b, 0x4f, 0x2c, 0x7e, 0x19}};

namespace {

// VideoFormatBlock works with its own sizes and offsets; these checks stop the build if they ever
// differ from the platform's structures.
static_assert(sizeof(VIDEOINFOHEADER) == VideoFormatBlock::kVideoInfoSize, "VIDEOINFOHEADER");
static_assert(sizeof(VIDEOINFOHEADER2) == VideoFormatBlock::kVideoInfo2Size, "VIDEOINFOHEADER2");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == VideoFormatBlock::kBitmapHeaderInVideoInfo,
              "VIDEOINFOHEADER bitmap");
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == VideoFormatBlock::kBitmapHeaderInVideoInfo2,
              "VIDEOINFOHEADER2 bitmap");
static_assert(offsetof(MPEG2VIDEOINFO, cbSequenceHeader) ==
                  VideoFormatBlock::kSequenceHeaderLengthInMpeg2,
              "MPEG2VIDEOINFO length");
static_assert(offsetof(MPEG2VIDEOINFO, dwFlags) == VideoFormatBlock::kFlagsInMpeg2,
              "MPEG2VIDEOINFO flags");
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) ==
                  VideoFormatBlock::kSequenceHeaderInMpeg2,
              "MPEG2VIDEOINFO sequence header");
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == VideoFormatBlock::kBitmapWidthOffset &&
                  offsetof(BITMAPINFOHEADER, biHeight) == VideoFormatBlock::kBitmapHeightOffset,
              "BITMAPINFOHEADER size");

// A subtype GUID made of a FOURCC, as DirectShow makes them.
constexpr GUID FourccSubtype(char a, char b, char c, char d) {
  // The first character lands in the lowest byte: 'H', '2', '6', '4' gives 0x34363248.
  return {static_cast<unsigned long>(a) | static_cast<unsigned long>(b) << 8 |
              static_cast<unsigned long>(c) << 16 | static_cast<unsigned long>(d) << 24,
          0x0000,
          0x0010,
          {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

struct H264Subtype {
  GUID subtype;
  // True when each NAL unit carries its length in front and not a start code.
  bool lengthPrefixed;
};

// GUIDs compare exactly, so each spelling needs its own entry; a mixed-case one such as "Avc1" is
// not found.
const H264Subtype kSubtypes[] = {
    {FourccSubtype('H', '2', '6', '4'), false}, {FourccSubtype('h', '2', '6', '4'), false},
    {FourccSubtype('X', '2', '6', '4'), false}, {FourccSubtype('x', '2', '6', '4'), false},
    {FourccSubtype('A', 'V', 'C', '1'), true},  {FourccSubtype('a', 'v', 'c', '1'), true},
};

const H264Subtype* FindSubtype(const GUID& subtype) {
  for (const H264Subtype& known : kSubtypes) {
    if (IsEqualGUID(known.subtype, subtype)) return &known;
  }
  return nullptr;
}

bool FormatKindOf(const GUID& formatType, VideoFormatBlock::Kind* kind) {
  if (IsEqualGUID(formatType, FORMAT_VideoInfo)) {
    *kind = VideoFormatBlock::Kind::VideoInfo;
  } else if (IsEqualGUID(formatType, FORMAT_VideoInfo2)) {
    *kind = VideoFormatBlock::Kind::VideoInfo2;
  } else if (IsEqualGUID(formatType, FORMAT_MPEG2Video)) {
    *kind = VideoFormatBlock::Kind::Mpeg2Video;
  } else {
    // *kind stays unset here, so a caller must check the result before reading it.
    return false;
  }
  return true;
}

}  // namespace

H264DecoderFilter* H264DecoderFilter::Create(HRESULT* why) {
  return MakeDecoderFilter<H264DecoderFilter>(why);
}

HRESULT H264DecoderFilter::ReadInputType(const AM_MEDIA_TYPE* type, VideoFormatBlock* parsed) {
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Video)) return S_FALSE;
  const H264Subtype* subtype = FindSubtype(type->subtype);
  VideoFormatBlock::Kind kind;
  if (subtype == nullptr || !FormatKindOf(type->formattype, &kind)) return S_FALSE;
  VideoFormatBlock block;
  if (VideoFormatBlock::Parse(kind, type->pbFormat, type->cbFormat, subtype->lengthPrefixed,
                              &block) != VideoFormatBlock::Result::Parsed) {
    return S_FALSE;
  }
  // Written only once everything has parsed, so a refused type leaves the caller's block as it
  // was.
  if (parsed != nullptr) *parsed = std::move(block);
  return S_OK;
}

H264DecoderFilter::H264DecoderFilter()
    : FilterBase(nullptr, &stateLock, kClassId), input(this, this), output(this, this) {}

H264DecoderFilter::~H264DecoderFilter() = default;

PinBase* H264DecoderFilter::PinAt(int index) { return FilterPins::At(index, &input, &output); }

HRESULT STDMETHODCALLTYPE H264DecoderFilter::FindPin(LPCWSTR id, IPin** pin) {
  return FindPinById(id, pin);
}

H264DecoderFilter::Figures H264DecoderFilter::Read() const {
  // The four loads are separate, so while streaming goes on the figures may stem from slightly
  // different moments.
  return {framesDecoded.load(std::memory_order_relaxed),
          decodeErrors.load(std::memory_order_relaxed),
          decoderDelay.load(std::memory_order_relaxed),
          framesDiscarded.load(std::memory_order_relaxed)};
}

HRESULT H264DecoderFilter::ConfigureInput(const AM_MEDIA_TYPE* type) {
  VideoFormatBlock parsed;
  if (ReadInputType(type, &parsed) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  const HRESULT configured = transform.Configure(parsed.width, parsed.height);
  if (FAILED(configured)) {
    PrintDiagnostic("h264 decoder refused %dx%d HRESULT 0x%8.8X\n", parsed.width, parsed.height,
                    static_cast<unsigned>(configured));
    return configured;
  }
  // Replaced only after the transform took the size; a refused type leaves the former format in
  // place.
  format = std::move(parsed);
  return S_OK;
}

HRESULT H264DecoderFilter::DescribeOutput(MediaTypeRecord* type) {
  // format keeps its values when the input is disconnected, so the connection is asked and not the
  // format.
  if (!input.IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return PictureTypes::DescribeNv12(format.width, format.height, type);
}

HRESULT H264DecoderFilter::RestartDecoding() {
  ReentrantLock::Hold hold(&streamLock);
  // The flush below drops the pictures that later frames refer to, so decoding can resume only at
  // a key frame.
  waitingForKeyFrame = true;
  inFaultRun = false;
  // Parameter sets in the format block count as known, so the first key frame need not carry its
  // own; Feed puts them in front of it.
  sequenceHeaderKnown = !format.sequenceHeader.empty();
  sendFormatHeader = sequenceHeaderKnown;
  pictureWidth = format.width;
  pictureHeight = format.height;
  sizeChanged = false;
  const HRESULT flushed = transform.Flush();
  // Discarded() is a running total, hence a store and not an addition.
  framesDiscarded.store(static_cast<uint64_t>(transform.Discarded()), std::memory_order_relaxed);
  return flushed;
}

bool H264DecoderFilter::AnnexBBytes(IMediaSample* sample, const uint8_t** data, size_t* length) {
  BYTE* bytes = nullptr;
  const long actual = sample->GetActualDataLength();
  // A sample without bytes is passed on as an empty frame and not as a cut one; with no NAL units
  // in it, Admit drops and counts it.
  if (FAILED(sample->GetPointer(&bytes)) || bytes == nullptr || actual <= 0) {
    *data = nullptr;
    *length = 0;
    return true;
  }
  *data = bytes;
  *length = static_cast<size_t>(actual);
  // Zero means the stream already has start codes, and the sample's own bytes are used without a
  // copy.
  if (format.nalLengthSize == 0) return true;
  rewritten.clear();
  // With four-byte lengths, 00 00 00 05 and five bytes become 00 00 00 01 and the same five bytes.
  // The result points into rewritten and holds only until that vector changes.
  const bool whole =
      AnnexBScanner::AppendLengthPrefixed(bytes, *length, format.nalLengthSize, &rewritten);
  *data = rewritten.data();
  *length = rewritten.size();
  return whole;
}

void H264DecoderFilter::CountFault(const char* what, size_t length) {
  decodeErrors.fetch_add(1, std::memory_order_relaxed);
  if (!inFaultRun) {
    PrintDiagnostic("h264 stream %d: %s (%u bytes), waiting for a key frame\n",
                    static_cast<int>(streamLabel), what, static_cast<unsigned>(length));
  }
  inFaultRun = true;
  // Frames after a lost one may be predicted from it, so they are dropped too until a key frame.
  waitingForKeyFrame = true;
}

void H264DecoderFilter::NoteSequenceHeader(const NalUnit& unit) {
  // Set even if the parse below fails: that parse serves only to learn the size, and the decoder
  // reads the header itself.
  sequenceHeaderKnown = true;
  SequenceParameterSet set;
  if (!SequenceParameterSet::Parse(unit.data, unit.length, &set)) return;
  if (set.width == pictureWidth && set.height == pictureHeight) return;
  PrintDiagnostic("h264 stream %d: picture size %dx%d, was %dx%d\n", static_cast<int>(streamLabel),
                  set.width, set.height, pictureWidth, pictureHeight);
  pictureWidth = set.width;
  pictureHeight = set.height;
  // Only noted here, since the frame may still be dropped; the flag then waits for the next
  // admitted frame.
  sizeChanged = true;
}

bool H264DecoderFilter::Admit(const AccessUnitSummary& summary, size_t length) {
  if (summary.units == 0) {
    CountFault("a frame without NAL units, not H.264", length);
    return false;
  }
  if (summary.forbiddenBit) {
    CountFault("a damaged NAL unit", length);
    return false;
  }
  if (summary.leadingBytes != 0) {
    // The frame after the garbage may still be whole: it is counted and decoded.
    decodeErrors.fetch_add(1, std::memory_order_relaxed);
    PrintStreamingDiagnostic("h264 stream %d: %u bytes of garbage before a frame\n",
                             static_cast<int>(streamLabel),
                             static_cast<unsigned>(summary.leadingBytes));
  }
  // Must come before the key frame test, which needs sequenceHeaderKnown; a header that arrives
  // ahead of its key frame is remembered this way.
  if (summary.sequenceHeader) NoteSequenceHeader(summary.firstSequenceHeader);
  if (!waitingForKeyFrame) return true;
  if (!summary.keyFrame || !sequenceHeaderKnown) {
    // Each frame dropped while waiting counts as an error, though only the first of a run prints a
    // line.
    CountFault(summary.keyFrame ? "a key frame without a sequence header" : "no key frame yet",
               length);
    return false;
  }
  // At a clean start no fault was told, so there is no recovery to tell either.
  if (inFaultRun) {
    PrintDiagnostic("h264 stream %d: key frame, decoding again\n", static_cast<int>(streamLabel));
  }
  waitingForKeyFrame = false;
  inFaultRun = false;
  return true;
}

HRESULT H264DecoderFilter::Decode(IMediaSample* sample) {
  ReentrantLock::Hold hold(&streamLock);
  if (failed) return S_FALSE;
  // The frame's copies (a length-prefixed frame rewritten, the format header in front) grow
  // vectors; memory that runs out there ends the stream as the decoder's own would.
  try {
    return DecodeSample(sample);
  } catch (const std::bad_alloc&) {
    // S_FALSE goes back to the upstream pin, and the failed flag answers later samples the same
    // way.
    return Fail(E_OUTOFMEMORY);
  }
}

HRESULT H264DecoderFilter::DecodeSample(IMediaSample* sample) {
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (!AnnexBBytes(sample, &data, &length)) {
    CountFault("a frame cut short", length);
    // A dropped frame still answers S_OK, because any other result would stop the upstream pin.
    return S_OK;
  }
  const AccessUnitSummary summary = AnnexBScanner::Summarise(data, length);
  if (!Admit(summary, length)) return S_OK;
  if (sizeChanged) Resize();
  const size_t skipped = summary.leadingBytes;
  // The bytes handed over begin at the first start code; with 3 bytes of garbage in a 1000-byte
  // frame, 997 go on.
  return Feed(data + skipped, length - skipped);
}

// The decoder gives up the pictures of the old size, and a new one takes the new size (the
// platform's decoder fails on a size change mid-stream); the pictures keep the output's size,
// as the decoder's copy into the output's sample scales them.
void H264DecoderFilter::Resize() {
  sizeChanged = false;
  // Deliver ignores pictures unless this is S_OK, so a result left from an earlier frame would
  // lose the drained ones.
  deliveryResult = S_OK;
  transform.Drain([this](const Nv12Picture& picture) { Deliver(picture); });
  const HRESULT configured = transform.Restart(pictureWidth, pictureHeight);
  // Read after Restart, which adds the frames the drain did not bring out.
  framesDiscarded.store(static_cast<uint64_t>(transform.Discarded()), std::memory_order_relaxed);
  if (FAILED(configured)) {
    PrintDiagnostic("h264 stream %d: decoder refused %dx%d HRESULT 0x%8.8X\n",
                    static_cast<int>(streamLabel), pictureWidth, pictureHeight,
                    static_cast<unsigned>(configured));
  }
}

HRESULT H264DecoderFilter::Feed(const uint8_t* data, size_t length) {
  if (sendFormatHeader) {
    // The decoder sees the format block's parameter sets in front of the first frame.
    std::vector<uint8_t> joined(format.sequenceHeader);
    // data may already point into rewritten, so the two parts are joined in a separate vector and
    // swapped in afterwards; writing into rewritten directly would destroy the frame being copied.
    // A 30-byte header and a 1000-byte frame give 1030 bytes.
    joined.insert(joined.end(), data, data + length);
    rewritten.swap(joined);
    data = rewritten.data();
    length = rewritten.size();
    sendFormatHeader = false;
  }
  deliveryResult = S_OK;
  const HRESULT decoded =
      transform.Decode(data, length, [this](const Nv12Picture& picture) { Deliver(picture); });
  // Only lack of memory ends the stream; other failures cost this frame and those up to the next
  // key frame.
  if (decoded == E_OUTOFMEMORY) return Fail(decoded);
  if (FAILED(decoded)) {
    PrintDiagnostic("h264 stream %d: decoder failed HRESULT 0x%8.8X\n",
                    static_cast<int>(streamLabel), static_cast<unsigned>(decoded));
    transform.Flush();
    framesDiscarded.store(static_cast<uint64_t>(transform.Discarded()), std::memory_order_relaxed);
    // The decoder starts over after the flush, so it gets the format block's parameter sets again
    // with the next admitted frame.
    sendFormatHeader = !format.sequenceHeader.empty();
    CountFault("a frame the decoder refused", length);
    return S_OK;
  }
  decoderDelay.store(transform.Delay(), std::memory_order_relaxed);
  // A downstream pin that wants no more samples stops the upstream pin too.
  return deliveryResult;
}

void H264DecoderFilter::Deliver(const Nv12Picture& picture) {
  // One call into the transform can yield several pictures; once a delivery is refused, the rest
  // are passed over.
  if (deliveryResult != S_OK) return;
  // The output's size, not the picture's: on a 1920x1080 connection a 1280x720 picture still fills
  // a whole 1920x1080 sample.
  const long frameBytes = PictureTypes::Nv12Bytes(format.width, format.height);
  IMediaSample* sample = nullptr;
  // Waits for a buffer the renderer has given back; fails once the filter stops.
  if (FAILED(output.ObtainSample(&sample, nullptr, nullptr, 0))) {
    deliveryResult = S_FALSE;
    return;
  }
  BYTE* bytes = nullptr;
  // This loses one picture but leaves deliveryResult at S_OK, so the stream goes on.
  if (FAILED(sample->GetPointer(&bytes)) || sample->GetSize() < frameBytes) {
    sample->Release();
    return;
  }
  // The one copy out of the decoder's buffer, which the decoder keeps.
  if (!scaler.Nv12ToNv12(picture, bytes, format.width, format.height)) {
    sample->Release();
    return;
  }
  sample->SetActualDataLength(frameBytes);
  // A decoded picture is complete in itself, so each one is a sync point.
  sample->SetSyncPoint(TRUE);
  // Without times, a renderer has no moment to wait for and shows the picture as it arrives.
  sample->SetTime(nullptr, nullptr);
  // fetch_add returns the value before the addition, so the first picture is number 1.
  const uint64_t pictureNumber = framesDecoded.fetch_add(1, std::memory_order_relaxed) + 1;
  PrintStreamingDiagnostic("h264 picture %llu,video %d\n",
                           static_cast<unsigned long long>(pictureNumber),
                           static_cast<int>(streamLabel));
  deliveryResult = output.DeliverSample(sample);
  // Gives up the reference from ObtainSample whatever the delivery's result.
  sample->Release();
}

HRESULT H264DecoderFilter::Fail(HRESULT why) {
  PrintDiagnostic("h264 stream %d: out of memory HRESULT 0x%8.8X, stream ended\n",
                  static_cast<int>(streamLabel), static_cast<unsigned>(why));
  // RestartDecoding does not clear this, so a flush or a new activation does not revive the
  // stream.
  failed = true;
  transform.Flush();
  framesDiscarded.store(static_cast<uint64_t>(transform.Discarded()), std::memory_order_relaxed);
  NotifyGraph(kStreamFailedEvent, streamLabel, 0);
  return S_FALSE;
}

HRESULT H264DecoderFilter::EndStream() {
  {
    ReentrantLock::Hold hold(&streamLock);
    deliveryResult = S_OK;
    transform.Drain([this](const Nv12Picture& picture) { Deliver(picture); });
    decoderDelay.store(transform.Delay(), std::memory_order_relaxed);
  }
  // Sent after the held pictures are out, and outside the block so that streamLock is not held
  // during the downstream call.
  return output.SendEndOfStream();
}

// Passed on first, so that a streaming thread blocked downstream is released before EndFlush
// takes the streaming lock.
HRESULT H264DecoderFilter::BeginFlush() { return output.SendBeginFlush(); }

HRESULT H264DecoderFilter::EndFlush() {
  // The decoder is emptied and waiting for a key frame before downstream is told that samples may
  // flow again.
  RestartDecoding();
  return output.SendEndFlush();
}
