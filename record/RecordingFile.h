#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The file a recording is written to: appends at its end, and rewrites bytes already written
// (the header and its index, kept current as the file grows). One thread uses it at a time. A
// write that fails (the disk is full, the file's medium is gone) returns false; the writer then
// stops using the file. The system's files come from OpenRecordingFile; tests give their own.
class RecordingFile {
 public:
  virtual ~RecordingFile() = default;
  virtual bool Append(const uint8_t* bytes, size_t count) = 0;
  virtual bool Overwrite(uint64_t offset, const uint8_t* bytes, size_t count) = 0;
};

// Creates (or empties) the file at exactly `path`, as the host gave it: no expansion, no shell.
// The path is wide, so that any name the system can hold can be given; where the system's file
// names are bytes, it is encoded as the current locale encodes text. Null when it cannot be
// created (or encoded).
std::unique_ptr<RecordingFile> OpenRecordingFile(const wchar_t* path);
