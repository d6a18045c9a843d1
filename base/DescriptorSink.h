#pragma once

#include "base/DiagnosticSink.h"

// Diagnostic lines to a C runtime file descriptor: standard output (1), standard error (2), or
// a file this sink opened for appending and closes when it goes. The lines are written with
// the runtime's descriptor writes, below its FILE buffers, so a writer blocked on a full pipe
// holds no lock that the host's own stdio needs; on Windows the descriptor's text mode turns
// line ends into CR LF, as printf always did.
class DescriptorSink : public DiagnosticSink {
 public:
  static constexpr int kStandardOutput = 1;
  static constexpr int kStandardError = 2;

  // Writes to a descriptor that the process owns (not closed here).
  explicit DescriptorSink(int descriptor) : descriptor(descriptor) {}
  // Opens `path` for appending, creating it when needed; IsOpen() tells whether that worked.
  explicit DescriptorSink(const char* path);
  ~DescriptorSink() override;
  DescriptorSink(const DescriptorSink&) = delete;
  DescriptorSink& operator=(const DescriptorSink&) = delete;

  bool IsOpen() const { return descriptor >= 0; }
  bool Write(char* lines, size_t bytes) override;

 private:
  int descriptor;
  bool owned = false;
};
