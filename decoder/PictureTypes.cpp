/*
 * Translates between picture sizes and DirectShow media types in both directions. Going out, a
 * describing function works out the picture's byte count and passes it with its subtype to one
 * shared builder. Coming in, Read checks the outer type first, then that subtype and bitmap header
 * agree, then the size, and fills the caller's layout only when all of it holds. Nothing is kept
 * between calls.
 */
#include "decoder/PictureTypes.h"

#include <cstdlib>

#include "decoder/PictureScaler.h"
#include "decoder/SequenceParameterSet.h"

namespace {

// The largest picture the decoder takes; keeps every size below within 32 bits.
constexpr int32_t kMaxSide = SequenceParameterSet::kMaxDimension;

// The format block is a local that pbFormat points at, so the described type is valid only while
// Assign runs.
HRESULT Describe(const GUID& subtype, DWORD compression, WORD bitCount, int32_t width,
                 int32_t height, int32_t bytes, MediaTypeRecord* type) {
  VIDEOINFOHEADER video = {};
  video.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  video.bmiHeader.biWidth = width;
  video.bmiHeader.biHeight = height;  // bottom-up for RGB; NV12 ignores the sign
  video.bmiHeader.biPlanes = 1;
  video.bmiHeader.biBitCount = bitCount;
  video.bmiHeader.biCompression = compression;
  video.bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
  AM_MEDIA_TYPE described = {};
  described.majortype = MEDIATYPE_Video;
  described.subtype = subtype;
  described.bFixedSizeSamples = TRUE;
  described.lSampleSize = static_cast<ULONG>(bytes);
  described.formattype = FORMAT_VideoInfo;
  described.cbFormat = sizeof video;
  described.pbFormat = reinterpret_cast<BYTE*>(&video);
  return Assign(type, &described);
}

// Subtype and header must tell the same story: RGB24 with a bit count of 32 is refused. On false,
// *kind may already be written and means nothing.
bool KindOf(const AM_MEDIA_TYPE& type, const BITMAPINFOHEADER& header,
            PictureTypes::Layout::Kind* kind) {
  using Kind = PictureTypes::Layout::Kind;
  if (IsEqualGUID(type.subtype, MEDIASUBTYPE_NV12)) {
    *kind = Kind::Nv12;
    return header.biCompression == MAKEFOURCC('N', 'V', '1', '2');
  }
  // The RGB kinds are read as plain pixels without colour masks, so BI_BITFIELDS ends here.
  if (header.biCompression != BI_RGB) return false;
  if (IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB555) && header.biBitCount == 16) {
    *kind = Kind::Rgb555;
    return true;
  }
  if (IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB24) && header.biBitCount == 24) {
    *kind = Kind::Rgb24;
    return true;
  }
  if (IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB32) && header.biBitCount == 32) {
    *kind = Kind::Rgb32;
    return true;
  }
  return false;
}

}  // namespace

namespace PictureTypes {

int32_t Nv12Bytes(int32_t width, int32_t height) {
  return static_cast<int32_t>(Nv12Picture::PackedBytes(width, height));
}

int32_t Rgb555Bytes(int32_t width, int32_t height) {
  return static_cast<int32_t>(RgbPicture::Bytes(width, height, RgbPicture::kRgb555));
}

int32_t Rgb24Bytes(int32_t width, int32_t height) {
  return static_cast<int32_t>(RgbPicture::Bytes(width, height, RgbPicture::kRgb24));
}

// Four-byte pixels keep rows DWORD-aligned without padding. At the limit, 8192 * 8192 * 4 =
// 268435456 still fits an int32_t.
int32_t Rgb32Bytes(int32_t width, int32_t height) { return width * height * 4; }

HRESULT DescribeNv12(int32_t width, int32_t height, MediaTypeRecord* type) {
  return Describe(MEDIASUBTYPE_NV12, MAKEFOURCC('N', 'V', '1', '2'), 12, width, height,
                  Nv12Bytes(width, height), type);
}

HRESULT DescribeRgb555(int32_t width, int32_t height, MediaTypeRecord* type) {
  return Describe(MEDIASUBTYPE_RGB555, BI_RGB, 16, width, height, Rgb555Bytes(width, height), type);
}

HRESULT DescribeRgb24(int32_t width, int32_t height, MediaTypeRecord* type) {
  return Describe(MEDIASUBTYPE_RGB24, BI_RGB, 24, width, height, Rgb24Bytes(width, height), type);
}

HRESULT DescribeRgb32(int32_t width, int32_t height, MediaTypeRecord* type) {
  return Describe(MEDIASUBTYPE_RGB32, BI_RGB, 32, width, height, Rgb32Bytes(width, height), type);
}

bool Read(const AM_MEDIA_TYPE& type, Layout* layout) {
  // The block's length is tested before the cast below, which reads a whole VIDEOINFOHEADER.
  if (!IsEqualGUID(type.majortype, MEDIATYPE_Video) ||
      !IsEqualGUID(type.formattype, FORMAT_VideoInfo) || type.pbFormat == nullptr ||
      type.cbFormat < sizeof(VIDEOINFOHEADER)) {
    return false;
  }
  const BITMAPINFOHEADER& header =
      reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  Layout read;
  if (!KindOf(type, header, &read.kind)) return false;
  if (header.biWidth <= 0 || header.biWidth > kMaxSide || header.biHeight == 0 ||
      std::abs(header.biHeight) > kMaxSide) {
    return false;
  }
  read.width = header.biWidth;
  read.height = std::abs(header.biHeight);
  // The sign of the height holds the row order: RGB with -480 gives height 480 and topDown true,
  // +480 gives false.
  read.topDown = read.kind == Layout::Kind::Nv12 || header.biHeight < 0;
  *layout = read;
  return true;
}

}  // namespace PictureTypes
