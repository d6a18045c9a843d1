#pragma once

#include <cstdint>
#include <memory>

// A BMP file in memory: its file header, then room for a packed DIB (the bitmap's info header,
// its masks or palette, its pixels) that the caller fills, then written whole to a path. Both
// snapshot kinds write their pictures through it, so they share one rule for the file: written
// under a temporary name beside the path (the path with ".part"), then moved over the path, so
// a reader never sees half a file; a read-only file at the path is left as it is (Windows
// refuses to move over one, Wine would replace it); a failed write leaves no file behind.
//
// Made, filled and written by one thread (the host's, asking for a snapshot).
class BitmapFile {
 public:
  // Room for a packed DIB of `dibBytes` bytes whose pixels begin `pixelOffset` bytes into it.
  // IsReady says whether the room could be had.
  BitmapFile(uint32_t dibBytes, uint32_t pixelOffset);
  BitmapFile(const BitmapFile&) = delete;
  BitmapFile& operator=(const BitmapFile&) = delete;

  bool IsReady() const { return bytes != nullptr; }
  // Where the packed DIB goes: `dibBytes` bytes.
  uint8_t* Dib();

  // False when the file could not be written whole, or `path` names a read-only file.
  bool WriteTo(const wchar_t* path) const;

 private:
  static constexpr uint32_t kFileHeaderBytes = 14;

  bool WriteWhole(const wchar_t* path) const;

  const uint32_t size;  // the whole file's
  std::unique_ptr<uint8_t[]> bytes;
};
