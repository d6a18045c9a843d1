#include "record/BitmapFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

uint32_t ReadLittleEndian(const Bytes& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

class BitmapFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
    path = std::string(folder) + "telvoro-bitmap-file-test.bmp";
    Remove(path);
    Remove(path + ".part");
  }
  void TearDown() override {
    Remove(path);
    Remove(path + ".part");
  }
  static void Remove(const std::string& file) {
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.c_str());
  }

  std::string path;
  // A packed DIB of 20 bytes whose pixels begin 12 bytes in, each byte its own index.
  BitmapFile file{20, 12};
  void Fill() {
    for (uint8_t index = 0; index < 20; ++index) file.Dib()[index] = index;
  }
};

TEST_F(BitmapFileTest, WritesTheFileHeaderInFrontOfTheDibAndReplacesAnOlderFile) {
  WriteBytes(path, Bytes(100, 0xEE));
  ASSERT_TRUE(file.IsReady());
  Fill();

  ASSERT_TRUE(file.WriteTo(path.c_str()));
  const Bytes written = ReadFile(path);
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
  WriteBytes(path, kept);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

  Fill();
  EXPECT_FALSE(file.WriteTo(path.c_str()));
  EXPECT_EQ(ReadFile(path), kept);
  EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(FileExists(path + ".part"));
}

TEST_F(BitmapFileTest, AWriteThatFailsLeavesNoFile) {
  const std::string missingFolder = path + ".missing\\picture.bmp";
  Fill();
  EXPECT_FALSE(file.WriteTo(missingFolder.c_str()));
  EXPECT_FALSE(FileExists(missingFolder));
  EXPECT_FALSE(FileExists(missingFolder + ".part"));
}

}  // namespace
