#include "decoder/H264Transform.h"

#include <codecapi.h>
#include <mferror.h>
#include <wmcodecdsp.h>

#include <cstdlib>

namespace {

// More than a decoder has threads that each hold a frame (one per core of the machine).
constexpr int kMaxPrimingCopies = 64;
// MF_LOW_LATENCY, which the headers declare only for Windows 8 and later; older decoders
// ignore it. The same GUID is CODECAPI_AVLowLatencyMode.
constexpr GUID kLowLatency = {
    0x9c27891a, 0xed7a, 0x40e1, {0x88, 0xe8, 0xb2, 0x27, 0x27, 0xa0, 0x24, 0xee}};

HRESULT SetCodecValue(ICodecAPI* codec, const GUID& setting, VARTYPE type, ULONG value) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = type;
  if (type == VT_BOOL) {
    variant.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    variant.ulVal = value;
  }
  return codec->SetValue(&setting, &variant);
}

}  // namespace

// The library is loaded first because media types, buffers and samples are later made through it.
// Restart makes a new transform without loading it again.
HRESULT H264Transform::Create() {
  const HRESULT loaded = library.Load();
  if (FAILED(loaded)) return loaded;
  return CreateTransform();
}

HRESULT H264Transform::CreateTransform() {
  const HRESULT created = CoCreateInstance(CLSID_CMSH264DecoderMFT, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IMFTransform, transform.PutVoid());
  if (FAILED(created)) return created;
  samples.Use(transform.Get());
  AskForLowLatency();
  return S_OK;
}

// Low latency is a wish: a decoder that has neither the attribute nor the codec settings decodes
// all the same, with its own delay. A decoder that decodes several frames at once on as many
// threads holds back a frame per thread; one worker per stream keeps every picture as soon as
// it is decoded, and the streams of a playback still spread over the cores.
void H264Transform::AskForLowLatency() {
  settings = LatencySettings();
  ComRef<IMFAttributes> attributes;
  if (SUCCEEDED(transform->GetAttributes(attributes.Put())) && attributes) {
    attributes->SetUINT32(kLowLatency, TRUE);
  }
  ComRef<ICodecAPI> codec;
  settings.codecApi = transform->QueryInterface(IID_ICodecAPI, codec.PutVoid());
  if (FAILED(settings.codecApi)) return;
  settings.lowLatency = SetCodecValue(codec.Get(), CODECAPI_AVLowLatencyMode, VT_BOOL, 1);
  settings.workerThreads = SetCodecValue(codec.Get(), CODECAPI_AVDecNumWorkerThreads, VT_UI4, 1);
}

// The input type is set before the output type, since the decoder's output formats follow from its
// input.
HRESULT H264Transform::Configure(int32_t newWidth, int32_t newHeight) {
  ComRef<IMFMediaType> input;
  HRESULT result = library.CreateMediaType(input.Put());
  if (SUCCEEDED(result)) result = input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(result)) result = input->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
  if (SUCCEEDED(result)) {
    result = MFSetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, static_cast<UINT32>(newWidth),
                                static_cast<UINT32>(newHeight));
  }
  if (SUCCEEDED(result)) result = transform->SetInputType(0, input.Get(), 0);
  if (FAILED(result)) return result;
  // Stored before SetOutputType, because ReadOutputLayout keeps these values when the output type
  // names no frame size.
  width = newWidth;
  height = newHeight;
  result = SetOutputType();
  if (FAILED(result)) return result;
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  return S_OK;
}

// Walks the types the decoder offers until the first NV12 one, the format the sink's pictures are
// described in. Running out of types becomes MF_E_INVALIDMEDIATYPE, so the caller sees a refused
// format and not the end of a list. Collect calls this again after a stream change.
HRESULT H264Transform::SetOutputType() {
  for (DWORD index = 0;; ++index) {
    ComRef<IMFMediaType> type;
    const HRESULT offered = transform->GetOutputAvailableType(0, index, type.Put());
    if (FAILED(offered)) return offered == MF_E_NO_MORE_TYPES ? MF_E_INVALIDMEDIATYPE : offered;
    GUID subtype = GUID_NULL;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || subtype != MFVideoFormat_NV12) continue;
    const HRESULT set = transform->SetOutputType(0, type.Get(), 0);
    if (FAILED(set)) return set;
    return ReadOutputLayout(type.Get());
  }
}

