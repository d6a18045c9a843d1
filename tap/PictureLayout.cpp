#include "tap/PictureLayout.h"

namespace {

int32_t BitsPerPixel(PictureLayout::Kind kind) {
  switch (kind) {
    case PictureLayout::Kind::Rgb555:
    case PictureLayout::Kind::Rgb565:
    case PictureLayout::Kind::Yuy2:
    case PictureLayout::Kind::Uyvy:
      return 16;
    case PictureLayout::Kind::Rgb24:
      return 24;
    case PictureLayout::Kind::Rgb32:
      return 32;
    case PictureLayout::Kind::Nv12:
    case PictureLayout::Kind::Yv12:
    case PictureLayout::Kind::I420:
      break;
  }
  return 8;
}

}  // namespace

bool PictureLayout::Describe(Kind kind, int32_t width, int32_t dibHeight, PictureLayout* layout) {
  if (width <= 0 || dibHeight == 0 || dibHeight == INT32_MIN) return false;
  PictureLayout described;
  described.kind = kind;
  described.width = width;
  described.height = dibHeight < 0 ? -dibHeight : dibHeight;
  const int64_t rows = described.height;
  int64_t bytes = 0;
  if (described.IsPlanar()) {
    const int64_t chromaRows = (rows + 1) / 2;
    // NV12 has one plane of interleaved pairs as wide as the luma; YV12 and I420 two planes of
    // half the width.
    const int64_t chromaBytes = kind == Kind::Nv12 ? ((width + 1) & ~int64_t{1}) * chromaRows
                                                   : (width + 1) / 2 * chromaRows * 2;
    described.stride = width;
    bytes = int64_t{width} * rows + chromaBytes;
  } else {
    const int64_t stride = (int64_t{width} * BitsPerPixel(kind) / 8 + 3) & ~int64_t{3};
    if (stride > INT32_MAX) return false;
    described.stride = static_cast<int32_t>(stride);
    described.bottomUp = dibHeight > 0 && !described.IsPackedYuv();
    bytes = stride * rows;
  }
  if (bytes > INT32_MAX || described.BgraBytes() > static_cast<size_t>(INT32_MAX)) return false;
  described.bytes = static_cast<size_t>(bytes);
  *layout = described;
  return true;
}
