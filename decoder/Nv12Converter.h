#pragma once

#include <cstddef>
#include <cstdint>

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
};

// Converts NV12 (BT.601, studio range) to a bottom-up RGB32 frame of its own size, as the
// renderers take it, with opaque alpha. A picture of another size (the stream changed size
// mid-stream) is scaled to the frame by nearest neighbour, so the tile keeps showing it.
class Nv12Converter {
 public:
  // `frame` holds frameHeight rows of frameWidth * 4 bytes.
  static void ToRgb32(const Nv12Picture& picture, uint8_t* frame, int32_t frameWidth,
                      int32_t frameHeight);
};
