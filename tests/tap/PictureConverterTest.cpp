#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tap/PictureConverter.h"
#include "tap/PictureLayout.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = PictureLayout::Kind;

// One BGRA pixel as the converter writes it.
struct Bgra {
  int b, g, r, a;
  bool operator==(const Bgra& other) const {
    return b == other.b && g == other.g && r == other.r && a == other.a;
  }
};

std::ostream& operator<<(std::ostream& out, const Bgra& p) {
  return out << "{" << p.b << "," << p.g << "," << p.r << "," << p.a << "}";
}

std::vector<Bgra> Convert(const PictureLayout& layout, const Bytes& picture) {
  // A guard byte past the end shows a write beyond the picture.
  Bytes out(layout.BgraBytes() + 1, 0xA5);
  PictureConverter::ToBgra(layout, picture.data(), out.data());
  EXPECT_EQ(out.back(), 0xA5) << "written past the picture";
  std::vector<Bgra> pixels;
  for (size_t at = 0; at + 4 <= layout.BgraBytes(); at += 4) {
    pixels.push_back({out[at], out[at + 1], out[at + 2], out[at + 3]});
  }
  return pixels;
}

PictureLayout Layout(Kind kind, int32_t width, int32_t dibHeight) {
  PictureLayout layout;
  EXPECT_TRUE(PictureLayout::Describe(kind, width, dibHeight, &layout));
  return layout;
}

const Bgra kWhite = {255, 255, 255, 255};
const Bgra kBlack = {0, 0, 0, 255};

TEST(PictureLayout, PadsRgbRowsAndSizesEveryPlane) {
  struct Case {
    const char* what;
    Kind kind;
    int32_t width;
    int32_t dibHeight;
    int32_t stride;
    bool bottomUp;
    size_t bytes;
  };
  const Case cases[] = {
      {"RGB24 rows padded to four bytes", Kind::Rgb24, 3, 2, 12, true, 24},
      {"RGB32 top-down", Kind::Rgb32, 3, -2, 12, false, 24},
      {"RGB565 of an odd width", Kind::Rgb565, 3, 1, 8, true, 8},
      {"RGB555", Kind::Rgb555, 2, 2, 4, true, 8},
      {"YUY2, top-down whatever the height's sign", Kind::Yuy2, 4, 2, 8, false, 16},
      {"NV12: pairs of chroma as wide as the luma, rounded up", Kind::Nv12, 3, 3, 3, false,
       9 + 4 * 2},
      {"YV12: two half planes", Kind::Yv12, 4, 2, 4, false, 8 + 2 * 2},
      {"I420 of an odd size", Kind::I420, 3, 3, 3, false, 9 + 2 * 2 * 2},
      {"a planar height is its size whatever its sign", Kind::I420, 2, -2, 2, false, 4 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureLayout layout;
    ASSERT_TRUE(PictureLayout::Describe(c.kind, c.width, c.dibHeight, &layout));
    EXPECT_EQ(layout.stride, c.stride);
    EXPECT_EQ(layout.bottomUp, c.bottomUp);
    EXPECT_EQ(layout.bytes, c.bytes);
    EXPECT_EQ(layout.BgraBytes(), static_cast<size_t>(c.width) * 4 * layout.height);
  }
}

TEST(PictureLayout, RefusesEmptyAndOversizedPictures) {
  PictureLayout layout;
  EXPECT_FALSE(PictureLayout::Describe(Kind::Rgb24, 0, 10, &layout));
  EXPECT_FALSE(PictureLayout::Describe(Kind::Rgb24, -4, 10, &layout));
  EXPECT_FALSE(PictureLayout::Describe(Kind::Rgb24, 10, 0, &layout));
  EXPECT_FALSE(PictureLayout::Describe(Kind::Rgb24, 10, INT32_MIN, &layout));
  EXPECT_FALSE(PictureLayout::Describe(Kind::Rgb32, 65536, 65536, &layout)) << "16 GiB";
  EXPECT_FALSE(PictureLayout::Describe(Kind::Nv12, 40000, 40000, &layout))
      << "fits as NV12, not as BGRA";
}

// Bottom-up rows come out top row first, the padding of each row skipped.
TEST(PictureConverter, TurnsRgbRowsTopDownAndSkipsTheirPadding) {
  // 3x2 RGB24, bottom-up: the first stored row is the bottom one. Padding bytes 0xEE.
  const Bytes rgb24 = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,
                       10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Convert(Layout(Kind::Rgb24, 3, 2), rgb24), (std::vector<Bgra>{{10, 11, 12, 255},
                                                                          {13, 14, 15, 255},
                                                                          {16, 17, 18, 255},
                                                                          {1, 2, 3, 255},
                                                                          {4, 5, 6, 255},
                                                                          {7, 8, 9, 255}}));
  // RGB32 top-down: the fourth byte is not alpha, which comes out opaque.
  const Bytes rgb32 = {1, 2, 3, 0, 4, 5, 6, 0};
  EXPECT_EQ(Convert(Layout(Kind::Rgb32, 1, -2), rgb32),
            (std::vector<Bgra>{{1, 2, 3, 255}, {4, 5, 6, 255}}));
}

