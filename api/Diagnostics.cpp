/*
 * Passes the variadic arguments to vprintf as a va_list, then flushes.
 */
#include "api/Diagnostics.h"

#include <cstdarg>
#include <cstdio>

void PrintDiagnostic(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vprintf(format, arguments);
  va_end(arguments);
  fflush(stdout);
}
