#include "record/AviWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/record/AviFileReader.h"
#include "tests/record/AviProbe.h"
#include "tests/record/MemoryRecordingFile.h"

namespace {

constexpr int32_t kWidth = 8;
constexpr int32_t kHeight = 8;
constexpr uint32_t kFrameBytes = kWidth * kHeight * 3;

void PutLe32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A BITMAPINFOHEADER: 8x8 pixels, 24 bits, with the given compression.
AviStreamFormat SmallPicture(uint32_t compression = 0, int64_t frameTime = 400000) {
  AviStreamFormat format;
  format.bitmapInfo.assign(40, 0);
  PutLe32(&format.bitmapInfo, 0, 40);
  PutLe32(&format.bitmapInfo, 4, kWidth);
  PutLe32(&format.bitmapInfo, 8, kHeight);
  format.bitmapInfo[12] = 1;   // planes
  format.bitmapInfo[14] = 24;  // bits per pixel
  PutLe32(&format.bitmapInfo, 16, compression);
  PutLe32(&format.bitmapInfo, 20, kFrameBytes);
  format.avgTimePerFrame = frameTime;
  return format;
}

// A WAVEFORMATEX, mono at 8 kHz, of the format tag (1 PCM: 16 bits; 7 µ-law: 8 bits).
AviStreamFormat SmallSound(uint16_t tag, uint16_t blockAlign) {
  AviStreamFormat format;
  format.waveFormat.assign(18, 0);
  format.waveFormat[0] = static_cast<uint8_t>(tag);
  format.waveFormat[2] = 1;  // channels
  PutLe32(&format.waveFormat, 4, 8000);
  PutLe32(&format.waveFormat, 8, 8000u * blockAlign);
  format.waveFormat[12] = static_cast<uint8_t>(blockAlign);
  format.waveFormat[14] = static_cast<uint8_t>(8 * blockAlign);
  return format;
}

// `packets` packets of 40 ms of sound, closed.
std::vector<uint8_t> RecordSound(const AviStreamFormat& format, int packets) {
  std::vector<uint8_t> bytes;
  MemoryRecordingFile file(&bytes);
  AviWriter writer(&file, format);
  EXPECT_EQ(writer.Begin(), AviWriter::Status::Ok);
  const std::vector<uint8_t> sound(320u * format.waveFormat[12], 0x40);
  for (int i = 0; i < packets; ++i) {
    EXPECT_EQ(writer.WriteFrame(sound.data(), static_cast<uint32_t>(sound.size()), true),
              AviWriter::Status::Ok);
  }
  EXPECT_EQ(writer.Finish(), AviWriter::Status::Ok);
  return bytes;
}

std::vector<uint8_t> Picture(uint32_t seed) {
  std::vector<uint8_t> pixels(kFrameBytes);
  for (uint32_t i = 0; i < kFrameBytes; ++i) pixels[i] = static_cast<uint8_t>(seed * 31 + i);
  return pixels;
}

// Writes `frames` pictures (an empty frame where `empty` says so) and, when `finish`, closes.
std::vector<uint8_t> Record(int frames, bool finish, AviWriter::Limits limits = {},
                            const std::vector<int>& empty = {}) {
  std::vector<uint8_t> bytes;
  MemoryRecordingFile file(&bytes);
  AviWriter writer(&file, SmallPicture(), limits);
  EXPECT_EQ(writer.Begin(), AviWriter::Status::Ok);
  for (int i = 0; i < frames; ++i) {
    const bool isEmpty = std::find(empty.begin(), empty.end(), i) != empty.end();
    const std::vector<uint8_t> pixels = Picture(static_cast<uint32_t>(i));
    EXPECT_EQ(writer.WriteFrame(pixels.data(), isEmpty ? 0 : kFrameBytes, !isEmpty),
              AviWriter::Status::Ok);
  }
  if (finish) {
    EXPECT_EQ(writer.Finish(), AviWriter::Status::Ok);
  }
  return bytes;
}

// Every indexed frame is a chunk of the movi lists, in order, of the size the index says, and
// carries the picture that was written.
void ExpectIndexMatchesFrames(const AviFileReader& file, const std::vector<int>& empty = {}) {
  ASSERT_EQ(file.indexed.size(), file.movieChunks.size());
  for (size_t i = 0; i < file.indexed.size(); ++i) {
    ASSERT_EQ(file.indexed[i].dataOffset, file.movieChunks[i]) << "frame " << i;
    const bool isEmpty = std::find(empty.begin(), empty.end(), static_cast<int>(i)) != empty.end();
    ASSERT_EQ(file.indexed[i].size, isEmpty ? 0u : kFrameBytes) << "frame " << i;
    EXPECT_EQ(file.indexed[i].keyFrame, !isEmpty);
    if (isEmpty) continue;
    const std::vector<uint8_t> pixels = Picture(static_cast<uint32_t>(i));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(),
                           file.bytes.begin() + static_cast<long>(file.indexed[i].dataOffset)))
        << "frame " << i;
  }
}

