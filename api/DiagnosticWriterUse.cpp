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
  UserModeLock::Hold hold(&lock);
  ProcessDiagnostics().Configure(setting);
}

void DiagnosticWriterUse::Begin() {
  UserModeLock::Hold hold(&lock);
  ++exports;
  ProcessDiagnostics().StartWriter();
}

bool DiagnosticWriterUse::Unused(int playbacksStarted) {
  --exports;
  playing += playbacksStarted;
  return exports == 0 && playing == 0;
}

void DiagnosticWriterUse::End(int playbacksStarted) {
  UserModeLock::Hold hold(&lock);
  if (Unused(playbacksStarted)) ProcessDiagnostics().StopWriter(kFlushTime);
}

void DiagnosticWriterUse::EndForUninit(int playbacksStarted) {
  UserModeLock::Hold hold(&lock);
  if (Unused(playbacksStarted)) ProcessDiagnostics().EndWriter(kFlushTime, kCancelTime);
}
