#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A decoded NV12 picture in a caller's buffer: `height` rows of luma of `stride` bytes, then
// interleaved U and V at half resolution, starting `chromaOffset` bytes in.
struct Nv12Picture {
  const uint8_t* data = nullptr;
  size_t length = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  size_t chromaOffset = 0;

  // The layout of a decoder's buffer: its rows are the luma plane's rows (which may be padded
  // below the picture) and half as many again. False when the buffer cannot hold the picture.
  static bool Describe(const uint8_t* data, size_t length, int32_t width, int32_t height,
                       int32_t stride, Nv12Picture* picture);
  // The rows of a packed picture: an odd width still carries its last column's U, V pair.
  static int32_t PackedStride(int32_t width) { return (width + 1) & ~1; }
  static size_t PackedBytes(int32_t width, int32_t height) {
    return static_cast<size_t>(PackedStride(width)) * (height + (height + 1) / 2);
  }
  // The same for a buffer packed without padding: `height` luma rows and (height + 1) / 2 chroma
  // rows of `stride` bytes.
  static bool DescribePacked(const uint8_t* data, size_t length, int32_t width, int32_t height,
                             int32_t stride, Nv12Picture* picture);
};

// A packed RGB picture in a caller's buffer, as a DIB holds it: `height` rows of `stride`
// bytes, the picture's bottom row first unless `topDown`. A pixel of RGB555 (`pixelBytes` 2) is
// a little-endian word of 5 bits each of red, green and blue, the top bit unused; one of RGB24
// (`pixelBytes` 3) is its blue, green and red bytes.
struct RgbPicture {
  static constexpr int32_t kRgb555 = 2;
  static constexpr int32_t kRgb24 = 3;

  const uint8_t* data = nullptr;
  size_t length = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixelBytes = kRgb555;
  int32_t stride = 0;
  bool topDown = false;

  // A DIB's rows are padded to four bytes.
  static int32_t Stride(int32_t width, int32_t pixelBytes) { return (width * pixelBytes + 3) & ~3; }
  static size_t Bytes(int32_t width, int32_t height, int32_t pixelBytes) {
    return static_cast<size_t>(Stride(width, pixelBytes)) * static_cast<size_t>(height);
  }
  // False for another pixel size, or when the buffer cannot hold the picture's rows.
  static bool Describe(const uint8_t* data, size_t length, int32_t width, int32_t height,
                       int32_t pixelBytes, bool topDown, RgbPicture* picture);
};

// Converts an NV12 picture (BT.601, studio range) or an RGB555 or RGB24 one and scales it, in one
// pass, to a bottom-up RGB32 frame of the size it is shown at, as the renderers take it, with
// opaque alpha; and copies an NV12 picture to a packed one, scaled when the sizes differ. Scaling
// takes the nearest source pixel, so a frame pixel costs the same whatever the source's size; only
// the frame's pixels are converted. A 5-bit channel is widened to 8 bits by repeating its top bits,
// as the frame tap's snapshots do, so that the screen and a snapshot agree. The arithmetic runs
// four (NV12) or eight (RGB555) pixels at a time in SSE2 on x86 and gives the same bytes as the
// plain loop that handles the row's tail; RGB24 only moves bytes.
//
// One per stream, used by one thread at a time (its filter's streaming thread, or the host's
// for a snapshot); it keeps the column map and the row of a frame between calls.
class PictureScaler {
 public:
  // `frame` holds frameHeight rows of frameWidth * 4 bytes. False when the scratch rows could
  // not be had (nothing written).
  bool Nv12ToRgb32(const Nv12Picture& picture, uint8_t* frame, int32_t frameWidth,
                   int32_t frameHeight);
  // The same for an RGB555 or RGB24 picture.
  bool RgbToRgb32(const RgbPicture& picture, uint8_t* frame, int32_t frameWidth,
                  int32_t frameHeight);
  // Into a packed NV12 frame (PackedBytes of the frame's size): row by row when the sizes are
  // the same, which takes out the decoder's padding.
  bool Nv12ToNv12(const Nv12Picture& picture, uint8_t* frame, int32_t frameWidth,
                  int32_t frameHeight);

 private:
  // Which source column each frame column shows, for these two widths.
  bool MapColumns(int32_t sourceWidth, int32_t frameWidth);

  std::unique_ptr<int32_t[]> columns;
  int32_t mappedSource = 0;
  int32_t mappedFrame = 0;
  // One frame row before the arithmetic: luma less 16, U and V less 128.
  std::unique_ptr<int16_t[]> luma;
  std::unique_ptr<int16_t[]> blueDifference;
  std::unique_ptr<int16_t[]> redDifference;
  // One frame row of RGB pixels, as the picture stores them, before the conversion.
  std::unique_ptr<uint8_t[]> pixels;
};
