#include "decoder/Nv12Converter.h"

#include <vector>

namespace {

uint8_t Clamp(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

bool Nv12Picture::Describe(const uint8_t* data, size_t length, int32_t width, int32_t height,
                           int32_t stride, Nv12Picture* picture) {
  // Chroma comes in U, V pairs, so an odd width still needs the pair of its last column.
  if (data == nullptr || width <= 0 || height <= 0 || stride < ((width + 1) & ~1)) return false;
  const size_t rowBytes = static_cast<size_t>(stride);
  const size_t rows = length / rowBytes;
  // Luma rows and half as many chroma rows: the plane holds two thirds of the rows.
  const size_t lumaRows = rows * 2 / 3;
  const size_t chromaRows = (static_cast<size_t>(height) + 1) / 2;
  if (lumaRows < static_cast<size_t>(height)) return false;
  if ((lumaRows + chromaRows) * rowBytes > length) return false;
  picture->data = data;
  picture->length = length;
  picture->width = width;
  picture->height = height;
  picture->stride = stride;
  picture->chromaOffset = lumaRows * rowBytes;
  return true;
}

void Nv12Converter::ToRgb32(const Nv12Picture& picture, uint8_t* frame, int32_t frameWidth,
                            int32_t frameHeight) {
  // Which source column each frame column shows; the same for every row.
  std::vector<int32_t> columns(static_cast<size_t>(frameWidth));
  for (int32_t x = 0; x < frameWidth; ++x) {
    columns[x] = static_cast<int32_t>(int64_t{x} * picture.width / frameWidth);
  }
  const size_t stride = static_cast<size_t>(picture.stride);
  for (int32_t y = 0; y < frameHeight; ++y) {
    const size_t sourceRow = static_cast<size_t>(int64_t{y} * picture.height / frameHeight);
    const uint8_t* luma = picture.data + sourceRow * stride;
    const uint8_t* chroma = picture.data + picture.chromaOffset + sourceRow / 2 * stride;
    // Bottom-up: the picture's top row is the frame's last.
    uint8_t* out = frame + static_cast<size_t>(frameHeight - 1 - y) * frameWidth * 4;
    for (int32_t x = 0; x < frameWidth; ++x) {
      const int32_t column = columns[x];
      const int32_t c = 298 * (luma[column] - 16);
      const int32_t d = chroma[column & ~1] - 128;
      const int32_t e = chroma[(column & ~1) + 1] - 128;
      out[0] = Clamp((c + 516 * d + 128) >> 8);
      out[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
      out[2] = Clamp((c + 409 * e + 128) >> 8);
      out[3] = 0xFF;
      out += 4;
    }
  }
}
