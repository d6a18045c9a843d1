#pragma once

#include <cstddef>
#include <cstdint>

// Where the pixels of one uncompressed video picture lie in a sample's bytes: its kind, its size,
// the bytes of a row of its first plane and, for RGB, whether its rows run bottom-up (as a
// DIB with a positive height). Made from a video format's fields; portable, so that the host
// builds check it. A value: copied wherever a picture goes.
struct PictureLayout {
  enum class Kind { Rgb555, Rgb565, Rgb24, Rgb32, Yuy2, Uyvy, Nv12, Yv12, I420 };

  Kind kind = Kind::Rgb32;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;     // of a row of the first plane
  bool bottomUp = false;  // RGB only: the first row in memory is the picture's last
  size_t bytes = 0;       // the whole picture's, every plane

  // The layout of a picture of `kind` with a DIB's width and height (negative for top-down
  // RGB; YUV pictures are always top-down). RGB and packed YUV (YUY2, UYVY: two pixels in four
  // bytes) rows are padded to four bytes; planar rows are `width` bytes, the chroma rows of
  // YV12 and I420 half of that, rounded up. False for a size of 0 or below, or one whose bytes
  // do not fit in 31 bits.
  static bool Describe(Kind kind, int32_t width, int32_t dibHeight, PictureLayout* layout);

  bool IsPlanar() const { return kind == Kind::Nv12 || kind == Kind::Yv12 || kind == Kind::I420; }
  bool IsPackedYuv() const { return kind == Kind::Yuy2 || kind == Kind::Uyvy; }
  // What the picture takes as 32-bit BGRA rows without padding.
  size_t BgraBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }
};
