#pragma once

class DiagnosticChannel;

// The library's diagnostic lines, with printf formatting: the only way the library writes
// them. Any thread may call these; neither ever waits for the output (see DiagnosticChannel).
void PrintDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line that comes once per packet or frame; such lines are the first to be dropped when the
// output stalls. When lines are off this costs one flag test.
void PrintStreamingDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The process's one channel, which the exports configure and whose writer they start and end.
DiagnosticChannel& ProcessDiagnostics();
