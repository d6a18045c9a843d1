/*
 * Writes a recording to a POSIX file at the offsets its base class asks for. OpenRecordingFile
 * converts the wide path, creates or empties the file, and hands the descriptor to an object that
 * closes it when destroyed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cwchar>
#include <string>

#include "record/PositionedRecordingFile.h"

namespace {

class SystemRecordingFile final : public PositionedRecordingFile {
 public:
  explicit SystemRecordingFile(int opened) : descriptor(opened) {}
  ~SystemRecordingFile() override { close(descriptor); }
  SystemRecordingFile(const SystemRecordingFile&) = delete;
  SystemRecordingFile& operator=(const SystemRecordingFile&) = delete;

 private:
  bool WriteAt(uint64_t offset, const uint8_t* bytes, size_t count) override {
    while (count > 0) {
      const ssize_t written = pwrite(descriptor, bytes, count, static_cast<off_t>(offset));
      // A write of zero bytes counts as failure too, or the loop would never end.
      if (written <= 0) return false;
      bytes += written;
      offset += static_cast<uint64_t>(written);
      count -= static_cast<size_t>(written);
    }
    return true;
  }

  const int descriptor;
};

// The wide path in the locale's multibyte encoding; false when it has no such form.
bool Encode(const wchar_t* path, std::string* encoded) {
  std::mbstate_t state{};
  const wchar_t* source = path;
  // This first pass only measures, and the length leaves out the terminator.
  const size_t length = std::wcsrtombs(nullptr, &source, 0, &state);
  if (length == static_cast<size_t>(-1)) return false;
  encoded->assign(length, '\0');
  source = path;
  // The second pass must start from the initial shift state again, as the first did.
  state = std::mbstate_t{};
  std::wcsrtombs(&(*encoded)[0], &source, length, &state);
  return true;
}

}  // namespace

std::unique_ptr<RecordingFile> OpenRecordingFile(const wchar_t* path) {
  std::string encoded;
  if (!Encode(path, &encoded)) return nullptr;
  const int opened = open(encoded.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (opened < 0) return nullptr;
  return std::make_unique<SystemRecordingFile>(opened);
}
