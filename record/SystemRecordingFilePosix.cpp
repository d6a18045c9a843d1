#include <fcntl.h>
#include <unistd.h>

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
      if (written <= 0) return false;
      bytes += written;
      offset += static_cast<uint64_t>(written);
      count -= static_cast<size_t>(written);
    }
    return true;
  }

  const int descriptor;
};

}  // namespace

std::unique_ptr<RecordingFile> OpenRecordingFile(const char* path) {
  const int opened = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (opened < 0) return nullptr;
  return std::make_unique<SystemRecordingFile>(opened);
}
