#include "tap/FrameTapFilter.h"

#include <dvdmedia.h>

#include <cstring>
#include <new>
#include <vector>

#include "record/BitmapFile.h"
#include "tap/PictureConverter.h"

// {5C2E9A41-7B3D-4F8E-A6C1-2D9F0B7E4A53}
const CLSID FrameTapFilter::kClassId = {
    0x5c2e9a41, 0x7b3d, 0x4f8e, {0xa6, 0xc1, 0x2d, 0x9f, 0x0b, 0x7e, 0x4a, 0x53}};

namespace {

// I420 by its own FOURCC; IYUV is the same layout.
const GUID kI420Subtype = {
    0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

struct SubtypeKind {
  const GUID* subtype;
  PictureLayout::Kind kind;
};

const SubtypeKind kKinds[] = {
    {&MEDIASUBTYPE_RGB555, PictureLayout::Kind::Rgb555},
    {&MEDIASUBTYPE_RGB565, PictureLayout::Kind::Rgb565},
    {&MEDIASUBTYPE_RGB24, PictureLayout::Kind::Rgb24},
    {&MEDIASUBTYPE_RGB32, PictureLayout::Kind::Rgb32},
    {&MEDIASUBTYPE_YUY2, PictureLayout::Kind::Yuy2},
    {&MEDIASUBTYPE_UYVY, PictureLayout::Kind::Uyvy},
    {&MEDIASUBTYPE_NV12, PictureLayout::Kind::Nv12},
    {&MEDIASUBTYPE_YV12, PictureLayout::Kind::Yv12},
    {&MEDIASUBTYPE_IYUV, PictureLayout::Kind::I420},
    {&kI420Subtype, PictureLayout::Kind::I420},
};

// The picture's BITMAPINFOHEADER in a VIDEOINFOHEADER or VIDEOINFOHEADER2 block; null for
// any other.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& type) {
  if (type.pbFormat == nullptr) return nullptr;
  if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  }
  if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2) &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  }
  return nullptr;
}

// The layout of the type's pictures; false for a type the tap passes without converting.
bool LayoutOf(const AM_MEDIA_TYPE& type, PictureLayout* layout) {
  const BITMAPINFOHEADER* header = BitmapHeaderOf(type);
  if (header == nullptr) return false;
  for (const SubtypeKind& known : kKinds) {
    if (!IsEqualGUID(*known.subtype, type.subtype)) continue;
    return PictureLayout::Describe(known.kind, header->biWidth, header->biHeight, layout);
  }
  return false;
}

long BytesOf(const AM_MEDIA_TYPE& type, const PictureLayout* layout) {
  long bytes = static_cast<long>(type.lSampleSize);
  const BITMAPINFOHEADER* header = BitmapHeaderOf(type);
  if (header != nullptr && static_cast<long>(header->biSizeImage) > bytes) {
    bytes = static_cast<long>(header->biSizeImage);
  }
  if (layout != nullptr && static_cast<long>(layout->bytes) > bytes) {
    bytes = static_cast<long>(layout->bytes);
  }
  return bytes;
}

int64_t NowMicroseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return now.QuadPart / frequency.QuadPart * 1000000 +
         now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

void CopySampleFlags(IMediaSample* from, IMediaSample* to) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT timed = from->GetTime(&start, &stop);
  if (timed == S_OK) {
    to->SetTime(&start, &stop);
  } else if (timed == VFW_S_NO_STOP_TIME) {
    to->SetTime(&start, nullptr);
  } else {
    to->SetTime(nullptr, nullptr);
  }
  to->SetSyncPoint(from->IsSyncPoint() == S_OK);
  to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
  to->SetPreroll(from->IsPreroll() == S_OK);
}

}  // namespace

FrameTapFilter* FrameTapFilter::Create() {
  auto* tap = new (std::nothrow) FrameTapFilter();
  if (tap == nullptr) return nullptr;
  tap->BaseFilter()->AddRef();
  return tap;
}

FrameTapFilter::FrameTapFilter()
    : FilterBase(nullptr, &stateLock, kClassId), input(this), output(this) {}

// The callback's thread ends first: it calls nothing of the tap, but the host expects no call
// once the tap is gone.
FrameTapFilter::~FrameTapFilter() {
  callback.Stop();
  DropLatest();
}

PinBase* FrameTapFilter::PinAt(int index) {
  if (index == 0) return &input;
  if (index == 1) return &output;
  return nullptr;
}

HRESULT STDMETHODCALLTYPE FrameTapFilter::FindPin(LPCWSTR id, IPin** pin) {
  return FindPinById(id, pin);
}

HRESULT STDMETHODCALLTYPE FrameTapFilter::Stop() {
  const HRESULT stopped = FilterBase::Stop();
  DropLatest();
  return stopped;
}

HRESULT FrameTapFilter::ConfigureInput(const AM_MEDIA_TYPE* type) {
  convertible = LayoutOf(*type, &layout);
  frameBytes = BytesOf(*type, convertible ? &layout : nullptr);
  return frameBytes > 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

void FrameTapFilter::DropLatest() {
  IMediaSample* dropped = nullptr;
  {
    UserModeLock::Hold hold(&pictureLock);
    dropped = latest;
    latest = nullptr;
  }
  if (dropped != nullptr) dropped->Release();
}

void FrameTapFilter::AdoptSampleType(IMediaSample* sample, IMediaSample* passed) {
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) != S_OK || changed == nullptr) return;
  convertible = LayoutOf(*changed, &layout);
  passed->SetMediaType(changed);
  DisposeTaskType(changed);
}