TEST(PictureConverter, WidensSixteenBitChannelsToFullScale) {
  struct Case {
    const char* what;
    Kind kind;
    uint16_t word;
    Bgra expected;
  };
  const Case cases[] = {
      {"565 white", Kind::Rgb565, 0xFFFF, kWhite},
      {"565 pure red", Kind::Rgb565, 0xF800, {0, 0, 255, 255}},
      {"565 pure green, six bits", Kind::Rgb565, 0x07E0, {0, 255, 0, 255}},
      {"565 pure blue", Kind::Rgb565, 0x001F, {255, 0, 0, 255}},
      {"565 green's top bit alone", Kind::Rgb565, 0x0400, {0, 130, 0, 255}},
      {"555 white, the top bit unused", Kind::Rgb555, 0x7FFF, kWhite},
      {"555 pure red", Kind::Rgb555, 0x7C00, {0, 0, 255, 255}},
      {"555 pure green", Kind::Rgb555, 0x03E0, {0, 255, 0, 255}},
      {"555 black with the top bit set", Kind::Rgb555, 0x8000, kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One pixel, padded to four bytes.
    const Bytes picture = {static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8), 0, 0};
    EXPECT_EQ(Convert(Layout(c.kind, 1, 1), picture), std::vector<Bgra>{c.expected});
  }
}

// A 3x3 picture: white (luma 235, neutral chroma) but for a black centre (luma 16) and a red
// right column in the first two rows (luma 81 under the one chroma sample of red, which covers
// those two pixels). Each layout stores the same picture in its own places.
TEST(PictureConverter, ReadsEachPlanarLayoutsChromaFromItsOwnPlace) {
  const Bytes luma = {235, 235, 81, 235, 16, 81, 235, 235, 235};
  // Red in BT.601 studio range: Y 81, U 90, V 240.
  const int redU = 90;
  const int redV = 240;
  // Chroma samples: 2 columns x 2 rows; sample (1, 0) is red.
  Bytes nv12 = luma;
  for (int value : {128, 128, redU, redV, 128, 128, 128, 128})
    nv12.push_back(static_cast<uint8_t>(value));
  Bytes i420 = luma;
  for (int value : {128, redU, 128, 128}) i420.push_back(static_cast<uint8_t>(value));  // U
  for (int value : {128, redV, 128, 128}) i420.push_back(static_cast<uint8_t>(value));  // V
  Bytes yv12 = luma;
  for (int value : {128, redV, 128, 128}) yv12.push_back(static_cast<uint8_t>(value));  // V first
  for (int value : {128, redU, 128, 128}) yv12.push_back(static_cast<uint8_t>(value));

  struct Case {
    const char* what;
    Kind kind;
    const Bytes* picture;
  };
  const Case cases[] = {
      {"NV12", Kind::Nv12, &nv12}, {"I420", Kind::I420, &i420}, {"YV12", Kind::Yv12, &yv12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PictureLayout layout = Layout(c.kind, 3, 3);
    ASSERT_EQ(layout.bytes, c.picture->size());
    const std::vector<Bgra> pixels = Convert(layout, *c.picture);
    ASSERT_EQ(pixels.size(), 9u);
    EXPECT_EQ(pixels[0], kWhite);
    EXPECT_EQ(pixels[4], kBlack) << "the centre";
    EXPECT_EQ(pixels[8], kWhite) << "the last row reads the second chroma row";
    EXPECT_EQ(pixels[2], (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(pixels[5], (Bgra{0, 0, 255, 255})) << "the second row shares the first's chroma";
    EXPECT_EQ(pixels[1], kWhite) << "the column left of the red sample";
  }
}

// Packed YUV: two pixels share one U and one V, each keeps its own luma.
TEST(PictureConverter, ReadsPackedYuvInEitherByteOrder) {
  // Black then white, chroma neutral; then a red pixel (Y 81, U 90, V 240) beside another.
  const Bytes yuy2 = {16, 128, 235, 128, 81, 90, 81, 240};
  const Bytes uyvy = {128, 16, 128, 235, 90, 81, 240, 81};
  const std::vector<Bgra> expected = {kBlack, kWhite, {0, 0, 255, 255}, {0, 0, 255, 255}};
  EXPECT_EQ(Convert(Layout(Kind::Yuy2, 4, 1), yuy2), expected);
  EXPECT_EQ(Convert(Layout(Kind::Uyvy, 4, 1), uyvy), expected);
}

}  // namespace
