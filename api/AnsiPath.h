#pragma once

#include <string>

// The paths of the ANSI exports, which the host gives as text of the ANSI code page. Every file
// of the library is made with the wide (W) functions of the system, so these are widened once,
// here, and then take the same road as the paths of the wide exports.

// True with `path` as UTF-16 in *wide; false when it cannot be converted (memory ran out).
bool WidenAnsiPath(const char* path, std::wstring* wide);
