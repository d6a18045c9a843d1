#include "framework/SourceStreamBase.h"

#include "base/ReentrantLock.h"
#include "framework/SourceFilterBase.h"

namespace {

// Room for three digits and the terminator: more than any source filter's pin count needs.
constexpr int kIdCharacters = 4;

}  // namespace

SourceStreamBase::SourceStreamBase(HRESULT* result, SourceFilterBase* filter, const WCHAR* name)
    : OutputPinBase(filter, filter->StateLock(), name), filter(filter) {
  const HRESULT attached = filter->AttachPin(this);
  if (result != nullptr) *result = attached;
}

// The pin part goes next, then the WorkerThread part joins any thread still recorded.
SourceStreamBase::~SourceStreamBase() { filter->DetachPin(this); }

DWORD SourceStreamBase::WorkerMain() {
  while (WaitCommand() != WorkerCommand::Init) ReplyCommand(E_UNEXPECTED);
  const HRESULT started = OnWorkerStart();
  if (FAILED(started)) {
    OnWorkerEnd();
    ReplyCommand(started);
    return 1;
  }
  ReplyCommand(S_OK);

  for (;;) {
    const int32_t command = WaitCommand();
    if (command == WorkerCommand::Pause || command == WorkerCommand::Run) {
      ReplyCommand(S_OK);
      ProcessBuffers();
      continue;
    }
    if (command == WorkerCommand::Stop) {
      ReplyCommand(S_OK);
      continue;
    }
    if (command == WorkerCommand::Exit) {
      ReplyCommand(S_OK);
      break;
    }
    ReplyCommand(E_NOTIMPL);
  }
  return FAILED(OnWorkerEnd()) ? 1 : 0;
}

HRESULT SourceStreamBase::OnWorkerStart() { return S_OK; }

HRESULT SourceStreamBase::OnWorkerEnd() { return S_OK; }

HRESULT SourceStreamBase::OnPlayStart() { return S_OK; }

HRESULT SourceStreamBase::ProcessBuffers() {
  OnPlayStart();
  for (;;) {
    int32_t command = 0;
    if (PollCommand(&command)) {
      if (command == WorkerCommand::Stop) return S_FALSE;  // WorkerMain answers it
      const bool keepsPlaying = command == WorkerCommand::Pause || command == WorkerCommand::Run;
      ReplyCommand(keepsPlaying ? S_OK : E_UNEXPECTED);
      continue;
    }

    IMediaSample* sample = nullptr;
    if (FAILED(ObtainSample(&sample, nullptr, nullptr, 0))) {
      Sleep(1);
      continue;
    }
    HRESULT result = S_OK;
    if (!PassOnSample(sample, FillSample(sample), &result)) return result;
  }
}

bool SourceStreamBase::PassOnSample(IMediaSample* sample, HRESULT filled, HRESULT* loopResult) {
  *loopResult = S_OK;
  if (filled == S_OK) {
    const HRESULT delivered = DeliverSample(sample);
    sample->Release();
    // A downstream pin that wants no more ends the loop quietly.
    return delivered == S_OK;
  }
  sample->Release();
  SendEndOfStream();
  if (SUCCEEDED(filled)) return false;
  filter->NotifyGraph(EC_ERRORABORT, filled, 0);
  *loopResult = filled;
  return false;
}

HRESULT SourceStreamBase::ProposeSoleMediaType(MediaTypeRecord*) { return E_UNEXPECTED; }

HRESULT SourceStreamBase::Activate() {
  ReentrantLock::Hold hold(filter->StateLock());
  if (filter->State() == State_Paused || filter->State() == State_Running) return S_FALSE;
  if (!IsConnected()) return S_OK;
  const HRESULT committed = OutputPinBase::Activate();
  if (FAILED(committed)) return committed;
  if (!StartThread()) return E_FAIL;
  const HRESULT initialised = SendCommand(WorkerCommand::Init);
  if (FAILED(initialised)) {
    // A worker that refuses Init has ended itself; joining it now lets a later Activate start a
    // new one instead of finding a dead thread recorded.
    JoinThread();
    return initialised;
  }
  return SendCommand(WorkerCommand::Pause);
}

HRESULT SourceStreamBase::Deactivate() {
  ReentrantLock::Hold hold(filter->StateLock());
  if (!IsConnected()) return S_OK;
  // Decommitting first releases a worker waiting for a sample, so it can see Stop.
  const HRESULT decommitted = OutputPinBase::Deactivate();
  if (FAILED(decommitted)) return decommitted;
  if (!HasThread()) return S_OK;
  const HRESULT stopped = SendCommand(WorkerCommand::Stop);
  if (FAILED(stopped)) return stopped;
  const HRESULT exited = SendCommand(WorkerCommand::Exit);
  if (FAILED(exited)) return exited;
  JoinThread();
  return S_OK;
}

HRESULT SourceStreamBase::AcceptsMediaType(const AM_MEDIA_TYPE* type) {
  ReentrantLock::Hold hold(filter->StateLock());
  MediaTypeRecord offered;
  ProposeSoleMediaType(&offered);
  return SameType(&offered, type) ? S_OK : E_FAIL;
}

HRESULT SourceStreamBase::ProposeMediaType(int position, MediaTypeRecord* type) {
  ReentrantLock::Hold hold(filter->StateLock());
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return ProposeSoleMediaType(type);
}

HRESULT STDMETHODCALLTYPE SourceStreamBase::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  *id = nullptr;
  const int position = filter->IndexOfPin(Pin());
  if (position == -1) return VFW_E_NOT_FOUND;
  auto* text = static_cast<WCHAR*>(CoTaskMemAlloc(kIdCharacters * sizeof(WCHAR)));
  if (text == nullptr) return E_OUTOFMEMORY;
  char digits[16];
  wsprintfA(digits, "%d", position + 1);
  // The conversion is bounded by the buffer: an id too long for it fails instead of overrunning.
  if (MultiByteToWideChar(CP_ACP, 0, digits, -1, text, kIdCharacters) == 0) {
    CoTaskMemFree(text);
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  }
  *id = text;
  return S_OK;
}
