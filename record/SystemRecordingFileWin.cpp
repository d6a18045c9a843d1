/*
 * Writes a recording through a Win32 handle at the offsets its base class asks for, leaving other
 * programs free to read the file meanwhile.
 */
#include <windows.h>

#include "base/UniqueHandle.h"
#include "record/PositionedRecordingFile.h"

namespace {

class SystemRecordingFile final : public PositionedRecordingFile {
 public:
  explicit SystemRecordingFile(HANDLE opened) : file(opened) {}

 private:
  bool WriteAt(uint64_t offset, const uint8_t* bytes, size_t count) override {
    while (count > 0) {
      // On a handle opened without FILE_FLAG_OVERLAPPED this only sets the position, and the call
      // still blocks.
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      // Keeps the count within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
      const DWORD step = count > (1u << 20) ? (1u << 20) : static_cast<DWORD>(count);
      DWORD written = 0;
      if (!WriteFile(file.Get(), bytes, step, &written, &at) || written == 0) return false;
      bytes += written;
      offset += written;
      count -= written;
    }
    return true;
  }

  UniqueHandle file;
};

}  // namespace

std::unique_ptr<RecordingFile> OpenRecordingFile(const wchar_t* path) {
  HANDLE opened = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<SystemRecordingFile>(opened);
}
