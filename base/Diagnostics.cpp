/*
 * Holds the process's one channel and turns the variadic calls into va_list calls on it, each
 * tagged with its kind of line.
 */
#include "base/Diagnostics.h"

#include <cstdarg>

#include "base/DiagnosticChannel.h"

namespace {

DiagnosticChannel processChannel;

}  // namespace

void PrintDiagnostic(const char* format, ...) {
  // With lines off the call ends here, before the arguments are touched.
  if (!processChannel.Enabled()) return;
  va_list arguments;
  va_start(arguments, format);
  processChannel.Emit(LineKind::Event, format, arguments);
  va_end(arguments);
}

void PrintStreamingDiagnostic(const char* format, ...) {
  if (!processChannel.Enabled()) return;
  va_list arguments;
  va_start(arguments, format);
  processChannel.Emit(LineKind::Streaming, format, arguments);
  va_end(arguments);
}

DiagnosticChannel& ProcessDiagnostics() { return processChannel; }
