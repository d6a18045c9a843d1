#pragma once

#include <cstdint>

#include "framework/MediaTypeRecord.h"
#include "framework/RuntimeServices.h"

// The uncompressed picture types the library's filters pass between them, each described by a
// VIDEOINFOHEADER, and their sizes: packed NV12 (the decoder's output), bottom-up RGB555 and
// RGB24 (what the scaler takes from a platform decoder that is exact only in one of them) and
// bottom-up RGB32 (what the scaler hands the renderer). Also how such a type reads back.
namespace PictureTypes {

int32_t Nv12Bytes(int32_t width, int32_t height);
int32_t Rgb555Bytes(int32_t width, int32_t height);
int32_t Rgb24Bytes(int32_t width, int32_t height);
int32_t Rgb32Bytes(int32_t width, int32_t height);

HRESULT DescribeNv12(int32_t width, int32_t height, MediaTypeRecord* type);
HRESULT DescribeRgb555(int32_t width, int32_t height, MediaTypeRecord* type);
HRESULT DescribeRgb24(int32_t width, int32_t height, MediaTypeRecord* type);
HRESULT DescribeRgb32(int32_t width, int32_t height, MediaTypeRecord* type);

// What a picture type says of its pictures; only the kinds below are read.
struct Layout {
  enum class Kind { Nv12, Rgb555, Rgb24, Rgb32 } kind = Kind::Nv12;
  int32_t width = 0;
  int32_t height = 0;
  bool topDown = false;  // RGB only; NV12 is always top-down
};
// False for anything else: another subtype, another format block, a size out of bounds.
bool Read(const AM_MEDIA_TYPE& type, Layout* layout);

}  // namespace PictureTypes
