#include "api/PlaybackGraph.h"

#include <new>

#include "api/Telvoro.h"
#include "base/Diagnostics.h"
#include "graph/AudioRendering.h"
#include "graph/DirectRenderer.h"
#include "graph/FilterRemoval.h"
#include "graph/StreamChainRenderer.h"
#include "graph/StreamLookups.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"

namespace {

const WCHAR kSourceFilterName[] = L"Telvoro Source";

int ErrorCodeOf(FailureReason reason) {
  switch (reason) {
    case FailureReason::None:
      return TELVORO_OK;
    case FailureReason::BadArgument:
      return TELVORO_ERROR_BAD_ARGUMENT;
    case FailureReason::OutOfOrder:
      return TELVORO_ERROR_OUT_OF_ORDER;
    case FailureReason::Connection:
      return TELVORO_ERROR_CONNECTION;
    case FailureReason::TimedOut:
      return TELVORO_ERROR_TIMED_OUT;
    case FailureReason::MalformedReply:
      return TELVORO_ERROR_MALFORMED_REPLY;
    case FailureReason::OutOfMemory:
      return TELVORO_ERROR_OUT_OF_MEMORY;
    case FailureReason::System:
      break;
  }
  return TELVORO_ERROR_SYSTEM;
}

// Frames flow from the start reply on, and only the first few of each stream are kept until its
// pin reads; the renderers of the offered types are listed now, while nothing queues.
void ListRenderersAhead(const StreamSourceFilter& filter) {
  for (int32_t index = 0; index < filter.OfferedCount(); ++index) {
    GUID major = GUID_NULL;
    GUID subtype = GUID_NULL;
    filter.OfferedKind(index, &major, &subtype);
    DirectRenderer::ListAhead(major, subtype);
  }
}

}  // namespace

// The server could not be asked: the graph goes (and the classic export undoes the host's COM
// entry).
int PlaybackGraph::GiveUpOnFilter(HRESULT reported, int code) {
  PrintDiagnostic("Could not create filter HRESULT 0x%8.8X\n", static_cast<unsigned>(reported));
  graphBuilder.Reset();
  filterGraph.Reset();
  return code;
}

void PlaybackGraph::RemoveAllFilters() {
  if (filterGraph) FilterRemoval::RemoveAll(filterGraph.Get());
}

void PlaybackGraph::ReleaseFilter::operator()(StreamSourceFilter* filter) const {
  // The last reference once the graph has let the filter go: its destruction waits for its
  // receive thread and every pin's buffer loop.
  filter->BaseFilter()->Release();
}

int PlaybackGraph::Prepare(const char* address, int port) {
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr,
                              CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IFilterGraph,
                              filterGraph.PutVoid()))) {
    // A failed call hands out no reference, whatever it left in the slot.
    filterGraph.Detach();
    return TELVORO_ERROR_SYSTEM;
  }
  HRESULT result = filterGraph->QueryInterface(IID_IGraphBuilder, graphBuilder.PutVoid());
  if (FAILED(result)) {
    graphBuilder.Detach();
    filterGraph.Reset();
    return TELVORO_ERROR_SYSTEM;
  }
  int32_t queryFailed = 1;
  std::unique_ptr<StreamSourceFilter> made(new (std::nothrow)
                                               StreamSourceFilter(address, port, &queryFailed));
  // The line reports the interface query's result, as hosts have always seen it: 0x00000000.
  if (!made) {
    return GiveUpOnFilter(result, TELVORO_ERROR_OUT_OF_MEMORY);
  }
  if (queryFailed != 0) {
    // A reply that announced a negative number of streams is refused, but its count is still
    // told the way hosts have always seen it.
    if (made->OfferedCount() < 0) PrintDiagnostic("we have %d streamnum\n", made->OfferedCount());
    const int code = ErrorCodeOf(made->QueryFailure());
    made.reset();  // nobody holds a reference yet
    return GiveUpOnFilter(queryFailed, code);
  }
  made->BaseFilter()->AddRef();
  source.reset(made.release());
  if (FAILED(graphBuilder->AddFilter(source->BaseFilter(), kSourceFilterName))) {
    return TELVORO_ERROR_SYSTEM;
  }
  ListRenderersAhead(*source);
  return TELVORO_OK;
}

