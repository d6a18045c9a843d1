#pragma once

#include <cstddef>

// Where the writer thread puts diagnostic lines: standard output, standard error, a file, the
// debugger. Only the writer thread calls Write, except in the direct mode used before the
// library is configured, where every emitting thread does; implementations are safe for that.
class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;

  // Writes the lines in `lines`: `bytes` bytes, each line followed by a NUL. The buffer is the
  // caller's and may be changed. False when the output refused them; they are then lost.
  virtual bool Write(char* lines, size_t bytes) = 0;
};
