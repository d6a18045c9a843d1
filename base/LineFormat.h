#pragma once

#include <cstdarg>
#include <cstddef>

// Formats a diagnostic line into `line` (`size` bytes, NUL-terminated) as vsnprintf would, but
// quickly for the conversions the library's frequent lines use: plain text, %d, %u, %s and %%.
// Any other conversion (a flag, a width, another type) is left to vsnprintf. Returns the
// length of the text, cut to size - 1, or -1 when vsnprintf failed.
int FormatLine(char* line, size_t size, const char* format, va_list arguments);
