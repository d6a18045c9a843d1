/*
 * Appends entries to a stdio file and remembers the first failure, so that nothing follows an
 * entry that may be cut short.
 */
#include "tools/capture/CaptureWriter.h"

#include "net/WireFormat.h"

CaptureWriter::CaptureWriter(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {
  if (file && std::fwrite(kCaptureMagic, 1, kCaptureMagicSize, file.get()) != kCaptureMagicSize) {
    file.reset();
  }
}

bool CaptureWriter::Write(CaptureEntryKind kind, uint64_t microseconds, const uint8_t* bytes,
                          uint32_t length) {
  if (!file || failed) return false;
  uint8_t head[kCaptureEntryHeadSize];
  head[0] = static_cast<uint8_t>(kind);
  // The time fills bytes 1 to 8 and the length 9 to 12, 13 in all.
  WriteLe64(head + 1, microseconds);
  WriteLe32(head + 9, length);
  failed = std::fwrite(head, 1, sizeof(head), file.get()) != sizeof(head) ||
           std::fwrite(bytes, 1, length, file.get()) != length || std::fflush(file.get()) != 0;
  return !failed;
}
