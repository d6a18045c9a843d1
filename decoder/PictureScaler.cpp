#include "decoder/PictureScaler.h"

#include <cstring>
#include <new>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define TELVORO_SSE2 1
// The 32-bit build's baseline is older than SSE2; every processor the supported Windows
// versions run on has it.
#define TELVORO_SSE2_FUNCTION __attribute__((target("sse2")))
#endif

namespace {

uint8_t Clamp(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The plain conversion of one pixel; the SSE2 path computes exactly this.
void ConvertPixel(int16_t y, int16_t d, int16_t e, uint8_t* out) {
  const int32_t c = 298 * y + 128;
  out[0] = Clamp((c + 516 * d) >> 8);
  out[1] = Clamp((c - 100 * d - 208 * e) >> 8);
  out[2] = Clamp((c + 409 * e) >> 8);
  out[3] = 0xFF;
}

#if defined(TELVORO_SSE2)
// Two 16-bit factors in each 32-bit lane, for a multiply-add of (first, second) pairs.
TELVORO_SSE2_FUNCTION __m128i Factors(int16_t first, int16_t second) {
  return _mm_set1_epi32(
      static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(first)) |
                           static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
}

// Four pixels: the luma term as 298 * y + 128 * 1 and each colour's chroma term as one
// multiply-add of the (d, e) pairs, in 32 bits like the plain loop, then packed with
// saturation to bytes (the clamp) and interleaved to B, G, R, A.
TELVORO_SSE2_FUNCTION __m128i ConvertFour(__m128i lumaOnes, __m128i pairs) {
  const __m128i c = _mm_madd_epi16(lumaOnes, Factors(298, 128));
  const __m128i blue = _mm_srai_epi32(_mm_add_epi32(c, _mm_madd_epi16(pairs, Factors(516, 0))), 8);
  const __m128i green =
      _mm_srai_epi32(_mm_add_epi32(c, _mm_madd_epi16(pairs, Factors(-100, -208))), 8);
  const __m128i red = _mm_srai_epi32(_mm_add_epi32(c, _mm_madd_epi16(pairs, Factors(0, 409))), 8);
  const __m128i alpha = _mm_set1_epi32(255);
  // Bytes B0..B3 R0..R3 G0..G3 A0..A3, then B0 G0 B1 G1 .. R0 A0 R1 A1 .., then B0 G0 R0 A0 ..
  const __m128i packed =
      _mm_packus_epi16(_mm_packs_epi32(blue, red), _mm_packs_epi32(green, alpha));
  const __m128i pairsOfBytes = _mm_unpacklo_epi8(packed, _mm_srli_si128(packed, 8));
  return _mm_unpacklo_epi16(pairsOfBytes, _mm_srli_si128(pairsOfBytes, 8));
}

TELVORO_SSE2_FUNCTION int32_t ConvertRowSse2(const int16_t* y, const int16_t* d, const int16_t* e,
                                             uint8_t* out, int32_t width) {
  const __m128i ones = _mm_set1_epi16(1);
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i blue = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
    const __m128i red = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + x));
    const __m128i low = ConvertFour(_mm_unpacklo_epi16(luma, ones), _mm_unpacklo_epi16(blue, red));
    const __m128i high = ConvertFour(_mm_unpackhi_epi16(luma, ones), _mm_unpackhi_epi16(blue, red));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + 16), high);
  }
  return x;
}
#endif

void ConvertRow(const int16_t* y, const int16_t* d, const int16_t* e, uint8_t* out, int32_t width) {
  int32_t x = 0;
#if defined(TELVORO_SSE2)
  x = ConvertRowSse2(y, d, e, out, width);
#endif
  for (; x < width; ++x) ConvertPixel(y[x], d[x], e[x], out + x * 4);
}

// A 5-bit channel over 8 bits, its top bits repeated below, so that full scale stays full.
uint8_t Widen5(uint32_t value) { return static_cast<uint8_t>(value << 3 | value >> 2); }

// The plain conversion of one RGB555 word (two bytes, low byte first); the SSE2 path computes
// exactly this.
void ConvertWord(const uint8_t* word, uint8_t* out) {
  const uint32_t value = word[0] | static_cast<uint32_t>(word[1]) << 8;
  out[0] = Widen5(value & 0x1F);
  out[1] = Widen5(value >> 5 & 0x1F);
  out[2] = Widen5(value >> 10 & 0x1F);
  out[3] = 0xFF;
}

#if defined(TELVORO_SSE2)
TELVORO_SSE2_FUNCTION __m128i Widen5Lanes(__m128i fives) {
  return _mm_or_si128(_mm_slli_epi16(fives, 3), _mm_srli_epi16(fives, 2));
}

