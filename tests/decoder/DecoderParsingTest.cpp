/*
 * Checks the decoder's byte parsers and its picture scaler against hand-made streams, format
 * blocks and small pictures. Most tests walk a table of named cases, and SCOPED_TRACE puts the
 * case into the failure message. The parser tests build their input from the shared sample units
 * with Join and FormatBlock. The larger conversion tests fill pictures with repeatable
 * pseudo-random bytes and hand the result to ExpectFrame, which compares it pixel by pixel with an
 * independent calculation: ReferencePixel for NV12 and the frame tap's PictureConverter for RGB.
 * Guard bytes behind the output show writes past its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decoder/AnnexBScanner.h"
#include "decoder/PictureScaler.h"
#include "decoder/SequenceParameterSet.h"
#include "decoder/VideoFormatBlock.h"
#include "tap/PictureConverter.h"
#include "tap/PictureLayout.h"
#include "tests/decoder/H264Samples.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace h264_samples;

// Joins the parts in order with nothing between them, so start codes and length prefixes have to
// be listed as parts of their own.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

const Bytes kLongCode = {0, 0, 0, 1};
const Bytes kShortCode = {0, 0, 1};
// The low five bits of the first byte are the unit type: 0x65 gives 5, an IDR slice, and 0x41
// below gives 1, a slice of another picture. Neither unit holds two zeros in a row or ends in a
// zero, so neither can be mistaken for a start code or lose bytes when trailing zeros are trimmed.
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x21};
const Bytes kSlice = {0x41, 0x9A, 0x02};

// Drains a fresh scanner until Next returns false and keeps the types in stream order. A unit that
// the scanner skips, such as an empty one, leaves no entry.
std::vector<int> UnitTypes(const Bytes& stream) {
  AnnexBScanner scanner(stream.data(), stream.size());
  std::vector<int> types;
  NalUnit unit;
  while (scanner.Next(&unit)) types.push_back(unit.type);
  return types;
}

TEST(AnnexBScanner, FindsUnitsBehindBothStartCodesAndCountsWhatComesBefore) {
  struct Case {
    const char* what;
    Bytes stream;
    size_t leading;
    std::vector<int> types;
  };
  // A start code claims at most one zero in front of 00 00 01. In 12 00 | 00 00 00 01 the first
  // two bytes therefore count as leading, although the second is a zero too. Without a start code
  // the whole stream is leading: 00 00 02 does not qualify, so the answer there is 5. Two start
  // codes in a row, or one at the very end, yield no unit.
  const Case cases[] = {
      {"a key frame with its parameter sets",
       Join({kLongCode, kBaselineSps, kLongCode, kBaselinePps, kShortCode, kIdr}),
       0,
       {7, 8, 5}},
      {"garbage in front", Join({{0x12, 0x34, 0x00, 0x56}, kShortCode, kSlice}), 4, {1}},
      {"garbage ending in a zero before a long code",
       Join({{0x12, 0x00}, kLongCode, kSlice}),
       2,
       {1}},
      {"trailing zeros and an empty unit",
       Join({kLongCode, kSlice, {0, 0}, kLongCode, kLongCode, kIdr, {0, 0, 0}}),
       0,
       {1, 5}},
      {"no start code at all", {0x65, 0x88, 0x00, 0x00, 0x02}, 5, {}},
      {"a start code and nothing after it", Join({{0x07}, kShortCode}), 1, {}},
      {"nothing", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // LeadingBytes is asked of a scanner of its own, before any call to Next. UnitTypes then
    // starts again from the first byte.
    EXPECT_EQ(c.leading, AnnexBScanner(c.stream.data(), c.stream.size()).LeadingBytes());
    EXPECT_EQ(c.types, UnitTypes(c.stream));
  }
}

TEST(AnnexBScanner, SummaryTellsKeyFramesParameterSetsAndBrokenHeaders) {
  const Bytes keyFrame = Join({kLongCode, kBaselineSps, kLongCode, kBaselinePps, kLongCode, kIdr});
  AccessUnitSummary summary = AnnexBScanner::Summarise(keyFrame.data(), keyFrame.size());
  EXPECT_TRUE(summary.sequenceHeader && summary.pictureHeader && summary.keyFrame && summary.slice);
  EXPECT_FALSE(summary.forbiddenBit);
  EXPECT_EQ(3, summary.units);
  // The length is asserted first, because memcmp below reads that many bytes through the summary's
  // pointer. The match from the first byte on also shows that the start code is not part of the
  // unit.
  ASSERT_EQ(kBaselineSps.size(), summary.firstSequenceHeader.length);
  EXPECT_EQ(
      0, std::memcmp(kBaselineSps.data(), summary.firstSequenceHeader.data, kBaselineSps.size()));

  // 0xE5 is 0x65 with the top bit, the forbidden one, set. Its low five bits still say 5, yet the
  // unit must not count as a key frame. The intact slice behind it must still be found, so a
  // broken header does not end the walk.
  const Bytes broken = Join({kLongCode, {0xE5, 0x01}, kLongCode, kSlice});
  summary = AnnexBScanner::Summarise(broken.data(), broken.size());
  EXPECT_TRUE(summary.forbiddenBit);
  EXPECT_FALSE(summary.sequenceHeader || summary.keyFrame);
  EXPECT_TRUE(summary.slice);
}

TEST(AnnexBScanner, RewritesLengthPrefixedUnitsAndStopsAtACutOne) {
  // Each big-endian length becomes a four-byte start code. The two-byte form further down must
  // give the same output, so the width of the prefix leaves no trace in the result.
  const Bytes twoUnits = Join({{0, 0, 0, 5}, kIdr, {0, 0, 0, 3}, kSlice});
  Bytes out;
  ASSERT_TRUE(AnnexBScanner::AppendLengthPrefixed(twoUnits.data(), twoUnits.size(), 4, &out));
  EXPECT_EQ(Join({kLongCode, kIdr, kLongCode, kSlice}), out);

  const Bytes shortPrefix = Join({{0, 5}, kIdr, {0, 3}, kSlice});
  // AppendLengthPrefixed adds to what `out` already holds, so it is emptied before each new
  // comparison.
  out.clear();
  ASSERT_TRUE(AnnexBScanner::AppendLengthPrefixed(shortPrefix.data(), shortPrefix.size(), 2, &out));
  EXPECT_EQ(Join({kLongCode, kIdr, kLongCode, kSlice}), out);

  struct Case {
    const char* what;
    Bytes data;
    int lengthSize;
  };
  // The first two faults come after a good unit: a length of 9 with 3 bytes left, and 2 bytes
  // where a prefix needs 4. The third is consistent in itself, 00 00 05 followed by five bytes, so
  // it is the length size of three that is refused. What `out` holds after a refusal is left
  // unchecked.
  const Case faults[] = {
      {"a length past the end", Join({{0, 0, 0, 5}, kIdr, {0, 0, 0, 9}, kSlice}), 4},
      {"a prefix cut short", Join({{0, 0, 0, 5}, kIdr, {0, 0}}), 4},
      {"a length size of three", Join({{0, 0, 5}, kIdr}), 3},
  };
  for (const Case& c : faults) {
    SCOPED_TRACE(c.what);
    out.clear();
    EXPECT_FALSE(
        AnnexBScanner::AppendLengthPrefixed(c.data.data(), c.data.size(), c.lengthSize, &out));
  }
}

TEST(SequenceParameterSet, ReadsThePictureSizeOfRealStreams) {
  struct Case {
    const char* what;
    const Bytes& unit;
    int profile;
    int32_t width;
    int32_t height;
  };
  // H.264 codes whole macroblocks of 16 lines, so 1080 lines are stored as 68 x 16 = 1088 and the
  // set carries a crop of 8. A parser that skipped the cropping fields would pass the first case
  // and fail the second.
  const Case cases[] = {
      {"baseline 320x240", kBaselineSps, 66, 320, 240},
      {"high 1920x1080, cropped from 1088", kHighSps, 100, 1920, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SequenceParameterSet set;
    ASSERT_TRUE(SequenceParameterSet::Parse(c.unit.data(), c.unit.size(), &set));
    EXPECT_EQ(c.profile, set.profile);
    EXPECT_EQ(c.width, set.width);
    EXPECT_EQ(c.height, set.height);
  }
}

TEST(SequenceParameterSet, RefusesOtherUnitsAndSetsCutBeforeTheSize) {
  SequenceParameterSet set;
  // A picture parameter set has type 8 instead of 7, so it must be turned away by its header byte,
  // before its payload is read as sizes.
  EXPECT_FALSE(SequenceParameterSet::Parse(kBaselinePps.data(), kBaselinePps.size(), &set));
  // The size fields of the baseline set end within its first eight bytes.
  for (size_t length = 0; length < 8; ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(SequenceParameterSet::Parse(kBaselineSps.data(), length, &set));
  }
  // Zero bits only: an Exp-Golomb code that never ends.
  Bytes zeros(32, 0);
  // 0x67 has type 7, so the unit passes the type check and the parser goes on to the zeros. An
  // Exp-Golomb code counts zeros up to the first one bit. None comes here, so the count has to
  // stop at a limit or at the end of the data.
  zeros[0] = 0x67;
  EXPECT_FALSE(SequenceParameterSet::Parse(zeros.data(), zeros.size(), &set));
}

// A format block of `kind` for a bitmap of width x height, with `tail` after the header (the
// MPEG-2 block's sequence header, its length and flags filled in).
Bytes FormatBlock(VideoFormatBlock::Kind kind, int32_t width, int32_t height, const Bytes& tail,
                  uint32_t flags = 0) {
  const bool mpeg2 = kind == VideoFormatBlock::Kind::Mpeg2Video;
  // This is the offset at which the tail goes. For the MPEG-2 block it is the position of the
  // sequence header field, and for the other two kinds it is the end of the fixed structure.
  const size_t header = kind == VideoFormatBlock::Kind::VideoInfo ? VideoFormatBlock::kVideoInfoSize
                        : mpeg2 ? VideoFormatBlock::kSequenceHeaderInMpeg2
                                : VideoFormatBlock::kVideoInfo2Size;
  // Zero-filled, so a field that is not set below reads as zero. An MPEG-2 block with an empty
  // tail thus states a sequence header length of 0.
  Bytes block(header + tail.size(), 0);
  // MPEG2VIDEOINFO begins with the fields of VIDEOINFOHEADER2, so both find the bitmap header at
  // the same offset.
  const size_t bitmap = kind == VideoFormatBlock::Kind::VideoInfo
                            ? VideoFormatBlock::kBitmapHeaderInVideoInfo
                            : VideoFormatBlock::kBitmapHeaderInVideoInfo2;
  // Copied bytewise, since an offset into a byte vector promises no alignment for a 32-bit store.
  // The height keeps its sign, which is how a caller asks for a top-down bitmap.
  std::memcpy(&block[bitmap + VideoFormatBlock::kBitmapWidthOffset], &width, 4);
  std::memcpy(&block[bitmap + VideoFormatBlock::kBitmapHeightOffset], &height, 4);
  if (mpeg2) {
    const uint32_t length = static_cast<uint32_t>(tail.size());
    std::memcpy(&block[VideoFormatBlock::kSequenceHeaderLengthInMpeg2], &length, 4);
    std::memcpy(&block[VideoFormatBlock::kFlagsInMpeg2], &flags, 4);
  }
  std::copy(tail.begin(), tail.end(), block.begin() + static_cast<std::ptrdiff_t>(header));
  return block;
}

TEST(VideoFormatBlock, TakesSizeAndSequenceHeaderFromEachKindOfBlock) {
  using Kind = VideoFormatBlock::Kind;
  const Bytes annexB = Join({kLongCode, kBaselineSps, kLongCode, kBaselinePps});
  // In the AVC1 form each parameter set has a two-byte big-endian length in front. The 24 and the
  // 5 are the sizes of the two sample units and must change with them.
  const Bytes avcLists = Join({{0, 24}, kBaselineSps, {0, 5}, kBaselinePps});
  struct Case {
    const char* what;
    Kind kind;
    Bytes block;
    bool lengthPrefixed;
    int32_t width;
    int32_t height;
    int nalLengthSize;
    Bytes sequenceHeader;
  };
  // A size in the sequence header wins over the bitmap's: 100x100 and 0x0 both come out as
  // 320x240. Without one the bitmap counts, with a negative height made positive. For AVC1 the
  // flags give the length size of the frames' units, and 0 falls back to 4. The lists inside the
  // block keep two-byte lengths whatever the flags say, and come out as Annex B. Stray bytes
  // without a start code leave the sequence header empty.
  const Case cases[] = {
      {"VIDEOINFOHEADER alone",
       Kind::VideoInfo,
       FormatBlock(Kind::VideoInfo, 640, 480, {}),
       false,
       640,
       480,
       0,
       {}},
      {"top-down VIDEOINFOHEADER2",
       Kind::VideoInfo2,
       FormatBlock(Kind::VideoInfo2, 176, -144, {}),
       false,
       176,
       144,
       0,
       {}},
      {"VIDEOINFOHEADER with stray bytes after it",
       Kind::VideoInfo,
       FormatBlock(Kind::VideoInfo, 64, 48, {1, 2, 3}),
       false,
       64,
       48,
       0,
       {}},
      {"VIDEOINFOHEADER2 with an Annex B sequence header", Kind::VideoInfo2,
       FormatBlock(Kind::VideoInfo2, 0, 0, annexB), false, 320, 240, 0, annexB},
      {"MPEG2VIDEOINFO, H264", Kind::Mpeg2Video, FormatBlock(Kind::Mpeg2Video, 320, 240, annexB),
       false, 320, 240, 0, annexB},
      {"MPEG2VIDEOINFO, AVC1 with two-byte lengths", Kind::Mpeg2Video,
       FormatBlock(Kind::Mpeg2Video, 100, 100, avcLists, 2), true, 320, 240, 2, annexB},
      {"MPEG2VIDEOINFO, AVC1 without flags", Kind::Mpeg2Video,
       FormatBlock(Kind::Mpeg2Video, 320, 240, avcLists), true, 320, 240, 4, annexB},
      {"MPEG2VIDEOINFO without a sequence header",
       Kind::Mpeg2Video,
       FormatBlock(Kind::Mpeg2Video, 320, 240, {}),
       false,
       320,
       240,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoFormatBlock parsed;
    // ASSERT ends the test at a refused block, so the fields below are read only after a
    // successful parse.
    ASSERT_EQ(
        VideoFormatBlock::Result::Parsed,
        VideoFormatBlock::Parse(c.kind, c.block.data(), c.block.size(), c.lengthPrefixed, &parsed));
    EXPECT_EQ(c.width, parsed.width);
    EXPECT_EQ(c.height, parsed.height);
    EXPECT_EQ(c.nalLengthSize, parsed.nalLengthSize);
    EXPECT_EQ(c.sequenceHeader, parsed.sequenceHeader);
  }
}

TEST(VideoFormatBlock, RefusesBlocksThatCannotDescribeAStream) {
  using Kind = VideoFormatBlock::Kind;
  using Result = VideoFormatBlock::Result;
  Bytes overlong = FormatBlock(Kind::Mpeg2Video, 320, 240, {0, 0, 0, 1, 0x67});
  // FormatBlock wrote the true length, 5. Windows stores it low byte first, so changing that one
  // byte makes the block claim 6 bytes where 5 are present.
  overlong[VideoFormatBlock::kSequenceHeaderLengthInMpeg2] = 6;
  const Bytes cut = FormatBlock(Kind::VideoInfo2, 320, 240, {});
  struct Case {
    const char* what;
    Kind kind;
    Bytes block;
    // Zero stands for the whole block, as resolved in the loop below. Only the cut case and the
    // overlong one state a length of their own.
    size_t length;
    bool lengthPrefixed;
    Result result;
  };
  // INT32_MIN has no positive counterpart in 32 bits, so it must be refused instead of negated
  // like other top-down heights. The length size of three comes with an empty sequence header, so
  // the flags alone must cause the refusal. In the last case the list announces 30 bytes and the
  // sample set has 24.
  const Case cases[] = {
      {"a VIDEOINFOHEADER2 cut short", Kind::VideoInfo2, cut, cut.size() - 1, false,
       Result::TooShort},
      {"a sequence header longer than the block", Kind::Mpeg2Video, overlong, overlong.size(),
       false, Result::TooShort},
      {"a zero width", Kind::VideoInfo, FormatBlock(Kind::VideoInfo, 0, 240, {}), 0, false,
       Result::BadSize},
      {"the most negative height", Kind::VideoInfo,
       FormatBlock(Kind::VideoInfo, 320, INT32_MIN, {}), 0, false, Result::BadSize},
      {"a width past the limit", Kind::VideoInfo, FormatBlock(Kind::VideoInfo, 100000, 240, {}), 0,
       false, Result::BadSize},
      {"an AVC1 length size of three", Kind::Mpeg2Video,
       FormatBlock(Kind::Mpeg2Video, 320, 240, {}, 3), 0, true, Result::BadSequenceHeader},
      {"a sequence header without a sequence parameter set", Kind::Mpeg2Video,
       FormatBlock(Kind::Mpeg2Video, 320, 240, Join({kLongCode, kBaselinePps})), 0, false,
       Result::BadSequenceHeader},
      {"AVC1 parameter sets with a cut length", Kind::Mpeg2Video,
       FormatBlock(Kind::Mpeg2Video, 320, 240, Join({{0, 30}, kBaselineSps}), 4), 0, true,
       Result::BadSequenceHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoFormatBlock parsed;
    // The shortened length is passed with the full vector still behind it, so it is the length
    // argument that the parser has to respect.
    const size_t length = c.length != 0 ? c.length : c.block.size();
    EXPECT_EQ(c.result,
              VideoFormatBlock::Parse(c.kind, c.block.data(), length, c.lengthPrefixed, &parsed));
  }
}

// An NV12 picture of one colour, `stride` bytes a row and `rows` luma rows in the buffer.
Bytes SolidNv12(int32_t stride, int32_t rows, uint8_t y, uint8_t u, uint8_t v) {
  // The chroma plane takes half as many bytes as the luma plane. With 16-byte rows and 16 rows
  // that is 384 bytes, chroma starting at 256. The buffer is first filled with `y`, then the loop
  // overwrites the second part with U, V pairs.
  Bytes buffer(static_cast<size_t>(stride) * rows * 3 / 2, y);
  for (size_t i = static_cast<size_t>(stride) * rows; i + 1 < buffer.size(); i += 2) {
    buffer[i] = u;
    buffer[i + 1] = v;
  }
  return buffer;
}

TEST(PictureScaler, GivesTheColoursOfStudioRangePictures) {
  struct Case {
    const char* what;
    uint8_t y, u, v;
    uint8_t blue, green, red;
  };
  // These are the nominal BT.601 values. Worked through for red: luma gives 298 * 65 = 19370 and V
  // adds 409 * 112 = 45808, and (65178 + 128) >> 8 is 255. Blue comes to -1 there and has to be
  // clamped to 0.
  const Case cases[] = {
      {"black", 16, 128, 128, 0, 0, 0},  {"white", 235, 128, 128, 255, 255, 255},
      {"red", 81, 90, 240, 0, 0, 255},   {"green", 145, 54, 34, 0, 255, 0},
      {"blue", 41, 240, 110, 255, 0, 0}, {"grey", 126, 128, 128, 128, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A padded buffer, as decoders hand out: 16-byte rows and 16 luma rows for an 8x6 picture.
    const Bytes buffer = SolidNv12(16, 16, c.y, c.u, c.v);
    Nv12Picture picture;
    // The picture has 6 rows but the chroma lies behind 16, a number that follows from the
    // buffer's length and stride. Chroma sought right after row 6 would be luma bytes and give
    // wrong colours.
    ASSERT_TRUE(Nv12Picture::Describe(buffer.data(), buffer.size(), 8, 6, 16, &picture));
    Bytes frame(8 * 6 * 4, 0);
    PictureScaler scaler;
    ASSERT_TRUE(scaler.Nv12ToRgb32(picture, frame.data(), 8, 6));
    for (size_t pixel = 0; pixel < frame.size(); pixel += 4) {
      // Bytes are in the order blue, green, red, alpha. Two steps of tolerance leave room for
      // rounding in the colours, while alpha must be exactly 255.
      EXPECT_NEAR(c.blue, frame[pixel], 2);
      EXPECT_NEAR(c.green, frame[pixel + 1], 2);
      EXPECT_NEAR(c.red, frame[pixel + 2], 2);
      EXPECT_EQ(0xFF, frame[pixel + 3]);
    }
  }
}

TEST(PictureScaler, WritesBottomUpAndScalesAnotherSizeToTheFrame) {
  // A 4x2 picture: a white top row over a black bottom row.
  Bytes buffer = SolidNv12(4, 2, 16, 128, 128);
  // The first four bytes are luma row 0, the top of the picture. Chroma stays at the neutral 128,
  // so the pixels are pure black or white.
  for (int x = 0; x < 4; ++x) buffer[x] = 235;
  Nv12Picture picture;
  ASSERT_TRUE(Nv12Picture::Describe(buffer.data(), buffer.size(), 4, 2, 4, &picture));
  // 0x55 is neither of the expected values, so a pixel the scaler left out shows up as a failure.
  Bytes frame(8 * 4 * 4, 0x55);
  PictureScaler scaler;
  ASSERT_TRUE(scaler.Nv12ToRgb32(picture, frame.data(), 8, 4));
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    // Rows 0 and 1 of the bottom-up frame are the picture's bottom (black) row.
    const uint8_t expected = row < 2 ? 0 : 255;
    // One channel is enough here, because with neutral chroma blue, green and red are equal.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(expected, frame[(row * 8 + x) * 4]);
  }
}

TEST(PictureScaler, RefusesBuffersTooSmallForThePicture) {
  const Bytes buffer(16 * 16 * 3 / 2, 0);
  Nv12Picture picture;
  struct Case {
    const char* what;
    size_t length;
    int32_t width, height, stride;
  };
  // The buffer is 384 bytes, an exact fit for 16x16. The odd-column case has 45 bytes: two luma
  // rows take 30 and leave 15, but 15 columns need 8 chroma pairs, which is 16 bytes.
  const Case cases[] = {
      {"too few rows", buffer.size(), 16, 17, 16},
      {"a stride narrower than the picture", buffer.size(), 17, 8, 16},
      {"no room for the odd column's chroma", 15 * 3, 15, 2, 15},
      {"a buffer cut short", buffer.size() - 1, 16, 16, 16},
      {"no picture", buffer.size(), 0, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(
        Nv12Picture::Describe(buffer.data(), c.length, c.width, c.height, c.stride, &picture));
  }
  // Packed: height luma rows and (height + 1) / 2 chroma rows, no more.
  EXPECT_TRUE(Nv12Picture::DescribePacked(buffer.data(), 6 * 5 + 6 * 3, 5, 5, 6, &picture));
  // Five rows need 30 luma bytes and 3 chroma rows of 6, so 48 is the exact minimum and 47 must
  // fail. The next line has bytes to spare but a stride of 4 for 5 columns.
  EXPECT_FALSE(Nv12Picture::DescribePacked(buffer.data(), 6 * 5 + 6 * 3 - 1, 5, 5, 6, &picture));
  EXPECT_FALSE(Nv12Picture::DescribePacked(buffer.data(), buffer.size(), 5, 5, 4, &picture));
}

// Expects every pixel of a bottom-up frame of frameWidth x frameHeight (top row first as `y`
// counts) to be the one `expected` writes for it, and the guard bytes after it untouched.
void ExpectFrame(const Bytes& frame, int32_t frameWidth, int32_t frameHeight,
                 const std::function<void(int32_t x, int32_t y, uint8_t* pixel)>& expected) {
  const size_t frameBytes = static_cast<size_t>(frameWidth) * frameHeight * 4;
  // Guards the indexing below. A failed ASSERT leaves this helper only, and the calling test
  // carries on.
  ASSERT_LE(frameBytes, frame.size());
  int wrong = 0;
  for (int32_t y = 0; y < frameHeight; ++y) {
    for (int32_t x = 0; x < frameWidth; ++x) {
      uint8_t pixel[4];
      expected(x, y, pixel);
      // Bottom-up: the frame's first row in memory is the picture's bottom one.
      const uint8_t* actual = &frame[((frameHeight - 1 - y) * frameWidth + x) * 4];
      // The counter rises only on a mismatch, and only the first three are reported one by one. A
      // wholly wrong frame thus gives a short log, and the check after the loops still states the
      // total.
      if (std::memcmp(pixel, actual, 4) != 0 && ++wrong <= 3) {
        ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(0, wrong);
  for (size_t guard = frameBytes; guard < frame.size(); ++guard) EXPECT_EQ(0xA5, frame[guard]);
}

// The plain arithmetic of one frame pixel: the nearest source pixel, BT.601 studio range.
void ReferencePixel(const Bytes& nv12, int32_t width, int32_t height, int32_t stride,
                    int32_t frameWidth, int32_t frameHeight, int32_t x, int32_t y, uint8_t* out) {
  // Integer division rounds down: from 40 columns to 13, x = 12 takes column 480 / 13 = 36. The
  // result stays below the width, because x stays below frameWidth.
  const int32_t column = x * width / frameWidth;
  const int32_t row = y * height / frameHeight;
  // One chroma row serves two luma rows, and clearing the lowest bit of the column finds the U of
  // its pair: columns 4 and 5 both use offset 4. The plane is taken to start right after `height`
  // rows, so this fits packed buffers and not ones with extra rows.
  const int32_t chroma = stride * height + row / 2 * stride + (column & ~1);
  // The factors are scaled by 256, so 298 stands for 255 / 219, the stretch from studio range.
  // Adding 128 before the shift rounds: luma 235 gives (65262 + 128) >> 8 = 255.
  const int32_t c = 298 * (nv12[row * stride + column] - 16);
  const int32_t d = nv12[chroma] - 128;
  const int32_t e = nv12[chroma + 1] - 128;
  const auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); };
  out[0] = clamp((c + 516 * d + 128) >> 8);
  out[1] = clamp((c - 100 * d - 208 * e + 128) >> 8);
  out[2] = clamp((c + 409 * e + 128) >> 8);
  out[3] = 0xFF;
}

// Random pictures of every kind of width (the four-pixel groups, their tails, odd columns),
// shrunk, kept and enlarged: every byte as the plain arithmetic gives it, and nothing written
// past the frame. One scaler converts them all, as a stream's does when the tile changes.
TEST(PictureScaler, ConvertsAndScalesNv12AsThePlainArithmeticDoes) {
  struct Case {
    int32_t width, height, stride, frameWidth, frameHeight;
  };
  // The strides are at least the width rounded up to even, because the last odd column still needs
  // a full U, V pair: width 1 gets stride 2. Width 13 makes three groups of four and a tail of
  // one.
  const Case cases[] = {
      {8, 2, 8, 8, 2},         {1, 1, 2, 1, 1},       {3, 3, 4, 3, 3},     {13, 5, 14, 13, 5},
      {33, 9, 48, 33, 9},      {64, 36, 64, 32, 18},  {40, 30, 40, 13, 7}, {16, 12, 16, 37, 29},
      {1280, 8, 1280, 640, 4}, {320, 4, 320, 640, 8},
  };
  PictureScaler scaler;
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                 std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight));
    // An odd height rounds its chroma rows up: 9 rows with stride 48 take 48 * (9 + 5) = 672
    // bytes.
    Bytes nv12(static_cast<size_t>(c.stride) * (c.height + (c.height + 1) / 2));
    for (uint8_t& byte : nv12) {
      // The fixed seed makes a failure repeatable, and unsigned overflow wraps by definition. The
      // byte comes from bits 16 to 23, since the low bits of such a generator repeat after a short
      // period.
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(seed >> 16);
    }
    Nv12Picture picture;
    ASSERT_TRUE(Nv12Picture::DescribePacked(nv12.data(), nv12.size(), c.width, c.height, c.stride,
                                            &picture));
    const size_t frameBytes = static_cast<size_t>(c.frameWidth) * c.frameHeight * 4;
    // Sixteen extra bytes of 0xA5 stand behind the frame for ExpectFrame to check.
    Bytes frame(frameBytes + 16, 0xA5);
    ASSERT_TRUE(scaler.Nv12ToRgb32(picture, frame.data(), c.frameWidth, c.frameHeight));
    ExpectFrame(frame, c.frameWidth, c.frameHeight, [&](int32_t x, int32_t y, uint8_t* pixel) {
      ReferencePixel(nv12, c.width, c.height, c.stride, c.frameWidth, c.frameHeight, x, y, pixel);
    });
  }
}

// Random RGB555 and RGB24 pictures of every kind of width (the eight-pixel groups, their tails,
// odd columns), stored either way up, shrunk, kept and enlarged, and one that holds every RGB555
// word: each frame pixel is the nearest pixel of the frame tap's own conversion (what a
// snapshot shows), and nothing is written past the frame. One scaler draws them all.
TEST(PictureScaler, DrawsRgbAsTheFrameTapConvertsIt) {
  constexpr int32_t k555 = RgbPicture::kRgb555;
  constexpr int32_t k24 = RgbPicture::kRgb24;
  struct Case {
    int32_t pixelBytes;
    int32_t width, height;
    bool topDown;
    int32_t frameWidth, frameHeight;
  };
  const Case cases[] = {
      {k555, 8, 2, false, 8, 2},         {k555, 1, 1, false, 1, 1},
      {k555, 3, 3, true, 3, 3},          {k555, 13, 5, false, 13, 5},
      {k555, 17, 9, true, 17, 9},        {k555, 64, 36, false, 32, 18},
      {k555, 40, 30, true, 13, 7},       {k555, 16, 12, false, 37, 29},
      {k555, 320, 240, false, 200, 150}, {k555, 256, 128, false, 256, 128},
      {k24, 1, 1, false, 1, 1},          {k24, 5, 3, false, 5, 3},
      {k24, 7, 4, true, 7, 4},           {k24, 40, 30, false, 13, 7},
      {k24, 33, 9, true, 80, 20},        {k24, 320, 240, false, 160, 120},
  };
  PictureScaler scaler;
  uint32_t seed = 54321;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pixelBytes == k555 ? "RGB555 " : "RGB24 ") +
                 std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.topDown ? " top-down" : "") + " to " + std::to_string(c.frameWidth) + "x" +
                 std::to_string(c.frameHeight));
    Bytes rgb(RgbPicture::Bytes(c.width, c.height, c.pixelBytes));
    // Rows are padded to four bytes, so the size is even and this two-byte step fills the buffer
    // completely, padding included. For RGB24 the word is just two random bytes.
    for (size_t at = 0; at + 1 < rgb.size(); at += 2) {
      seed = seed * 1103515245u + 12345u;
      // 256x128 RGB555 holds each of the 32768 words once, the unused top bit set in some.
      const uint32_t word =
          c.width == 256 ? static_cast<uint32_t>(at / 2) | (seed & 0x8000) : seed >> 16;
      rgb[at] = static_cast<uint8_t>(word);
      rgb[at + 1] = static_cast<uint8_t>(word >> 8);
    }
    PictureLayout layout;
    // The two sides take the row order differently: the layout reads it from the sign of the
    // height, RgbPicture from a flag beside a positive height.
    ASSERT_TRUE(PictureLayout::Describe(
        c.pixelBytes == k555 ? PictureLayout::Kind::Rgb555 : PictureLayout::Kind::Rgb24, c.width,
        c.topDown ? -c.height : c.height, &layout));
    // Both must agree on the row length before their pixels can be compared. With different
    // strides they would read different bytes from the second row on.
    ASSERT_EQ(layout.stride, RgbPicture::Stride(c.width, c.pixelBytes));
    Bytes snapshot(layout.BgraBytes());
    PictureConverter::ToBgra(layout, rgb.data(), snapshot.data());

    RgbPicture picture;
    ASSERT_TRUE(RgbPicture::Describe(rgb.data(), rgb.size(), c.width, c.height, c.pixelBytes,
                                     c.topDown, &picture));
    const size_t frameBytes = static_cast<size_t>(c.frameWidth) * c.frameHeight * 4;
    Bytes frame(frameBytes + 16, 0xA5);
    ASSERT_TRUE(scaler.RgbToRgb32(picture, frame.data(), c.frameWidth, c.frameHeight));
    ExpectFrame(frame, c.frameWidth, c.frameHeight, [&](int32_t x, int32_t y, uint8_t* pixel) {
      const size_t column = static_cast<size_t>(x * c.width / c.frameWidth);
      const size_t row = static_cast<size_t>(y * c.height / c.frameHeight);
      // The snapshot has its top row first and no row padding, whichever way the source is stored,
      // so `y` can index it directly. All four bytes are compared, alpha too.
      std::memcpy(pixel, &snapshot[(row * c.width + column) * 4], 4);
    });
  }
}

TEST(PictureScaler, RefusesRgbBuffersTooSmallForThePicture) {
  constexpr int32_t k555 = RgbPicture::kRgb555;
  // Five RGB555 pixels take 10 bytes, padded to 12, so three rows make 36.
  const Bytes buffer(RgbPicture::Bytes(5, 3, k555), 0);
  RgbPicture picture;
  EXPECT_TRUE(RgbPicture::Describe(buffer.data(), buffer.size(), 5, 3, k555, false, &picture));
  EXPECT_EQ(12, picture.stride) << "rows padded to four bytes";
  struct Case {
    const char* what;
    size_t length;
    int32_t width, height, pixelBytes;
  };
  // Each of the wider, taller or deeper pictures needs 48 bytes against the 36 given. One byte
  // less is refused although just padding is missing. A single 32-bit pixel would fit easily, so
  // there it is the pixel size that must be turned down.
  const Case cases[] = {
      {"the last row's padding cut off", buffer.size() - 1, 5, 3, k555},
      {"one row too many", buffer.size(), 5, 4, k555},
      {"a wider picture", buffer.size(), 7, 3, k555},
      {"RGB24 of the same size", buffer.size(), 5, 3, RgbPicture::kRgb24},
      {"32-bit pixels", buffer.size(), 1, 1, 4},
      {"no picture", buffer.size(), 0, 3, k555},
      {"a negative height", buffer.size(), 5, -3, k555},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(RgbPicture::Describe(buffer.data(), c.length, c.width, c.height, c.pixelBytes,
                                      false, &picture));
  }
}

// The decoder's padded buffer (8-byte rows, four luma rows for a 4x2 picture) packed at its own
// size, and halved: the padding goes, the nearest columns and chroma pairs stay.
TEST(PictureScaler, PacksAndScalesNv12) {
  const Bytes padded = {1,  2,  3,  4,  0, 0, 0, 0,  // luma row 0 and its padding
                        5,  6,  7,  8,  0, 0, 0, 0,  // luma row 1
                        0,  0,  0,  0,  0, 0, 0, 0,  // rows below the picture
                        0,  0,  0,  0,  0, 0, 0, 0,  //
                        20, 21, 22, 23, 0, 0, 0, 0,  // U, V pairs
                        0,  0,  0,  0,  0, 0, 0, 0};
  Nv12Picture picture;
  // The 48 bytes at stride 8 are four luma rows and two chroma rows, so chroma is read from offset
  // 32 and not from 16, where the picture's own two rows end.
  ASSERT_TRUE(Nv12Picture::Describe(padded.data(), padded.size(), 4, 2, 8, &picture));
  PictureScaler scaler;
  Bytes same(Nv12Picture::PackedBytes(4, 2) + 4, 0xA5);
  ASSERT_TRUE(scaler.Nv12ToNv12(picture, same.data(), 4, 2));
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 22, 23, 0xA5, 0xA5, 0xA5, 0xA5}), same);
  // A 2x1 picture packs into 2 luma bytes and one chroma pair. Columns 0 and 1 come from 0 * 4 / 2
  // = 0 and 1 * 4 / 2 = 2, which hold 1 and 3, and the pair is the first one, 20 and 21. The two
  // bytes after them must stay 0xA5.
  Bytes half(Nv12Picture::PackedBytes(2, 1) + 2, 0xA5);
  ASSERT_TRUE(scaler.Nv12ToNv12(picture, half.data(), 2, 1));
  EXPECT_EQ((Bytes{1, 3, 20, 21, 0xA5, 0xA5}), half);
}

}  // namespace
