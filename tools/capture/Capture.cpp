/*
 * Loads a capture file into memory: a magic, then entries up to the end of the file, each a head
 * with kind, time and length followed by its bytes. Read checks each entry for completeness and
 * passes it to FileEntry, which stores it by kind and refuses anything after the server's close.
 * When Read fails, the capture may already hold the earlier entries.
 */
#include "tools/capture/Capture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "net/WireFormat.h"
#include "tools/capture/CaptureFormat.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadExactly(std::FILE* file, uint8_t* bytes, size_t count) {
  return std::fread(bytes, 1, count, file) == count;
}

// Files one entry into the capture; false for an entry that does not belong there.
bool FileEntry(CaptureEntryKind kind, uint64_t microseconds, std::vector<uint8_t> bytes,
               Capture* capture) {
  if (capture->serverClosed) return false;
  switch (kind) {
    case CaptureEntryKind::QueryReply:
      // A repeated query reply or start request replaces the earlier one, while receives are
      // appended in file order.
      capture->queryReply = std::move(bytes);
      return true;
    case CaptureEntryKind::StartRequest:
      capture->startRequest = std::move(bytes);
      return true;
    case CaptureEntryKind::Received:
      capture->received.push_back(Capture::Receive{microseconds, std::move(bytes)});
      return true;
    case CaptureEntryKind::ServerClosed:
      capture->serverClosed = true;
      return true;
  }
  return false;
}

}  // namespace

bool Capture::Read(const std::string& path, Capture* capture, std::string* error) {
  *capture = Capture();
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  uint8_t magic[kCaptureMagicSize];
  if (!ReadExactly(file.get(), magic, sizeof(magic)) ||
      std::memcmp(magic, kCaptureMagic, kCaptureMagicSize) != 0) {
    *error = path + " is not a capture";
    return false;
  }
  for (long entry = 1;; ++entry) {
    uint8_t head[kCaptureEntryHeadSize];
    const size_t got = std::fread(head, 1, sizeof(head), file.get());
    // The file may end only between entries; a few bytes of a head count as cut short.
    if (got == 0 && std::feof(file.get())) return true;
    const uint32_t length = ReadLe32(head + 9);
    std::vector<uint8_t> bytes;
    // The length is held against the limit before the buffer is sized by it.
    bool whole = got == sizeof(head) && length <= kMaxCaptureEntryBytes;
    if (whole) {
      bytes.resize(length);
      whole = ReadExactly(file.get(), bytes.data(), length);
    }
    if (!whole || !FileEntry(static_cast<CaptureEntryKind>(head[0]), ReadLe64(head + 1),
                             std::move(bytes), capture)) {
      *error = path + ": entry " + std::to_string(entry) + " is cut short or unknown";
      return false;
    }
  }
}