// Eight words at a time: each channel masked out and widened in 16-bit lanes, packed to bytes
// and interleaved to B, G, R, A.
TELVORO_SSE2_FUNCTION int32_t ConvertWordsSse2(const uint8_t* words, uint8_t* out, int32_t width) {
  const __m128i mask = _mm_set1_epi16(0x1F);
  const __m128i alpha = _mm_set1_epi16(0xFF);
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + x * 2));
    const __m128i blue = Widen5Lanes(_mm_and_si128(word, mask));
    const __m128i green = Widen5Lanes(_mm_and_si128(_mm_srli_epi16(word, 5), mask));
    const __m128i red = Widen5Lanes(_mm_and_si128(_mm_srli_epi16(word, 10), mask));
    // Bytes B0..B7 G0..G7 and R0..R7 A0..A7, then B0 G0 B1 G1 .. and R0 A0 R1 A1 .., then
    // B0 G0 R0 A0 ..
    const __m128i blueGreen = _mm_packus_epi16(blue, green);
    const __m128i redAlpha = _mm_packus_epi16(red, alpha);
    const __m128i blueGreenPairs = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
    const __m128i redAlphaPairs = _mm_unpacklo_epi8(redAlpha, _mm_srli_si128(redAlpha, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                     _mm_unpacklo_epi16(blueGreenPairs, redAlphaPairs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + 16),
                     _mm_unpackhi_epi16(blueGreenPairs, redAlphaPairs));
  }
  return x;
}
#endif

void ConvertWords(const uint8_t* words, uint8_t* out, int32_t width) {
  int32_t x = 0;
#if defined(TELVORO_SSE2)
  x = ConvertWordsSse2(words, out, width);
#endif
  for (; x < width; ++x) ConvertWord(words + x * 2, out + x * 4);
}

// Blue, green and red bytes take an opaque alpha byte.
void ConvertTriplets(const uint8_t* triplets, uint8_t* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x, triplets += 3, out += 4) {
    out[0] = triplets[0];
    out[1] = triplets[1];
    out[2] = triplets[2];
    out[3] = 0xFF;
  }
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
  *picture = {data, length, width, height, stride, lumaRows * rowBytes};
  return true;
}

bool Nv12Picture::DescribePacked(const uint8_t* data, size_t length, int32_t width, int32_t height,
                                 int32_t stride, Nv12Picture* picture) {
  if (data == nullptr || width <= 0 || height <= 0 || stride < ((width + 1) & ~1)) return false;
  const size_t lumaBytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  const size_t chromaRows = (static_cast<size_t>(height) + 1) / 2;
  if (lumaBytes + chromaRows * static_cast<size_t>(stride) > length) return false;
  *picture = {data, length, width, height, stride, lumaBytes};
  return true;
}

bool RgbPicture::Describe(const uint8_t* data, size_t length, int32_t width, int32_t height,
                          int32_t pixelBytes, bool topDown, RgbPicture* picture) {
  if (pixelBytes != kRgb555 && pixelBytes != kRgb24) return false;
  if (data == nullptr || width <= 0 || height <= 0 || width > INT32_MAX / 4 - 1) return false;
  if (Bytes(width, height, pixelBytes) > length) return false;
  *picture = {data, length, width, height, pixelBytes, Stride(width, pixelBytes), topDown};
  return true;
}

bool PictureScaler::MapColumns(int32_t sourceWidth, int32_t frameWidth) {
  const size_t width = static_cast<size_t>(frameWidth);
  if (mappedSource == sourceWidth && mappedFrame == frameWidth) return true;
  if (mappedFrame != frameWidth) {
    mappedSource = mappedFrame = 0;
    columns.reset(new (std::nothrow) int32_t[width]);
    luma.reset(new (std::nothrow) int16_t[width]);
    blueDifference.reset(new (std::nothrow) int16_t[width]);
    redDifference.reset(new (std::nothrow) int16_t[width]);
    pixels.reset(new (std::nothrow) uint8_t[width * RgbPicture::kRgb24]);
    if (!columns || !luma || !blueDifference || !redDifference || !pixels) return false;
  }
  for (int32_t x = 0; x < frameWidth; ++x) {
    columns[x] = static_cast<int32_t>(int64_t{x} * sourceWidth / frameWidth);
  }
  mappedSource = sourceWidth;
  mappedFrame = frameWidth;
  return true;
}

