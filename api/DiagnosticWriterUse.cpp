#include "api/DiagnosticWriterUse.h"

#include "base/DiagnosticChannel.h"
#include "base/Diagnostics.h"

namespace {

// How long an export that printed waits for its lines to be written, and, in Telvoro_Uninit,
// for a write that was cancelled to return. The lines never hold up the caller for longer.
constexpr std::chrono::milliseconds kFlushTime(200);
constexpr std::chrono::milliseconds kCancelTime(100);

}  // namespace

void DiagnosticWriterUse::Configure(const char* setting) {
  AcquireSRWLockExclusive(&lock);
  ProcessDiagnostics().Configure(setting);
  ReleaseSRWLockExclusive(&lock);
}

void DiagnosticWriterUse::Begin() {
  AcquireSRWLockExclusive(&lock);
  ++exports;
  ProcessDiagnostics().StartWriter();
  ReleaseSRWLockExclusive(&lock);
}

bool DiagnosticWriterUse::Unused(int playbacksStarted) {
  --exports;
  playing += playbacksStarted;
  return exports == 0 && playing == 0;
}

void DiagnosticWriterUse::End(int playbacksStarted) {
  AcquireSRWLockExclusive(&lock);
  if (Unused(playbacksStarted)) ProcessDiagnostics().StopWriter(kFlushTime);
  ReleaseSRWLockExclusive(&lock);
}

void DiagnosticWriterUse::EndForUninit(int playbacksStarted) {
  AcquireSRWLockExclusive(&lock);
  if (Unused(playbacksStarted)) ProcessDiagnostics().EndWriter(kFlushTime, kCancelTime);
  ReleaseSRWLockExclusive(&lock);
}
