#include "decoder/RendererWarmUp.h"

#include "decoder/DirectRenderer.h"
#include "framework/WorkerThread.h"

RendererWarmUp::RendererWarmUp() {
  if (DirectRenderer::AllListed()) return;
  thread.Reset(CreateThread(nullptr, 0, &RendererWarmUp::Run, this, 0, nullptr));
}

RendererWarmUp::~RendererWarmUp() {
  stopping.store(true, std::memory_order_relaxed);
  if (thread) WaitForSingleObject(thread.Get(), INFINITE);
}

DWORD WINAPI RendererWarmUp::Run(void* warmUp) {
  // In the multithreaded apartment, as the pins' workers: nothing waits for a window's messages.
  if (FAILED(WorkerThread::JoinComApartment())) return 1;
  DirectRenderer::ListRenderers(static_cast<RendererWarmUp*>(warmUp)->stopping);
  CoUninitialize();
  return 0;
}