bool PictureScaler::Nv12ToRgb32(const Nv12Picture& picture, uint8_t* frame, int32_t frameWidth,
                                int32_t frameHeight) {
  if (frameWidth <= 0 || frameHeight <= 0 || !MapColumns(picture.width, frameWidth)) return false;
  const size_t stride = static_cast<size_t>(picture.stride);
  for (int32_t y = 0; y < frameHeight; ++y) {
    const size_t sourceRow = static_cast<size_t>(int64_t{y} * picture.height / frameHeight);
    const uint8_t* lumaRow = picture.data + sourceRow * stride;
    const uint8_t* chromaRow = picture.data + picture.chromaOffset + sourceRow / 2 * stride;
    for (int32_t x = 0; x < frameWidth; ++x) {
      const int32_t column = columns[x];
      const int32_t pair = column & ~1;
      luma[x] = static_cast<int16_t>(lumaRow[column] - 16);
      blueDifference[x] = static_cast<int16_t>(chromaRow[pair] - 128);
      redDifference[x] = static_cast<int16_t>(chromaRow[pair + 1] - 128);
    }
    // Bottom-up: the picture's top row is the frame's last.
    uint8_t* out = frame + static_cast<size_t>(frameHeight - 1 - y) * frameWidth * 4;
    ConvertRow(luma.get(), blueDifference.get(), redDifference.get(), out, frameWidth);
  }
  return true;
}

bool PictureScaler::RgbToRgb32(const RgbPicture& picture, uint8_t* frame, int32_t frameWidth,
                               int32_t frameHeight) {
  if (frameWidth <= 0 || frameHeight <= 0 || !MapColumns(picture.width, frameWidth)) return false;
  const bool sameWidth = picture.width == frameWidth;
  const int32_t pixelBytes = picture.pixelBytes;
  for (int32_t y = 0; y < frameHeight; ++y) {
    const int32_t sourceRow = static_cast<int32_t>(int64_t{y} * picture.height / frameHeight);
    const int32_t stored = picture.topDown ? sourceRow : picture.height - 1 - sourceRow;
    const uint8_t* in = picture.data + static_cast<size_t>(stored) * picture.stride;
    if (!sameWidth) {
      for (int32_t x = 0; x < frameWidth; ++x) {
        std::memcpy(&pixels[x * pixelBytes], in + columns[x] * pixelBytes,
                    static_cast<size_t>(pixelBytes));
      }
    }
    const uint8_t* row = sameWidth ? in : pixels.get();
    // Bottom-up: the picture's top row is the frame's last.
    uint8_t* out = frame + static_cast<size_t>(frameHeight - 1 - y) * frameWidth * 4;
    if (pixelBytes == RgbPicture::kRgb555) {
      ConvertWords(row, out, frameWidth);
    } else {
      ConvertTriplets(row, out, frameWidth);
    }
  }
  return true;
}

bool PictureScaler::Nv12ToNv12(const Nv12Picture& picture, uint8_t* frame, int32_t frameWidth,
                               int32_t frameHeight) {
  if (frameWidth <= 0 || frameHeight <= 0 || !MapColumns(picture.width, frameWidth)) return false;
  const bool sameWidth = picture.width == frameWidth;
  const size_t stride = static_cast<size_t>(picture.stride);
  const size_t frameStride = static_cast<size_t>(Nv12Picture::PackedStride(frameWidth));
  for (int32_t y = 0; y < frameHeight; ++y) {
    const size_t sourceRow = static_cast<size_t>(int64_t{y} * picture.height / frameHeight);
    const uint8_t* in = picture.data + sourceRow * stride;
    uint8_t* out = frame + static_cast<size_t>(y) * frameStride;
    if (sameWidth) {
      std::memcpy(out, in, static_cast<size_t>(frameWidth));
      continue;
    }
    for (int32_t x = 0; x < frameWidth; ++x) out[x] = in[columns[x]];
  }
  uint8_t* chroma = frame + static_cast<size_t>(frameHeight) * frameStride;
  // Each chroma row serves two frame rows; it is the chroma row of the first one's source row.
  for (int32_t y = 0; y < frameHeight; y += 2) {
    const size_t sourceRow = static_cast<size_t>(int64_t{y} * picture.height / frameHeight);
    const uint8_t* in = picture.data + picture.chromaOffset + sourceRow / 2 * stride;
    uint8_t* out = chroma + static_cast<size_t>(y / 2) * frameStride;
    if (sameWidth) {
      std::memcpy(out, in, frameStride);
      continue;
    }
    for (int32_t x = 0; x < frameWidth; x += 2) {
      const int32_t pair = columns[x] & ~1;
      out[x] = in[pair];
      out[x + 1] = in[pair + 1];
    }
  }
  return true;
}
