#include "record/FrameSnapshot.h"

#include <cstring>
#include <memory>
#include <new>

#include "record/BitmapFile.h"

namespace {

// What a BMP file needs to know of the picture.
struct BitmapLayout {
  BITMAPINFOHEADER header;
  int32_t imageBytes;  // stride times rows
};

bool IsRgbVideo(const AM_MEDIA_TYPE& type) {
  return type.majortype == MEDIATYPE_Video &&
         (type.subtype == MEDIASUBTYPE_RGB24 || type.subtype == MEDIASUBTYPE_RGB32) &&
         type.formattype == FORMAT_VideoInfo && type.pbFormat != nullptr &&
         type.cbFormat >= sizeof(VIDEOINFOHEADER);
}

// The picture's layout from its VIDEOINFOHEADER; false for anything but BI_RGB at 24 or 32
// bits per pixel with a sensible size.
bool ReadLayout(const AM_MEDIA_TYPE& type, BitmapLayout* layout) {
  if (!IsRgbVideo(type)) return false;
  const BITMAPINFOHEADER& header =
      reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  if (header.biCompression != BI_RGB) return false;
  if (header.biBitCount != 24 && header.biBitCount != 32) return false;
  const int64_t width = header.biWidth;
  const int64_t rows =
      header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
  if (width <= 0 || rows <= 0) return false;
  const int64_t stride = (width * header.biBitCount / 8 + 3) & ~int64_t{3};
  if (stride * rows > INT32_MAX) return false;
  layout->header = header;
  layout->header.biSize = sizeof(BITMAPINFOHEADER);
  layout->header.biSizeImage = static_cast<DWORD>(stride * rows);
  layout->imageBytes = static_cast<int32_t>(stride * rows);
  return true;
}

// The file's pixels come from `copy`, which is given where they go and how many bytes the
// picture has, and says whether it could fill them.
template <class Copy>
FrameSnapshot::SaveResult WriteBitmap(const AM_MEDIA_TYPE& type, const char* path, Copy copy) {
  BitmapLayout layout;
  if (!ReadLayout(type, &layout)) return FrameSnapshot::SaveResult::FormatNotSupported;
  constexpr uint32_t kInfoBytes = sizeof(BITMAPINFOHEADER);
  BitmapFile file(kInfoBytes + static_cast<uint32_t>(layout.imageBytes), kInfoBytes);
  if (!file.IsReady()) return FrameSnapshot::SaveResult::OutOfMemory;
  std::memcpy(file.Dib(), &layout.header, kInfoBytes);
  if (!copy(file.Dib() + kInfoBytes, layout.imageBytes)) return FrameSnapshot::SaveResult::NoFrame;
  return file.WriteTo(path) ? FrameSnapshot::SaveResult::Saved
                            : FrameSnapshot::SaveResult::WriteFailed;
}

}  // namespace

FrameSnapshot::FrameSnapshot(int32_t capacity) : capacity(capacity) {
  for (std::unique_ptr<uint8_t[]>& buffer : buffers) {
    buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
  }
}

void FrameSnapshot::Publish(int32_t length) {
  UserModeLock::Hold hold(&lock);
  latestLength = length;
  fillIndex ^= 1;
}

FrameSnapshot::SaveResult FrameSnapshot::SaveBitmap(const AM_MEDIA_TYPE& type, const char* path) {
  // A frame shorter than the picture is no picture of this type.
  return WriteBitmap(type, path,
                     [this](uint8_t* to, int32_t length) { return CopyLatest(to, length); });
}

bool FrameSnapshot::CopyLatest(uint8_t* to, int32_t length) {
  UserModeLock::Hold hold(&lock);
  if (latestLength < length) return false;
  std::memcpy(to, buffers[fillIndex ^ 1].get(), static_cast<size_t>(length));
  return true;
}

FrameSnapshot::SaveResult FrameSnapshot::SavePixels(const AM_MEDIA_TYPE& type,
                                                    const uint8_t* pixels, int32_t length,
                                                    const char* path) {
  return WriteBitmap(type, path, [pixels, length](uint8_t* to, int32_t imageBytes) {
    if (length < imageBytes) return false;
    std::memcpy(to, pixels, static_cast<size_t>(imageBytes));
    return true;
  });
}
