/*
 * Checks that frames stored through FillBuffer and Publish come out of SaveBitmap as a bitmap file
 * with the same pixel bytes, or that the save is refused with the right result and no new file.
 * Each test builds a media type, delivers bytes, saves to a temporary path and reads the file back
 * to compare. The media type is passed only at the save, so a stored length can disagree with it.
 * The last test runs deliveries on a second thread while the test thread saves.
 */
#include "record/FrameSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/record/SnapshotFiles.h"
#include "tests/test_support/TestMediaTypes.h"
#include "tools/stream_server/FramePainter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Result = FrameSnapshot::SaveResult;

// 14 + 40 = 54 bytes come before the pixels, so a 320x240 RGB24 picture of 230400 bytes makes a
// file of 230454.
constexpr DWORD kHeaderBytes = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);

class FrameSnapshotTest : public testing::Test {
 protected:
  void SetUp() override {
    path = TemporarySnapshotPath("telvoro-snapshot-test.bmp");
    DeleteFileA(path.c_str());
  }
  void TearDown() override { DeleteFileA(path.c_str()); }

  std::string path;
  // As the pin does it: the payload into the fill buffer, then published.
  static void Deliver(FrameSnapshot* snapshot, const Bytes& frame, int32_t length) {
    // The buffer is asked for on every delivery, since publishing changes which one may be filled.
    // `length` may be less than the frame's size but never more, or the copy would read past its
    // end.
    std::memcpy(snapshot->FillBuffer(), frame.data(), static_cast<size_t>(length));
    snapshot->Publish(length);
  }

  FrameSnapshot snapshot;
};

TEST_F(FrameSnapshotTest, SavesTheLastStoredFrameAsABitmapFile) {
  MediaTypeRecord type;
  ASSERT_EQ(FillVideoType(&type, MEDIASUBTYPE_RGB24, 24, 320, 240), S_OK);
  const FramePainter painter(320, 240, 1);
  Bytes older;
  Bytes last;
  painter.Paint(7, &older);
  painter.Paint(8, &last);
  // Two different pictures are published with no save between them, so a save that kept the first
  // would fail the pixel comparison below.
  Deliver(&snapshot, older, static_cast<int32_t>(older.size()));
  Deliver(&snapshot, last, static_cast<int32_t>(last.size()));

  ASSERT_EQ(snapshot.SaveBitmap(type, Widened(path).c_str()), Result::Saved);
  const Bytes file = ReadSnapshotFile(path);
  ASSERT_EQ(file.size(), kHeaderBytes + last.size());
  BITMAPFILEHEADER fileHeader;
  BITMAPINFOHEADER info;
  std::memcpy(&fileHeader, file.data(), sizeof fileHeader);
  std::memcpy(&info, file.data() + sizeof fileHeader, sizeof info);
  // "BM" read as a little-endian word: 'B' is 0x42, 'M' is 0x4D.
  EXPECT_EQ(fileHeader.bfType, 0x4D42);
  EXPECT_EQ(fileHeader.bfSize, file.size());
  EXPECT_EQ(fileHeader.bfOffBits, kHeaderBytes);
  EXPECT_EQ(info.biWidth, 320);
  EXPECT_EQ(info.biHeight, 240);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_EQ(info.biCompression, static_cast<DWORD>(BI_RGB));
  // Compared as a bool so that a mismatch doesn't print both pictures byte by byte.
  EXPECT_TRUE(Bytes(file.begin() + kHeaderBytes, file.end()) == last) << "not the last frame";
  EXPECT_FALSE(FileExists(path + ".part"));
}

TEST_F(FrameSnapshotTest, ThirtyTwoBitTopDownPicturesKeepTheirOrientation) {
  MediaTypeRecord type;
  ASSERT_EQ(FillVideoType(&type, MEDIASUBTYPE_RGB32, 32, 16, -8), S_OK);
  Bytes frame(16 * 8 * 4);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13);
  Deliver(&snapshot, frame, static_cast<int32_t>(frame.size()));

  ASSERT_EQ(snapshot.SaveBitmap(type, Widened(path).c_str()), Result::Saved);
  const Bytes file = ReadSnapshotFile(path);
  BITMAPINFOHEADER info;
  std::memcpy(&info, file.data() + sizeof(BITMAPFILEHEADER), sizeof info);
  // A negative height marks rows stored from the top down. The sign and the row order must both
  // stay as delivered; changing just one would turn the picture over.
  EXPECT_EQ(info.biHeight, -8);
  EXPECT_EQ(info.biBitCount, 32);
  EXPECT_TRUE(Bytes(file.begin() + kHeaderBytes, file.end()) == frame);
}

