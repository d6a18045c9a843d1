#include "tap/PictureConverter.h"

#include <cstddef>

namespace {

uint8_t Clamp(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

void PutYuv(int32_t y, int32_t u, int32_t v, uint8_t* out) {
  const int32_t c = 298 * (y - 16);
  const int32_t d = u - 128;
  const int32_t e = v - 128;
  out[0] = Clamp((c + 516 * d + 128) >> 8);
  out[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
  out[2] = Clamp((c + 409 * e + 128) >> 8);
  out[3] = 0xFF;
}

// A 5- or 6-bit channel spread over 8 bits, so that full scale stays full scale.
uint8_t Widen(uint32_t value, int bits) {
  return static_cast<uint8_t>(value << (8 - bits) | value >> (2 * bits - 8));
}

}  // namespace

void PictureConverter::ToBgra(const PictureLayout& layout, const uint8_t* picture, uint8_t* bgra) {
  if (layout.IsPlanar()) {
    YuvToBgra(layout, picture, bgra);
    return;
  }
  const size_t outStride = static_cast<size_t>(layout.width) * 4;
  for (int32_t y = 0; y < layout.height; ++y) {
    const int32_t stored = layout.bottomUp ? layout.height - 1 - y : y;
    RgbRowToBgra(layout, picture + static_cast<size_t>(stored) * layout.stride,
                 bgra + static_cast<size_t>(y) * outStride);
  }
}

void PictureConverter::RgbRowToBgra(const PictureLayout& layout, const uint8_t* row, uint8_t* out) {
  for (int32_t x = 0; x < layout.width; ++x, out += 4) {
    switch (layout.kind) {
      case PictureLayout::Kind::Rgb32:
      case PictureLayout::Kind::Rgb24: {
        const uint8_t* pixel = row + x * (layout.kind == PictureLayout::Kind::Rgb32 ? 4 : 3);
        out[0] = pixel[0];
        out[1] = pixel[1];
        out[2] = pixel[2];
        break;
      }
      case PictureLayout::Kind::Rgb555:
      case PictureLayout::Kind::Rgb565: {
        const uint32_t word = row[2 * x] | static_cast<uint32_t>(row[2 * x + 1]) << 8;
        const bool wideGreen = layout.kind == PictureLayout::Kind::Rgb565;
        out[0] = Widen(word & 0x1F, 5);
        out[1] = wideGreen ? Widen(word >> 5 & 0x3F, 6) : Widen(word >> 5 & 0x1F, 5);
        out[2] = Widen(word >> (wideGreen ? 11 : 10) & 0x1F, 5);
        break;
      }
      case PictureLayout::Kind::Yuy2:
      case PictureLayout::Kind::Uyvy: {
        // Two pixels share four bytes: Y0 U Y1 V, or U Y0 V Y1.
        const uint8_t* pair = row + (x / 2) * 4;
        const bool yuy2 = layout.kind == PictureLayout::Kind::Yuy2;
        const int32_t luma = yuy2 ? pair[(x & 1) * 2] : pair[1 + (x & 1) * 2];
        PutYuv(luma, yuy2 ? pair[1] : pair[0], yuy2 ? pair[3] : pair[2], out);
        break;
      }
      default:
        break;
    }
    out[3] = 0xFF;
  }
}

void PictureConverter::YuvToBgra(const PictureLayout& layout, const uint8_t* picture,
                                 uint8_t* bgra) {
  const size_t lumaBytes = static_cast<size_t>(layout.stride) * layout.height;
  const size_t chromaStride = layout.kind == PictureLayout::Kind::Nv12
                                  ? static_cast<size_t>((layout.width + 1) & ~1)
                                  : static_cast<size_t>((layout.width + 1) / 2);
  const size_t planeBytes = chromaStride * static_cast<size_t>((layout.height + 1) / 2);
  const uint8_t* chroma = picture + lumaBytes;
  // YV12 puts V before U, I420 U before V.
  const uint8_t* uPlane = layout.kind == PictureLayout::Kind::Yv12 ? chroma + planeBytes : chroma;
  const uint8_t* vPlane = layout.kind == PictureLayout::Kind::Yv12 ? chroma : chroma + planeBytes;
  for (int32_t y = 0; y < layout.height; ++y) {
    const uint8_t* luma = picture + static_cast<size_t>(y) * layout.stride;
    const size_t chromaRow = static_cast<size_t>(y / 2) * chromaStride;
    uint8_t* out = bgra + static_cast<size_t>(y) * layout.width * 4;
    for (int32_t x = 0; x < layout.width; ++x, out += 4) {
      int32_t u = 0;
      int32_t v = 0;
      if (layout.kind == PictureLayout::Kind::Nv12) {
        u = chroma[chromaRow + (x & ~1)];
        v = chroma[chromaRow + (x & ~1) + 1];
      } else {
        u = uPlane[chromaRow + x / 2];
        v = vPlane[chromaRow + x / 2];
      }
      PutYuv(luma[x], u, v, out);
    }
  }
}
