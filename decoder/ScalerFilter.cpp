/*
 * Turns each input sample into one RGB32 frame in a buffer of the output's allocator and delivers
 * it on the same thread. Connecting prepares this in order: the input's type sets the layout and
 * the drawing function, the output's offer is fitted to that layout, and the type agreed
 * downstream fixes the size drawn. Scale then works from those three values alone. The size asked
 * for lives apart in an atomic, so changing it never disturbs frames under way.
 */
#include "decoder/ScalerFilter.h"

#include <new>

#include "decoder/FilterPins.h"

#include "base/ReentrantLock.h"

// {5E0C9A43-7B21-4F8D-A6C2-93D1E8B40F57}
const CLSID ScalerFilter::kClassId = {
    0x5e0c9a43, 0x7b21, 0x4f8d, {0xa6, 0xc2, 0x93, 0xd1, 0xe8, 0xb4, 0x0f, 0x57}};

namespace {

// Going through uint32_t stops a negative height from sign-extending over the width. 640 by 360
// packs to 0x0000028000000168.
uint64_t Pack(int32_t width, int32_t height) {
  return static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32 | static_cast<uint32_t>(height);
}

// For an input side of 1920, asking 640 gives 640, while 0 (nothing asked yet) and 2560 both give
// 1920.
int32_t Within(int32_t asked, int32_t own) { return asked <= 0 || asked > own ? own : asked; }

bool DrawNv12(PictureScaler* scaler, const PictureTypes::Layout& layout, const uint8_t* data,
              size_t length, uint8_t* frame, int32_t frameWidth, int32_t frameHeight) {
  Nv12Picture picture;
  return Nv12Picture::DescribePacked(data, length, layout.width, layout.height,
                                     Nv12Picture::PackedStride(layout.width), &picture) &&
         scaler->Nv12ToRgb32(picture, frame, frameWidth, frameHeight);
}

// A template, so that each RGB kind yields a plain function that fits the Drawing pointer.
template <int32_t pixelBytes>
bool DrawRgb(PictureScaler* scaler, const PictureTypes::Layout& layout, const uint8_t* data,
             size_t length, uint8_t* frame, int32_t frameWidth, int32_t frameHeight) {
  RgbPicture picture;
  return RgbPicture::Describe(data, length, layout.width, layout.height, pixelBytes, layout.topDown,
                              &picture) &&
         scaler->RgbToRgb32(picture, frame, frameWidth, frameHeight);
}

// The pictures the scaler takes, a row for each kind, with the way it draws them.
struct InputKind {
  PictureTypes::Layout::Kind kind;
  ScalerFilter::Drawing draw;
};

// This table decides what the input accepts. Rgb32 has no row, so ReadInputType refuses it even
// though PictureTypes::Read understands it.
const InputKind kInputKinds[] = {
    {PictureTypes::Layout::Kind::Nv12, DrawNv12},
    {PictureTypes::Layout::Kind::Rgb555, DrawRgb<RgbPicture::kRgb555>},
    {PictureTypes::Layout::Kind::Rgb24, DrawRgb<RgbPicture::kRgb24>},
};

}  // namespace

ScalerFilter::Drawing ScalerFilter::DrawingOf(PictureTypes::Layout::Kind kind) {
  for (const InputKind& input : kInputKinds) {
    if (input.kind == kind) return input.draw;
  }
  return nullptr;
}

ScalerFilter* ScalerFilter::Create() {
  auto* filter = new (std::nothrow) ScalerFilter();
  if (filter == nullptr) return nullptr;
  filter->BaseFilter()->AddRef();
  return filter;
}

bool ScalerFilter::ReadInputType(const AM_MEDIA_TYPE& type, PictureTypes::Layout* read) {
  PictureTypes::Layout parsed;
  if (!PictureTypes::Read(type, &parsed) || DrawingOf(parsed.kind) == nullptr) return false;
  if (read != nullptr) *read = parsed;
  return true;
}

ScalerFilter::ScalerFilter()
    : FilterBase(nullptr, &stateLock, kClassId), input(this), output(this) {}

// Stored unchecked; Fitted applies the limits, since the input's size may not be known yet.
void ScalerFilter::SetOutputSize(int32_t width, int32_t height) {
  askedSize.store(Pack(width, height), std::memory_order_relaxed);
}

PinBase* ScalerFilter::PinAt(int index) { return FilterPins::At(index, &input, &output); }

HRESULT STDMETHODCALLTYPE ScalerFilter::FindPin(LPCWSTR id, IPin** pin) {
  return FindPinById(id, pin);
}

