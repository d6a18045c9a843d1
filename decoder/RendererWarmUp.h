#pragma once

#include <atomic>

#include "base/UniqueHandle.h"

// Lists the renderers of the uncompressed video subtypes (DirectRenderer::ListRenderers) on a
// thread of its own, so that the first pin of such a type in the process finds them listed
// instead of waiting for the filter mapper (tens of milliseconds). A playback makes one once it
// knows its server's offer, which is some time before its pins exist; nothing is made when the
// process has listed everything already. The thread is started by the constructor and ended
// and joined by the destructor, which stops it between two questions to the mapper. A pin that
// comes while the thread still asks does not wait for it: it asks the mapper itself.
class RendererWarmUp {
 public:
  RendererWarmUp();
  ~RendererWarmUp();
  RendererWarmUp(const RendererWarmUp&) = delete;
  RendererWarmUp& operator=(const RendererWarmUp&) = delete;

  // Whether a thread was started (and not yet joined).
  bool Running() const { return static_cast<bool>(thread); }

 private:
  static DWORD WINAPI Run(void* warmUp);

  // Raised by the destructor, read by the thread between its questions. Relaxed: it only ends
  // the thread early; the join publishes the rest.
  std::atomic<bool> stopping{false};
  UniqueHandle thread;
};
