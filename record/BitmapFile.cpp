/*
 * Builds a BMP file in one buffer and saves it in two steps. The constructor stamps the file
 * header, the caller fills the rest through Dib, and WriteTo writes the buffer to a neighbouring
 * file and renames it into place. Dib and WriteTo need the buffer, so IsReady is asked first.
 */
#include "record/BitmapFile.h"

#include <windows.h>

#include <new>
#include <string>

#include "base/UniqueHandle.h"

namespace {

// Lowest byte first: 0x1234 in 4 bytes becomes 34 12 00 00.
void PutLittleEndian(uint8_t* at, uint32_t value, int count) {
  for (int index = 0; index < count; ++index)
    at[index] = static_cast<uint8_t>(value >> (8 * index));
}

bool IsReadOnlyFile(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  // A path with no file yet counts as writable, so a first save goes ahead.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

// The file header: "BM", the file's size, two reserved words, where the pixels begin.
BitmapFile::BitmapFile(uint32_t dibBytes, uint32_t pixelOffset)
    : size(kFileHeaderBytes + dibBytes), bytes(new (std::nothrow) uint8_t[size]) {
  if (bytes == nullptr) return;
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutLittleEndian(bytes.get() + 2, size, 4);
  PutLittleEndian(bytes.get() + 6, 0, 4);
  // With a 40-byte info header and no palette: 14 + 40 = 54.
  PutLittleEndian(bytes.get() + 10, kFileHeaderBytes + pixelOffset, 4);
}

uint8_t* BitmapFile::Dib() { return bytes.get() + kFileHeaderBytes; }

bool BitmapFile::WriteTo(const wchar_t* path) const {
  if (IsReadOnlyFile(path)) return false;
  const std::wstring temporary = std::wstring(path) + L".part";
  if (WriteWhole(temporary.c_str()) &&
      MoveFileExW(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  DeleteFileW(temporary.c_str());
  return false;
}

bool BitmapFile::WriteWhole(const wchar_t* path) const {
  // Share mode 0 keeps others out while the handle is open; it must be closed before WriteTo moves
  // the file.
  const UniqueHandle file(
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.Get(), bytes.get(), size, &written, nullptr) && written == size;
}