TEST(AviWriterTest, AClosedFileIndexesEveryFrameInBothIndexes) {
  const std::vector<int> empty = {3, 4, 40};
  const std::vector<uint8_t> bytes = Record(60, true, {}, empty);
  const AviFileReader file(bytes);
  ASSERT_TRUE(file.valid) << file.problem;
  EXPECT_EQ(file.riffForms, std::vector<std::string>{"AVI "});
  EXPECT_EQ(file.trailingBytes, 0u);
  EXPECT_EQ(file.movieChunks.size(), 60u);
  ExpectIndexMatchesFrames(file, empty);
  EXPECT_EQ(file.legacyEntries, 60u);
  EXPECT_EQ(file.mainFlags & 0x10, 0x10u) << "AVIF_HASINDEX";
  EXPECT_EQ(file.length, 60u);
  EXPECT_EQ(file.mainTotalFrames, 60u);
  EXPECT_EQ(file.extendedTotalFrames, 60u);
  EXPECT_EQ(file.streamFormat, SmallPicture().bitmapInfo);
}

// The stream header's rate is the frame time's, reduced; no frame time means 25 a second. The
// index holds one second of frames per chunk.
TEST(AviWriterTest, RateComesFromTheFrameTime) {
  struct Case {
    int64_t frameTime;
    uint32_t rate, scale, framesPerIndex;
  };
  const Case cases[] = {{400000, 25, 1, 25},
                        {0, 25, 1, 25},
                        {333667, 10000000, 333667, 30},
                        {10000000, 1, 1, 1},
                        {20000000, 1, 2, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    MemoryRecordingFile file(&bytes);
    AviWriter writer(&file, SmallPicture(0, c.frameTime));
    ASSERT_EQ(writer.Begin(), AviWriter::Status::Ok);
    ASSERT_EQ(writer.Finish(), AviWriter::Status::Ok);
    const AviFileReader read(bytes);
    ASSERT_TRUE(read.valid) << read.problem;
    EXPECT_EQ(read.rate, c.rate) << c.frameTime;
    EXPECT_EQ(read.scale, c.scale) << c.frameTime;
    EXPECT_EQ(writer.FramesPerIndex(), c.framesPerIndex) << c.frameTime;
  }
}

TEST(AviWriterTest, TheHandlerIsThePicturesCompression) {
  std::vector<uint8_t> bytes;
  MemoryRecordingFile file(&bytes);
  const uint32_t cvid = 'c' | 'v' << 8 | 'i' << 16 | 'd' << 24;
  AviWriter writer(&file, SmallPicture(cvid));
  ASSERT_EQ(writer.Begin(), AviWriter::Status::Ok);
  const uint8_t frame[5] = {1, 2, 3, 4, 5};  // an odd length is padded
  ASSERT_EQ(writer.WriteFrame(frame, sizeof frame, true), AviWriter::Status::Ok);
  ASSERT_EQ(writer.Finish(), AviWriter::Status::Ok);
  const AviFileReader read(bytes);
  ASSERT_TRUE(read.valid) << read.problem;
  EXPECT_EQ(read.handler, cvid);
  ASSERT_EQ(read.indexed.size(), 1u);
  EXPECT_EQ(read.indexed[0].size, 5u);
}

// Past the segment size the frames go on in AVIX segments; both indexes stay right.
TEST(AviWriterTest, ALargeRecordingContinuesInFurtherSegments) {
  AviWriter::Limits limits;
  limits.segmentBytes = 16 * 1024;
  limits.indexEntries = 64;
  const std::vector<uint8_t> bytes = Record(300, true, limits);
  const AviFileReader file(bytes);
  ASSERT_TRUE(file.valid) << file.problem;
  ASSERT_GT(file.riffForms.size(), 3u);
  EXPECT_EQ(file.riffForms[0], "AVI ");
  for (size_t i = 1; i < file.riffForms.size(); ++i) EXPECT_EQ(file.riffForms[i], "AVIX");
  EXPECT_EQ(file.trailingBytes, 0u);
  ExpectIndexMatchesFrames(file);
  EXPECT_EQ(file.movieChunks.size(), 300u);
  EXPECT_EQ(file.length, 300u);
  EXPECT_EQ(file.extendedTotalFrames, 300u);
  EXPECT_EQ(file.legacyEntries, file.mainTotalFrames) << "idx1 covers the first segment";
  EXPECT_LT(file.mainTotalFrames, 300u);
  // Every segment keeps to its size.
  for (uint64_t at = 0; at < bytes.size();) {
    const uint64_t size = file.Le32(at + 4) + 8;
    EXPECT_LE(size, limits.segmentBytes);
    at += size;
  }
}

// A writer that dies leaves a file whose header and index cover every whole second written;
// the frames since then may be lost.
TEST(AviWriterTest, AFileCutOffIsIndexedUpToItsLastSecond) {
  const std::vector<uint8_t> bytes = Record(62, false);
  const AviFileReader file(bytes);
  ASSERT_TRUE(file.valid) << file.problem;
  EXPECT_EQ(file.length, 50u);
  ASSERT_EQ(file.indexed.size(), 50u);
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(file.indexed[i].dataOffset, file.movieChunks[i]);
}

// A disk that fills: the write that fails ends the writing, nothing more reaches the file, and
// the file is what it was at its last index.
TEST(AviWriterTest, AFailedWriteEndsTheWritingAndKeepsTheLastIndex) {
  const size_t budgetAfterTwoSeconds = Record(50, false).size() + 4000;
  std::vector<uint8_t> bytes;
  MemoryRecordingFile file(&bytes, budgetAfterTwoSeconds);
  AviWriter writer(&file, SmallPicture());
  ASSERT_EQ(writer.Begin(), AviWriter::Status::Ok);
  const std::vector<uint8_t> pixels = Picture(0);
  AviWriter::Status status = AviWriter::Status::Ok;
  int written = 0;
  while (status == AviWriter::Status::Ok && written < 200) {
    status = writer.WriteFrame(pixels.data(), kFrameBytes, true);
    ++written;
  }
  EXPECT_EQ(status, AviWriter::Status::WriteFailed);
  EXPECT_EQ(written, 75) << "the third second's index is the write that fails";
  EXPECT_EQ(writer.WriteFrame(pixels.data(), kFrameBytes, true), AviWriter::Status::WriteFailed);
  EXPECT_EQ(writer.Finish(), AviWriter::Status::WriteFailed);
  EXPECT_EQ(file.callsAfterRefusal, 0);
  const AviFileReader read(bytes);
  ASSERT_TRUE(read.valid) << read.problem;
  EXPECT_EQ(read.indexed.size(), 50u);
  EXPECT_EQ(read.length, 50u);
}

TEST(AviWriterTest, AFullSuperIndexEndsTheRecordingWithAWholeFile) {
  AviWriter::Limits limits;
  limits.indexEntries = 2;
  std::vector<uint8_t> bytes;
  MemoryRecordingFile file(&bytes);
  AviWriter writer(&file, SmallPicture(), limits);
  ASSERT_EQ(writer.Begin(), AviWriter::Status::Ok);
  const std::vector<uint8_t> pixels = Picture(0);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(writer.WriteFrame(pixels.data(), kFrameBytes, true), AviWriter::Status::Ok);
  }
  EXPECT_EQ(writer.WriteFrame(pixels.data(), kFrameBytes, true), AviWriter::Status::IndexFull);
  EXPECT_EQ(writer.Finish(), AviWriter::Status::Ok);
  const AviFileReader read(bytes);
  ASSERT_TRUE(read.valid) << read.problem;
  EXPECT_EQ(read.indexed.size(), 50u);
  EXPECT_EQ(read.legacyEntries, 50u);
  EXPECT_EQ(read.trailingBytes, 0u);
}

