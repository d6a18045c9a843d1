/*
 * Runs the writer on a std::thread whose lambda reads the body and argument stored in the object
 * beforehand.
 */
#include "base/DiagnosticThread.h"

DiagnosticThread::~DiagnosticThread() {
  if (thread.joinable()) thread.detach();
}

bool DiagnosticThread::Start(Body entry, void* entryArgument) {
  body = entry;
  argument = entryArgument;
  thread = std::thread([this] { body(argument); });
  return true;
}

void DiagnosticThread::Join() {
  if (thread.joinable()) thread.join();
}

void DiagnosticThread::CancelBlockedWrite() {}