// Compares what a new connection would draw with what this one draws. With a 1920x1080 input drawn
// in full, asking for 4000x4000 is still true, because it fits to the same size.
bool ScalerFilter::DrawsAskedSize() {
  ReentrantLock::Hold hold(&stateLock);
  return !output.IsConnected() || Fitted() == drawn;
}

HRESULT ScalerFilter::ConfigureInput(const AM_MEDIA_TYPE& type) {
  // A refused type leaves the previous layout and drawing untouched. An accepted one has a row in
  // the table, so draw is not null afterwards.
  if (!ReadInputType(type, &layout)) return VFW_E_TYPE_NOT_ACCEPTED;
  draw = DrawingOf(layout.kind);
  return S_OK;
}

HRESULT ScalerFilter::DescribeOutput(MediaTypeRecord* type) {
  // This is a success code, so callers must compare with S_OK rather than use SUCCEEDED.
  if (!input.IsConnected()) return VFW_S_NO_MORE_ITEMS;
  const Size fitted = Fitted();
  return PictureTypes::DescribeRgb32(fitted.width, fitted.height, type);
}

bool ScalerFilter::ReadOutputType(const AM_MEDIA_TYPE& type, PictureTypes::Layout* size) const {
  PictureTypes::Layout read;
  if (!PictureTypes::Read(type, &read) || read.kind != PictureTypes::Layout::Kind::Rgb32 ||
      read.topDown || read.width > layout.width || read.height > layout.height) {
    return false;
  }
  if (size != nullptr) *size = read;
  return true;
}

// Takes the size from the agreed type, not from Fitted(): the buffers follow that type, and the
// size asked for may have changed since the offer.
HRESULT ScalerFilter::ConfigureOutput(const AM_MEDIA_TYPE& type) {
  PictureTypes::Layout agreed;
  if (!ReadOutputType(type, &agreed)) return VFW_E_TYPE_NOT_ACCEPTED;
  drawn = {agreed.width, agreed.height};
  return S_OK;
}

// One load serves both sides, so they come from the same request. Each side is limited by itself:
// 640x2000 asked of a 1920x1080 input gives 640x1080.
ScalerFilter::Size ScalerFilter::Fitted() const {
  const uint64_t asked = askedSize.load(std::memory_order_relaxed);
  return {Within(static_cast<int32_t>(asked >> 32), layout.width),
          Within(static_cast<int32_t>(asked & 0xFFFFFFFFu), layout.height)};
}

bool ScalerFilter::Convert(const uint8_t* data, long length, uint8_t* frame) {
  return draw != nullptr &&
         draw(&scaler, layout, data, static_cast<size_t>(length), frame, drawn.width, drawn.height);
}

// A sample that cannot be drawn is dropped with S_OK so the stream goes on; S_FALSE means no
// output buffer was to be had. Otherwise the result is downstream's.
HRESULT ScalerFilter::Scale(IMediaSample* sample) {
  BYTE* data = nullptr;
  const long length = sample->GetActualDataLength();
  if (FAILED(sample->GetPointer(&data)) || data == nullptr || length <= 0) return S_OK;
  IMediaSample* frame = nullptr;
  // Waits for a buffer the renderer has given back; fails once the filter stops.
  if (FAILED(output.ObtainSample(&frame, nullptr, nullptr, 0))) return S_FALSE;
  const long frameBytes = PictureTypes::Rgb32Bytes(drawn.width, drawn.height);
  BYTE* bytes = nullptr;
  // A sample too short for its picture is passed over.
  if (FAILED(frame->GetPointer(&bytes)) || frame->GetSize() < frameBytes ||
      !Convert(data, length, bytes)) {
    // Both ways out give back the reference from ObtainSample. A frame kept here would be missing
    // from the small pool, and later calls would wait for it.
    frame->Release();
    return S_OK;
  }
  frame->SetActualDataLength(frameBytes);
  frame->SetSyncPoint(TRUE);
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  // Null clears any times the reused buffer still carries from an earlier frame.
  frame->SetTime(timed ? &start : nullptr, timed ? &stop : nullptr);
  const HRESULT delivered = output.DeliverSample(frame);
  frame->Release();
  return delivered;
}

// Scale holds no frame back, so there is nothing to deliver first.
HRESULT ScalerFilter::EndStream() { return output.SendEndOfStream(); }

// Passed on at once: a streaming thread blocked downstream is released by it.
HRESULT ScalerFilter::BeginFlush() { return output.SendBeginFlush(); }

HRESULT ScalerFilter::EndFlush() { return output.SendEndFlush(); }
