#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "record/RecordingFile.h"

// A recording file in memory, shared with the test through `bytes`. With a budget it refuses
// the write that would take it past that many bytes appended (a disk that fills), and counts
// every call made after that refusal.
class MemoryRecordingFile final : public RecordingFile {
 public:
  explicit MemoryRecordingFile(std::vector<uint8_t>* target, size_t appendBudget = SIZE_MAX)
      : bytes(target), budget(appendBudget) {}

  bool Append(const uint8_t* from, size_t count) override {
    if (refused) ++callsAfterRefusal;
    if (bytes->size() + count > budget) {
      refused = true;
      return false;
    }
    bytes->insert(bytes->end(), from, from + count);
    return true;
  }

  bool Overwrite(uint64_t offset, const uint8_t* from, size_t count) override {
    if (refused) ++callsAfterRefusal;
    if (offset + count > bytes->size()) return false;
    std::memcpy(bytes->data() + offset, from, count);
    return true;
  }

  int callsAfterRefusal = 0;

 private:
  std::vector<uint8_t>* const bytes;
  const size_t budget;
  bool refused = false;
};