int PlaybackGraph::StartStreams(const int* streams, int count) {
  int32_t selection[kMaxStreams];
  for (int slot = 0; slot < kMaxStreams; ++slot) selection[slot] = streams[slot];
  if (source->StartStreams(selection, count) == -1) return ErrorCodeOf(source->StartFailure());
  return TELVORO_OK;
}

// A machine without sound still shows the video: an audio pin that cannot be rendered plays
// silent, while any other pin that cannot be rendered fails. A pin that feeds a decoder of the
// platform takes turns with the others that do.
HRESULT PlaybackGraph::RenderPin(StreamChainRenderer& chains, int32_t index) {
  StreamOutputPin* pin = source->SelectedPin(index);
  silentPins &= ~(1u << index);
  const HRESULT rendered = chains.Render(pin->Pin(), pin->StreamNumber());
  pin->TakeTurnsDecoding(SUCCEEDED(rendered) && FeedsPlatformDecoder(pin->Pin()));
  if (SUCCEEDED(rendered) || !IsAudioPin(pin->Pin())) return rendered;
  const HRESULT silent =
      RenderSilently(graphBuilder.Get(), pin->Pin(), pin->StreamNumber(), rendered);
  if (SUCCEEDED(silent)) silentPins |= 1u << index;
  return silent;
}

bool PlaybackGraph::ClaimAddressSpace(AddressSpaceBudget::Claim* claim) const {
  IPin* pins[kMaxStreams] = {};
  const int32_t count = source->SelectedCount();
  for (int32_t index = 0; index < count; ++index) pins[index] = source->SelectedPin(index)->Pin();
  return AddressSpaceBudget::ClaimForPins(pins, count, claim);
}

bool PlaybackGraph::RenderPins() {
  StreamChainRenderer chains(graphBuilder.Get());
  failedStreams.clear();
  for (int32_t index = 0; index < source->SelectedCount(); ++index) {
    const HRESULT rendered = RenderPin(chains, index);
    if (rendered == E_OUTOFMEMORY) {
      failedStreams.push_back(source->SelectedPin(index)->StreamNumber());
      continue;
    }
    if (FAILED(rendered)) return false;
  }
  return true;
}

HRESULT PlaybackGraph::RenderAgain(StreamOutputPin* pin) {
  StreamChainRenderer chains(graphBuilder.Get());
  for (int32_t index = 0; index < source->SelectedCount(); ++index) {
    if (source->SelectedPin(index) == pin) return RenderPin(chains, index);
  }
  return E_INVALIDARG;
}

void PlaybackGraph::RaisePinStopFlags() {
  if (!source) return;
  for (int32_t index = 0; index < source->SelectedCount(); ++index) {
    source->SelectedPin(index)->Ring().RaiseStop();
  }
}

void PlaybackGraph::RemoveSource() {
  if (!source) return;
  source->NotifyGraph(EC_ERRORABORT, 0, 0);
  // The pins' flags again, then the socket: the receive thread ends.
  source->StopStreams();
  if (filterGraph) filterGraph->RemoveFilter(source->BaseFilter());
  source.reset();
}

void PlaybackGraph::Abandon() {
  source.release();
  graphBuilder.Detach();
  filterGraph.Detach();
}

void PlaybackGraph::Release() {
  graphBuilder.Reset();
  if (!filterGraph) return;
  const ULONG count = filterGraph.Detach()->Release();
  if (count != 0) PrintDiagnostic("Filter graph count not 0!  was %d\n", static_cast<int>(count));
}