TEST_F(FrameSnapshotTest, RefusalsWriteNoFile) {
  MediaTypeRecord rgb24;
  ASSERT_EQ(FillVideoType(&rgb24, MEDIASUBTYPE_RGB24, 24, 320, 240), S_OK);
  MediaTypeRecord yuy2;
  ASSERT_EQ(FillVideoType(&yuy2, MEDIASUBTYPE_YUY2, 16, 320, 240), S_OK);
  MediaTypeRecord rgb565;
  ASSERT_EQ(FillVideoType(&rgb565, MEDIASUBTYPE_RGB565, 16, 320, 240), S_OK);
  MediaTypeRecord noFormat;
  ASSERT_EQ(FillVideoType(&noFormat, MEDIASUBTYPE_RGB24, 24, 320, 240), S_OK);
  // Frees the format block; the major type and subtype are then set again, so the type still says
  // RGB24 video and lacks only its format.
  ReleaseTypeContents(&noFormat);
  noFormat.majortype = MEDIATYPE_Video;
  noFormat.subtype = MEDIASUBTYPE_RGB24;
  // The largest size any case stores, 230400 bytes; the 16-bit cases deliver just the first 153600
  // of them.
  const Bytes frame(320 * 240 * 3, 0x40);
  const std::string missingFolder = path + ".folder\\snapshot.bmp";

  struct Case {
    const char* name;
    const AM_MEDIA_TYPE* type;
    int32_t stored;  // bytes stored before the save; -1: none
    const std::string* target;
    Result expected;
  };
  const Case cases[] = {
      {"no frame yet", &rgb24, -1, &path, Result::NoFrame},
      {"frame shorter than the picture", &rgb24, 1000, &path, Result::NoFrame},
      {"YUY2", &yuy2, 320 * 240 * 2, &path, Result::FormatNotSupported},
      {"16-bit RGB", &rgb565, 320 * 240 * 2, &path, Result::FormatNotSupported},
      {"no format block", &noFormat, 320 * 240 * 3, &path, Result::FormatNotSupported},
      {"folder that does not exist", &rgb24, 320 * 240 * 3, &missingFolder, Result::WriteFailed},
  };
  for (const Case& c : cases) {
    // A new snapshot for each case, so that a frame from an earlier one can't satisfy "no frame
    // yet".
    auto fresh = std::make_unique<FrameSnapshot>();
    if (c.stored >= 0) Deliver(fresh.get(), frame, c.stored);
    EXPECT_EQ(fresh->SaveBitmap(*c.type, Widened(*c.target).c_str()), c.expected) << c.name;
    EXPECT_FALSE(FileExists(*c.target)) << c.name;
    EXPECT_FALSE(FileExists(*c.target + ".part")) << c.name;
  }
}

TEST_F(FrameSnapshotTest, AReadOnlyFileIsLeftAsItWas) {
  MediaTypeRecord type;
  ASSERT_EQ(FillVideoType(&type, MEDIASUBTYPE_RGB24, 24, 16, 16), S_OK);
  const Bytes frame(16 * 16 * 3, 0x40);
  Deliver(&snapshot, frame, static_cast<int32_t>(frame.size()));
  const Bytes kept = {'k', 'e', 'e', 'p'};
  WriteSnapshotFile(path, kept);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

  EXPECT_EQ(snapshot.SaveBitmap(type, Widened(path).c_str()), Result::WriteFailed);
  EXPECT_EQ(ReadSnapshotFile(path), kept);
  EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(FileExists(path + ".part"));
  // Windows doesn't delete a read-only file, so the attribute has to go before TearDown can remove
  // it.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A save copies the latest frame while the worker fills the other buffer and publishes again.
TEST_F(FrameSnapshotTest, ASaveDuringDeliveriesWritesOneWholeFrame) {
  MediaTypeRecord type;
  ASSERT_EQ(FillVideoType(&type, MEDIASUBTYPE_RGB24, 24, 320, 240), S_OK);
  const FramePainter painter(320, 240, 2);
  std::vector<Bytes> frames(8);
  for (int i = 0; i < 8; ++i) painter.Paint(i + 1, &frames[i]);
  const auto length = static_cast<int32_t>(frames[0].size());
  // Published before the worker starts, so even the first save finds a frame.
  Deliver(&snapshot, frames[0], length);

  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int i = 1; !stop.load(); ++i) Deliver(&snapshot, frames[i % 8], length);
  });
  for (int save = 0; save < 20; ++save) {
    ASSERT_EQ(snapshot.SaveBitmap(type, Widened(path).c_str()), Result::Saved);
    const Bytes file = ReadSnapshotFile(path);
    const Bytes pixels(file.begin() + kHeaderBytes, file.end());
    bool whole = false;
    // The frame caught depends on timing, so any of the eight will do, but all its bytes must come
    // from that one.
    for (const Bytes& frame : frames) whole = whole || pixels == frame;
    EXPECT_TRUE(whole) << "save " << save << " mixed two frames";
  }
  // The worker uses the locals by reference and loops until told to stop: the flag must come
  // before the join, and the join before they go out of scope.
  stop.store(true);
  worker.join();
}

}  // namespace
