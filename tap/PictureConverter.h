#pragma once

#include <cstdint>

#include "tap/PictureLayout.h"

// Turns a picture of any PictureLayout into 32-bit BGRA, the top row first, rows of width * 4
// bytes without padding, alpha 255: what the host's snapshots and frame callbacks get. YUV is
// read as BT.601 studio range; 16-bit RGB widens each channel by repeating its top bits.
// Portable and stateless; any thread.
class PictureConverter {
 public:
  // `picture` holds layout.bytes bytes; `bgra` has room for layout.BgraBytes().
  static void ToBgra(const PictureLayout& layout, const uint8_t* picture, uint8_t* bgra);

 private:
  // A row of RGB or packed YUV.
  static void RgbRowToBgra(const PictureLayout& layout, const uint8_t* row, uint8_t* out);
  static void YuvToBgra(const PictureLayout& layout, const uint8_t* picture, uint8_t* bgra);
};