HRESULT H264Transform::ReadOutputLayout(IMFMediaType* type) {
  UINT32 frameWidth = 0;
  UINT32 frameHeight = 0;
  if (SUCCEEDED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &frameWidth, &frameHeight)) &&
      frameWidth != 0 && frameHeight != 0) {
    width = static_cast<int32_t>(frameWidth);
    height = static_cast<int32_t>(frameHeight);
  }
  // The picture may be smaller than the frame the decoder fills (1080 lines of 1088).
  MFVideoArea aperture = {};
  UINT32 apertureSize = 0;
  if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&aperture),
                              sizeof aperture, &apertureSize)) &&
      apertureSize == sizeof aperture && aperture.Area.cx > 0 && aperture.Area.cy > 0 &&
      aperture.Area.cx <= width && aperture.Area.cy <= height) {
    width = aperture.Area.cx;
    height = aperture.Area.cy;
  }
  UINT32 defaultStride = 0;
  stride = SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &defaultStride))
               ? std::abs(static_cast<int32_t>(defaultStride))
               : 0;
  if (stride < width) stride = width;
  return samples.ReadOutputInfo();
}

HRESULT H264Transform::Decode(const uint8_t* data, size_t length, const PictureSink& sink) {
  if (!transform) return E_UNEXPECTED;
  ComRef<IMFSample> sample;
  const HRESULT made = samples.MakeInputSample(data, length, sample.Put());
  if (FAILED(made)) return made;
  const bool first = framesIn == 0 && picturesOut == 0;
  const TransformSamples::BytesSink pictures = PictureBytes(sink);
  const HRESULT fed = samples.Feed(sample.Get(), pictures);
  if (FAILED(fed)) return fed;
  ++framesIn;
  const HRESULT collected = samples.Collect(pictures);
  if (FAILED(collected) || !first || TookLowLatency()) return collected;
  return Prime(sample.Get(), sink);
}

bool H264Transform::TookLowLatency() const {
  return SUCCEEDED(settings.lowLatency) && SUCCEEDED(settings.workerThreads);
}

// A decoder that decodes on many threads gives the first picture out only once it has a frame
// for each of them. Handed the first frame (a key frame) again until its picture comes out, it
// shows the stream at once; the copies' pictures, the same picture, are passed over as they
// come. The frames after it then come out as late as they would have, no later.
HRESULT H264Transform::Prime(IMFSample* sample, const PictureSink& sink) {
  const TransformSamples::BytesSink pictures = PictureBytes(sink);
  for (int copies = 0; picturesOut == 0 && copies < kMaxPrimingCopies; ++copies) {
    const HRESULT fed = samples.Feed(sample, pictures);
    if (FAILED(fed)) return fed;
    ++copiesToPassOver;
    const HRESULT collected = samples.Collect(pictures);
    if (FAILED(collected)) return collected;
  }
  return S_OK;
}

HRESULT H264Transform::Drain(const PictureSink& sink) { return samples.Drain(PictureBytes(sink)); }

HRESULT H264Transform::Flush() {
  if (!transform) return S_OK;
  // Counted before the message is sent: with 10 frames in and 7 pictures out, discarded grows by 3
  // and both counters start again from 0.
  ForgetHeldFrames();
  return transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
}

HRESULT H264Transform::Restart(int32_t newWidth, int32_t newHeight) {
  ForgetHeldFrames();
  samples.Use(nullptr);
  transform.Reset();
  const HRESULT created = CreateTransform();
  if (FAILED(created)) return created;
  return Configure(newWidth, newHeight);
}

void H264Transform::ForgetHeldFrames() {
  discarded += framesIn - picturesOut;
  framesIn = picturesOut = 0;
  copiesToPassOver = 0;
}

TransformSamples::BytesSink H264Transform::PictureBytes(const PictureSink& sink) {
  return [this, &sink](const uint8_t* bytes, DWORD length) {
    // The first frame's picture comes first; its copies' follow it.
    if (picturesOut != 0 && copiesToPassOver != 0) {
      --copiesToPassOver;
      return;
    }
    ++picturesOut;
    Nv12Picture picture;
    // A buffer too small for the picture it claims to hold is passed over.
    if (Nv12Picture::Describe(bytes, length, width, height, stride, &picture)) sink(picture);
  };
}
