#include "graph/RendererSnapshot.h"

#include <cstring>
#include <memory>
#include <new>

#include "framework/ComRef.h"
#include "record/BitmapFile.h"

namespace {

// How long a paused renderer is given to receive a sample: a stream sends 25 a second.
constexpr int kPausedAttempts = 10;
constexpr DWORD kPausedStepMs = 20;

// The largest picture asked for: the size comes from the stream's own format.
constexpr int64_t kMaxImageRoom = int64_t{256} << 20;

// Room for the packed DIB GetCurrentImage hands out: its header, a palette or colour masks,
// and the pixels at up to 32 bits.
int64_t ImageRoom(long width, long height) {
  return static_cast<int64_t>(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)) +
         int64_t{width} * height * 4;
}

// Where the pixels of a packed DIB begin, counted from its header.
DWORD PixelOffset(const BITMAPINFOHEADER& header) {
  DWORD colours = header.biClrUsed;
  if (colours == 0 && header.biBitCount <= 8) colours = 1u << header.biBitCount;
  DWORD masks = header.biCompression == BI_BITFIELDS ? 3 * sizeof(DWORD) : 0;
  return header.biSize + masks + colours * sizeof(RGBQUAD);
}

// A file header in front of the packed DIB's first `used` bytes.
bool WriteBitmap(const wchar_t* path, const uint8_t* dib, DWORD used) {
  const auto& header = *reinterpret_cast<const BITMAPINFOHEADER*>(dib);
  BitmapFile file(used, PixelOffset(header));
  if (!file.IsReady()) return false;
  std::memcpy(file.Dib(), dib, used);
  return file.WriteTo(path);
}

int64_t Stride(long width, int bitCount) {
  return (int64_t{width} * bitCount / 8 + 3) & ~int64_t{3};
}

// Wine's GDI renderer hands out the header of its connection's type with the pixels of the
// sample it holds, and its AVI decompressor delivers 24-bit Cinepak samples on a 32-bit
// connection. Decoders fill the fourth byte of 32-bit pixels with one value; pixels whose
// fourth bytes differ are 24-bit ones, and get the header that says so.
void FixBitDepth(uint8_t* image, long size) {
  auto& header = *reinterpret_cast<BITMAPINFOHEADER*>(image);
  if (header.biCompression != BI_RGB || header.biBitCount != 32) return;
  const long rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const int64_t pixelBytes = Stride(header.biWidth, 32) * rows;
  if (int64_t{header.biSize} + pixelBytes > size) return;
  const uint8_t* pixels = image + header.biSize;
  for (int64_t at = 3; at < pixelBytes; at += 4) {
    if (pixels[at] == pixels[3]) continue;
    header.biBitCount = 24;
    header.biSizeImage = static_cast<DWORD>(Stride(header.biWidth, 24) * rows);
    return;
  }
}

bool IsRgbImage(const BITMAPINFOHEADER& header) {
  return (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS) &&
         header.biBitCount >= 16;
}

HRESULT CopyCurrentImage(IBasicVideo* video, long* size, uint8_t* image) {
  return video->GetCurrentImage(size, reinterpret_cast<long*>(image));
}

// The GDI renderer's way: paused on its own for the copy, then run again at the graph's start.
HRESULT CopyWhilePaused(IVideoWindow* window, IBasicVideo* video, REFERENCE_TIME graphStart,
                        long* size, uint8_t* image) {
  ComRef<IBaseFilter> renderer;
  if (FAILED(window->QueryInterface(IID_IBaseFilter, renderer.PutVoid()))) return E_NOINTERFACE;
  const HRESULT paused = renderer->Pause();
  if (FAILED(paused)) return paused;
  // A renderer that has just paused holds the next sample it receives.
  const long room = *size;
  HRESULT copied = CopyCurrentImage(video, size, image);
  for (int attempt = 0; copied == E_UNEXPECTED && attempt < kPausedAttempts; ++attempt) {
    Sleep(kPausedStepMs);
    *size = room;
    copied = CopyCurrentImage(video, size, image);
  }
  renderer->Run(graphStart);
  return copied;
}

}  // namespace

FrameSnapshot::SaveResult SaveRendererPicture(IVideoWindow* window, REFERENCE_TIME graphStart,
                                              const wchar_t* path) {
  using Result = FrameSnapshot::SaveResult;
  if (window == nullptr) return Result::FormatNotSupported;
  ComRef<IBasicVideo> video;
  if (FAILED(window->QueryInterface(IID_IBasicVideo, video.PutVoid()))) {
    return Result::FormatNotSupported;
  }
  long width = 0;
  long height = 0;
  if (FAILED(video->GetVideoSize(&width, &height)) || width <= 0 || height <= 0) {
    return Result::NoFrame;
  }
  if (ImageRoom(width, height) > kMaxImageRoom) return Result::OutOfMemory;
  long size = static_cast<long>(ImageRoom(width, height));
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[size]);
  if (image == nullptr) return Result::OutOfMemory;
  HRESULT copied = CopyCurrentImage(video.Get(), &size, image.get());
  if (copied == VFW_E_NOT_PAUSED) {
    copied = CopyWhilePaused(window, video.Get(), graphStart, &size, image.get());
  }
  if (copied == E_UNEXPECTED || copied == VFW_E_NO_DISPLAY_PALETTE) return Result::NoFrame;
  if (FAILED(copied) || size < static_cast<long>(sizeof(BITMAPINFOHEADER))) {
    return Result::FormatNotSupported;
  }
  FixBitDepth(image.get(), size);
  auto& header = *reinterpret_cast<BITMAPINFOHEADER*>(image.get());
  // The default renderer here hands out its YUV surface, which no BMP reader shows.
  if (!IsRgbImage(header)) return Result::FormatNotSupported;
  const long rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const int64_t used = PixelOffset(header) + Stride(header.biWidth, header.biBitCount) * rows;
  if (used > size) return Result::FormatNotSupported;
  return WriteBitmap(path, image.get(), static_cast<DWORD>(used)) ? Result::Saved
                                                                  : Result::WriteFailed;
}
