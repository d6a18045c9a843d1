#pragma once

// Prints one diagnostic with printf formatting to standard output and flushes it, so that the
// line reaches a pipe at once. Any thread may call it.
void PrintDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));