TEST(AviWriterTest, AFormatWithoutBitmapHeaderOrWaveFormatIsRefused) {
  AviStreamFormat shortPicture;
  shortPicture.bitmapInfo.assign(39, 0);
  AviStreamFormat shortSound = SmallSound(1, 2);
  shortSound.waveFormat.resize(17);
  const struct {
    const char* name;
    AviStreamFormat format;
  } kCases[] = {
      {"a picture format of 39 bytes", shortPicture},
      {"a wave format of 17 bytes", shortSound},
      {"sound without a block size", SmallSound(1, 0)},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> bytes;
    MemoryRecordingFile file(&bytes);
    AviWriter writer(&file, c.format);
    EXPECT_EQ(writer.Begin(), AviWriter::Status::WriteFailed) << c.name;
    EXPECT_TRUE(bytes.empty()) << c.name;
  }
}

// An audio stream's header: "auds", the WAVEFORMATEX as its format, its blocks as its time.
TEST(AviWriterTest, SoundIsTimedByItsBytes) {
  const AviFileReader file(RecordSound(SmallSound(1, 2), 30));
  ASSERT_TRUE(file.valid) << file.problem;
  EXPECT_EQ(file.streamType, "auds");
  EXPECT_EQ(file.scale, 2u);
  EXPECT_EQ(file.rate, 16000u);
  EXPECT_EQ(file.length, 30u * 320);  // blocks of one 16-bit sample
  ASSERT_EQ(file.indexed.size(), 30u);
  for (const auto& packet : file.indexed) EXPECT_EQ(packet.size, 640u);
}

