#pragma once

#include <cstddef>
#include <cstdint>

#include "record/RecordingFile.h"

// A recording file whose every write names its offset, as the system's files on both platforms
// do: appends go at the end this object keeps, so appends and rewrites follow each other in any
// order without a file pointer. The platform gives WriteAt.
class PositionedRecordingFile : public RecordingFile {
 public:
  bool Append(const uint8_t* bytes, size_t count) final {
    if (!WriteAt(end, bytes, count)) return false;
    end += count;
    return true;
  }

  bool Overwrite(uint64_t offset, const uint8_t* bytes, size_t count) final {
    return WriteAt(offset, bytes, count);
  }

 protected:
  // Writes all `count` bytes at `offset`; false when any of them could not be written.
  virtual bool WriteAt(uint64_t offset, const uint8_t* bytes, size_t count) = 0;

 private:
  uint64_t end = 0;
};
