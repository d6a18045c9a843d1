#include "record/BitmapFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/record/SnapshotFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t ReadLittleEndian(const Bytes& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

class BitmapFileTest : public testing::Test {
 protected:
  void SetUp() override {
    path = TemporarySnapshotPath("telvoro-bitmap-file-test.bmp");
    TearDown();
  }
  void TearDown() override {
    RemoveSnapshotFile(path);
    RemoveSnapshotFile(path + ".part");
  }

  std::string path;
  // A packed DIB of 20 bytes whose pixels begin 12 bytes in, each byte its own index.
  BitmapFile file{20, 12};
  void Fill() {
    for (uint8_t index = 0; index < 20; ++index) file.Dib()[index] = index;
  }
};

TEST_F(BitmapFileTest, WritesTheFileHeaderInFrontOfTheDibAndReplacesAnOlderFile) {
  WriteSnapshotFile(path, Bytes(100, 0xEE));
  ASSERT_TRUE(file.IsReady());
  Fill();

  ASSERT_TRUE(file.WriteTo(Widened(path).c_str()));
  const Bytes written = ReadSnapshotFile(path);
  ASSERT_EQ(written.size(), 34u);
  EXPECT_EQ(written[0], 'B');
  EXPECT_EQ(written[1], 'M');
  EXPECT_EQ(ReadLittleEndian(written, 2), 34u);        // the file's size
  EXPECT_EQ(ReadLittleEndian(written, 6), 0u);         // reserved
  EXPECT_EQ(ReadLittleEndian(written, 10), 14u + 12);  // where the pixels begin
  for (uint8_t index = 0; index < 20; ++index) EXPECT_EQ(written[14 + index], index);
  EXPECT_FALSE(FileExists(path + ".part"));
}

// Windows refuses to move over a read-only file and Wine would replace it: the writer refuses
// it on both, before writing anything.
TEST_F(BitmapFileTest, AReadOnlyTargetIsLeftAsItWasAndNoPartFileStays) {
  const Bytes kept = {'k', 'e', 'e', 'p'};
  WriteSnapshotFile(path, kept);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

  Fill();
  EXPECT_FALSE(file.WriteTo(Widened(path).c_str()));
  EXPECT_EQ(ReadSnapshotFile(path), kept);
  EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(FileExists(path + ".part"));
}

TEST_F(BitmapFileTest, AWriteThatFailsLeavesNoFile) {
  const std::string missingFolder = path + ".missing\\picture.bmp";
  Fill();
  EXPECT_FALSE(file.WriteTo(Widened(missingFolder).c_str()));
  EXPECT_FALSE(FileExists(missingFolder));
  EXPECT_FALSE(FileExists(missingFolder + ".part"));
}

}  // namespace
