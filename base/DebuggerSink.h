#pragma once

#include "base/DiagnosticSink.h"

// Diagnostic lines to the debugger, one OutputDebugStringA call per line (Windows only).
class DebuggerSink : public DiagnosticSink {
 public:
  bool Write(char* lines, size_t bytes) override;
};
