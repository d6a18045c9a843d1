#pragma once

#include "framework/RuntimeServices.h"

// Owns one unnamed Win32 event, created not signalled; the handle is null when the event could
// not be created.
class WorkerEvent {
 public:
  explicit WorkerEvent(bool manualReset);
  ~WorkerEvent();
  WorkerEvent(const WorkerEvent&) = delete;
  WorkerEvent& operator=(const WorkerEvent&) = delete;

  HANDLE Handle() const { return handle; }

 private:
  HANDLE const handle;
};
