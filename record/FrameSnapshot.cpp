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

FrameSnapshot::SaveResult FrameSnapshot::SaveBitmap(const AM_MEDIA_TYPE& type,
                                                    const wchar_t* path) {
  BitmapLayout layout;
  if (!ReadLayout(type, &layout)) return SaveResult::FormatNotSupported;
  constexpr uint32_t kInfoBytes = sizeof(BITMAPINFOHEADER);
  BitmapFile file(kInfoBytes + static_cast<uint32_t>(layout.imageBytes), kInfoBytes);
  if (!file.IsReady()) return SaveResult::OutOfMemory;
  std::memcpy(file.Dib(), &layout.header, kInfoBytes);
  {
    UserModeLock::Hold hold(&lock);
    // A frame shorter than the picture is no picture of this type.
    if (latestLength < layout.imageBytes) return SaveResult::NoFrame;
    std::memcpy(file.Dib() + kInfoBytes, buffers[fillIndex ^ 1].get(),
                static_cast<size_t>(layout.imageBytes));
  }
  return file.WriteTo(path) ? SaveResult::Saved : SaveResult::WriteFailed;
}