// The reference the tap held on the picture before goes outside the lock: its Release may hand
// the buffer back to an allocator, which takes a lock of its own.
void FrameTapFilter::Keep(IMediaSample* kept, const PictureLayout& keptLayout, bool whole) {
  kept->AddRef();
  IMediaSample* before = nullptr;
  {
    UserModeLock::Hold hold(&pictureLock);
    before = latest;
    latest = kept;
    latestLayout = keptLayout;
    latestConvertible = whole;
  }
  if (before != nullptr) before->Release();
}

HRESULT FrameTapFilter::Pass(IMediaSample* sample) {
  BYTE* picture = nullptr;
  const long length = sample->GetActualDataLength();
  if (FAILED(sample->GetPointer(&picture)) || picture == nullptr || length <= 0) return S_OK;
  IMediaSample* passing = nullptr;
  // Waits for a buffer the renderer has given back; fails once the filter stops.
  if (FAILED(output.ObtainSample(&passing, nullptr, nullptr, 0))) return S_FALSE;
  BYTE* copy = nullptr;
  if (FAILED(passing->GetPointer(&copy)) || passing->GetSize() < length) {
    passing->Release();
    return S_OK;
  }
  AdoptSampleType(sample, passing);
  std::memcpy(copy, picture, static_cast<size_t>(length));
  passing->SetActualDataLength(length);
  CopySampleFlags(sample, passing);
  const bool whole = convertible && static_cast<size_t>(length) >= layout.bytes;
  ++passed;
  Keep(passing, layout, whole);
  if (whole) callback.Offer(layout, picture, passed, NowMicroseconds());
  const HRESULT delivered = output.DeliverSample(passing);
  passing->Release();
  return delivered;
}

FrameTapFilter::Readout FrameTapFilter::HoldLatest(ComRef<IMediaSample>* sample,
                                                   PictureLayout* held) {
  UserModeLock::Hold hold(&pictureLock);
  if (latest == nullptr) return Readout::NoPicture;
  if (!latestConvertible) return Readout::NotConvertible;
  *sample = ComRef<IMediaSample>::Copy(latest);
  *held = latestLayout;
  return Readout::Ready;
}

FrameTapFilter::Readout FrameTapFilter::LatestSize(PictureSize* size) {
  ComRef<IMediaSample> sample;
  PictureLayout held;
  const Readout found = HoldLatest(&sample, &held);
  if (found != Readout::Ready) return found;
  *size = {held.width, held.height, held.BgraBytes()};
  return Readout::Ready;
}

// The sample is held, so no allocator hands its buffer out while it is read.
FrameTapFilter::Readout FrameTapFilter::CopyLatest(uint8_t* bgra, size_t capacity,
                                                   PictureSize* size) {
  ComRef<IMediaSample> sample;
  PictureLayout held;
  const Readout found = HoldLatest(&sample, &held);
  if (found != Readout::Ready) return found;
  *size = {held.width, held.height, held.BgraBytes()};
  if (capacity < held.BgraBytes()) return Readout::TooSmall;
  BYTE* picture = nullptr;
  if (FAILED(sample->GetPointer(&picture))) return Readout::NoPicture;
  PictureConverter::ToBgra(held, picture, bgra);
  return Readout::Ready;
}

FrameSnapshot::SaveResult FrameTapFilter::SaveLatest(const wchar_t* path) {
  using SaveResult = FrameSnapshot::SaveResult;
  ComRef<IMediaSample> sample;
  PictureLayout held;
  const Readout found = HoldLatest(&sample, &held);
  if (found == Readout::NoPicture) return SaveResult::NoFrame;
  if (found != Readout::Ready) return SaveResult::FormatNotSupported;
  BYTE* picture = nullptr;
  if (FAILED(sample->GetPointer(&picture))) return SaveResult::NoFrame;
  const bool asItIs =
      held.kind == PictureLayout::Kind::Rgb24 || held.kind == PictureLayout::Kind::Rgb32;
  const size_t pixelBytes = asItIs ? held.bytes : held.BgraBytes();
  constexpr uint32_t kInfoBytes = sizeof(BITMAPINFOHEADER);
  BitmapFile file(kInfoBytes + static_cast<uint32_t>(pixelBytes), kInfoBytes);
  if (!file.IsReady()) return SaveResult::OutOfMemory;
  BITMAPINFOHEADER header = {};
  header.biSize = kInfoBytes;
  header.biWidth = held.width;
  // Converted pictures are top-down, as are RGB pictures stored that way.
  header.biHeight = asItIs && held.bottomUp ? held.height : -held.height;
  header.biPlanes = 1;
  header.biBitCount = held.kind == PictureLayout::Kind::Rgb24 ? 24 : 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(pixelBytes);
  std::memcpy(file.Dib(), &header, kInfoBytes);
  if (asItIs) {
    std::memcpy(file.Dib() + kInfoBytes, picture, held.bytes);
  } else {
    PictureConverter::ToBgra(held, picture, file.Dib() + kInfoBytes);
  }
  return file.WriteTo(path) ? SaveResult::Saved : SaveResult::WriteFailed;
}

FrameCallbackThread::Outcome FrameTapFilter::SetCallback(const FrameTarget* target) {
  if (target == nullptr) return callback.Stop();
  return callback.Start(*target);
}
