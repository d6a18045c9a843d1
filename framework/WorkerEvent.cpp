/*
 * Ties the event handle's lifetime to its object; failed creation leaves nothing to close.
 */
#include "framework/WorkerEvent.h"

WorkerEvent::WorkerEvent(bool manualReset)
    : handle(CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr)) {}

WorkerEvent::~WorkerEvent() {
  if (handle) CloseHandle(handle);
}
