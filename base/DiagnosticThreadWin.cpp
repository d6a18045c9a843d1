/*
 * Starts the writer through StartLibraryThread and keeps its handle for the later join and cancel,
 * which do nothing while the handle is empty.
 */
#include "base/DiagnosticThread.h"

#include "base/LibraryThread.h"

namespace {

constexpr DWORD kJoinMs = 200;

}  // namespace

DiagnosticThread::~DiagnosticThread() = default;

DWORD WINAPI DiagnosticThread::Entry(void* self) {
  const DiagnosticThread& started = *static_cast<DiagnosticThread*>(self);
  started.body(started.argument);
  return 0;
}

bool DiagnosticThread::Start(Body entry, void* entryArgument) {
  // Entry reads both fields on the new thread, so they are set before it exists.
  body = entry;
  argument = entryArgument;
  thread = StartLibraryThread(Entry, this);
  return thread.IsValid();
}

void DiagnosticThread::Join() {
  if (!thread) return;
  WaitForSingleObject(thread.Get(), kJoinMs);
  thread.Reset();
}

void DiagnosticThread::CancelBlockedWrite() {
  if (thread) CancelSynchronousIo(thread.Get());
}
