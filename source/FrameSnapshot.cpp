#include "source/FrameSnapshot.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/UniqueHandle.h"
#include "framework/ScopedLock.h"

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

constexpr DWORD kHeaderBytes = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);

// A BMP file's bytes: both headers, then room for the pixels at kHeaderBytes.
class BitmapFile {
 public:
  explicit BitmapFile(const BitmapLayout& layout)
      : size(kHeaderBytes + static_cast<DWORD>(layout.imageBytes)),
        bytes(new (std::nothrow) uint8_t[size]) {
    if (bytes == nullptr) return;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = kHeaderBytes;
    file.bfSize = size;
    std::memcpy(bytes.get(), &file, sizeof(file));
    std::memcpy(bytes.get() + sizeof(file), &layout.header, sizeof(layout.header));
  }

  bool IsReady() const { return bytes != nullptr; }
  uint8_t* Pixels() { return bytes.get() + kHeaderBytes; }

  // Written whole under a temporary name, then moved over `path`. A read-only file is left as
  // it is: Windows refuses to move over one, Wine would replace it.
  bool WriteTo(const char* path) const {
    if (IsReadOnlyFile(path)) return false;
    const std::string temporary = std::string(path) + ".part";
    if (WriteWhole(temporary.c_str()) &&
        MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
      return true;
    }
    DeleteFileA(temporary.c_str());
    return false;
  }

 private:
  static bool IsReadOnlyFile(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }

  bool WriteWhole(const char* path) const {
    const UniqueHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.Get(), bytes.get(), size, &written, nullptr) && written == size;
  }

  const DWORD size;
  std::unique_ptr<uint8_t[]> bytes;
};

}  // namespace

FrameSnapshot::FrameSnapshot(int32_t capacity) : capacity(capacity) {
  InitializeCriticalSection(&lock);
  for (std::unique_ptr<uint8_t[]>& buffer : buffers) {
    buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
  }
}

FrameSnapshot::~FrameSnapshot() { DeleteCriticalSection(&lock); }

void FrameSnapshot::Publish(int32_t length) {
  ScopedLock hold(&lock);
  latestLength = length;
  fillIndex ^= 1;
}

FrameSnapshot::SaveResult FrameSnapshot::SaveBitmap(const AM_MEDIA_TYPE& type, const char* path) {
  BitmapLayout layout;
  if (!ReadLayout(type, &layout)) return SaveResult::FormatNotSupported;
  BitmapFile file(layout);
  if (!file.IsReady()) return SaveResult::OutOfMemory;
  {
    ScopedLock hold(&lock);
    // A frame shorter than the picture is no picture of this type.
    if (latestLength < layout.imageBytes) return SaveResult::NoFrame;
    std::memcpy(file.Pixels(), buffers[fillIndex ^ 1].get(),
                static_cast<size_t>(layout.imageBytes));
  }
  return file.WriteTo(path) ? SaveResult::Saved : SaveResult::WriteFailed;
}
