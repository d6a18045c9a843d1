#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A pixel of a BMP file that a snapshot wrote (bottom-up or top-down, 24 or 32 bits per pixel).
struct SnapshotPixel {
  int red, green, blue;
};

// The pixel at (x, y) counted from the top left; false when the file cannot be read or is too
// small for it.
inline bool ReadSnapshotPixel(const std::string& path, int x, int y, SnapshotPixel* pixel) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<uint8_t> bytes(4 << 20);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  if (bytes.size() < 54) return false;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 0;
  uint32_t offset = 0;
  std::memcpy(&offset, &bytes[10], 4);
  std::memcpy(&width, &bytes[18], 4);
  std::memcpy(&height, &bytes[22], 4);
  std::memcpy(&bits, &bytes[28], 2);
  // A negative height is a top-down picture.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  const size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) / 4 * 4;
  const size_t row = static_cast<size_t>(topDown ? y : height - 1 - y);
  const size_t at = offset + row * stride + x * (bits / 8);
  if (x < 0 || y < 0 || x >= width || y >= height || at + 3 > bytes.size()) return false;
  *pixel = {bytes[at + 2], bytes[at + 1], bytes[at]};
  return true;
}