#ifndef _WIN32
// What a common reader makes of the files: Debian's ffprobe reads them without a warning, with
// every frame, also a file cut off and one of several segments.
TEST(AviWriterTest, FfprobeReadsTheFilesWithoutWarnings) {
  if (!AviProbe::Available()) GTEST_SKIP() << "no ffprobe";
  AviWriter::Limits segmented;
  segmented.segmentBytes = 16 * 1024;
  segmented.indexEntries = 64;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* packets;   // the frames that are not empty
    const char* duration;  // every frame's time, empty ones too
  };
  const Case cases[] = {
      {"closed.avi", Record(60, true), "60", "2.400000"},
      {"with-empty-frames.avi", Record(60, true, {}, {3, 4, 40, 59}), "56", "2.400000"},
      {"segmented.avi", Record(300, true, segmented), "300", "12.000000"},
      {"cut-off.avi", Record(62, false), "50", "2.000000"},
  };
  for (const Case& c : cases) {
    const std::string path = AviProbe::WriteTemporary(c.bytes, c.name);
    ASSERT_FALSE(path.empty());
    const AviProbe probe(path);
    EXPECT_EQ(probe.warnings, "") << c.name;
    EXPECT_EQ(probe.packets, c.packets) << c.name;
    EXPECT_EQ(probe.duration, c.duration) << c.name;
    EXPECT_EQ(probe.rate, "25/1") << c.name;
    std::remove(path.c_str());
  }
}

// 16-bit PCM, G.711 µ-law and A-law, 60 packets of each. For a file of sound alone ffprobe
// always estimates the duration from the bit rate, with a warning that says so (as for the
// files of Debian's ffmpeg); any other warning is a fault.
TEST(AviWriterTest, FfprobeReadsTheSoundFilesWithoutWarnings) {
  if (!AviProbe::Available()) GTEST_SKIP() << "no ffprobe";
  const struct {
    const char* name;
    AviStreamFormat format;
    const char* tag;
  } kCases[] = {
      {"pcm.avi", SmallSound(1, 2), "[1][0][0][0]"},
      {"mulaw.avi", SmallSound(7, 1), "[7][0][0][0]"},
      {"alaw.avi", SmallSound(6, 1), "[6][0][0][0]"},
  };
  for (const auto& c : kCases) {
    const std::string path = AviProbe::WriteTemporary(RecordSound(c.format, 60), c.name);
    ASSERT_FALSE(path.empty());
    const AviProbe probe(path);
    const std::string estimated = "Estimating duration from bitrate, this may be inaccurate";
    std::string others;
    for (size_t at = 0; at < probe.warnings.size();) {
      const size_t end = probe.warnings.find('\n', at) + 1;
      const std::string line = probe.warnings.substr(at, end - at);
      if (line.find(estimated) == std::string::npos) others += line;
      at = end;
    }
    EXPECT_EQ(others, "") << c.name;
    EXPECT_EQ(probe.tag, c.tag) << c.name;
    EXPECT_EQ(probe.packets, "60") << c.name;
    std::remove(path.c_str());
  }
}
#endif

}  // namespace
