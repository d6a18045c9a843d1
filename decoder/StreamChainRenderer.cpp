/*
 * Renders a pin by rebuilding a filter chain noted earlier for its media type, or renders it anew
 * and notes what came out. ChainFor looks a chain up by the first type the pin offers and
 * CopyChain builds it link by link. If there is none or the copy fails, RenderStreamPin does the
 * work, then NoteChain walks the connections downstream and Keep adds the result to the
 * process-wide list. The lock is held only while that list is searched or extended, not while
 * filters are created or connected.
 */
#include "decoder/StreamChainRenderer.h"

#include <utility>

#include "base/Diagnostics.h"
#include "decoder/H264DecoderFilter.h"
#include "decoder/StreamRendering.h"
#include "framework/ComRef.h"

namespace {

// Filters a chain passes through: a decoder and a converter or two in practice; the bound keeps
// a strange graph from being followed far.
constexpr int kMaxChainLength = 8;

// The chains noted so far in this process; see the class comment for the locking.
SRWLOCK knownChainsLock = SRWLOCK_INIT;

std::wstring PinId(IPin* pin) {
  LPWSTR id = nullptr;
  if (FAILED(pin->QueryId(&id)) || id == nullptr) return {};
  std::wstring copy(id);
  CoTaskMemFree(id);
  return copy;
}

ComRef<IBaseFilter> FilterOf(IPin* pin) {
  PIN_INFO info = {};
  if (FAILED(pin->QueryPinInfo(&info))) return {};
  return ComRef<IBaseFilter>(info.pFilter);
}

std::wstring NameOf(IBaseFilter* filter) {
  FILTER_INFO info = {};
  if (FAILED(filter->QueryFilterInfo(&info))) return {};
  // QueryFilterInfo returns the graph with a reference added; without this release the graph would
  // leak.
  if (info.pGraph != nullptr) info.pGraph->Release();
  return info.achName;
}

// How many of the filter's pins in `direction` are connected; the last of them in *connected.
int CountConnected(IBaseFilter* filter, PIN_DIRECTION direction, ComRef<IPin>* connected) {
  ComRef<IEnumPins> pins;
  // The -1 sets a failed listing apart from no connected pins, which on the output side means the
  // end of a chain to NoteChain.
  if (FAILED(filter->EnumPins(pins.Put()))) return -1;
  int count = 0;
  ComRef<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION actual = PINDIR_INPUT;
    ComRef<IPin> peer;
    if (FAILED(pin->QueryDirection(&actual)) || actual != direction ||
        FAILED(pin->ConnectedTo(peer.Put()))) {
      continue;
    }
    ++count;
    if (connected != nullptr) *connected = std::move(pin);
  }
  return count;
}

// A new filter of the class, with the reference for the caller; the library's own decoder is
// not registered, so it is made here.
ComRef<IBaseFilter> MakeFilter(const CLSID& classId, int32_t streamNumber) {
  if (IsEqualGUID(classId, H264DecoderFilter::kClassId)) {
    HRESULT why = E_FAIL;
    H264DecoderFilter* decoder = H264DecoderFilter::Create(&why);
    if (decoder == nullptr) return {};
    decoder->SetStreamLabel(streamNumber);
    return ComRef<IBaseFilter>(decoder->BaseFilter());
  }
  ComRef<IBaseFilter> filter;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              filter.PutVoid()))) {
    return {};
  }
  return filter;
}

}  // namespace

std::vector<std::unique_ptr<StreamChainRenderer::Chain>>& StreamChainRenderer::KnownChains() {
  static std::vector<std::unique_ptr<Chain>> chains;
  // The vector may move its elements as it grows, but the chains stay where they are on the heap,
  // so pointers from ChainFor remain good.
  return chains;
}

HRESULT StreamChainRenderer::Render(IPin* pin, int32_t streamNumber) {
  MediaTypeRecord offered;
  const bool typed = OfferedType(pin, &offered);
  // A pin whose type could not be read skips the lookup, and is not noted afterwards either, as
  // there is nothing to file its chain under.
  if (Chain* chain = typed ? ChainFor(offered) : nullptr) {
    const HRESULT copied = CopyChain(*chain, pin, streamNumber);
    if (SUCCEEDED(copied)) return copied;
    chain->refused.store(true, std::memory_order_relaxed);
    PrintDiagnostic("stream %d: chain not copied HRESULT 0x%8.8X, rendering it anew\n",
                    static_cast<int>(streamNumber), static_cast<unsigned>(copied));
  }
  const HRESULT rendered = RenderStreamPin(graph, pin, streamNumber);
  if (SUCCEEDED(rendered) && typed) Keep(NoteChain(pin, offered));
  return rendered;
}

StreamChainRenderer::Chain* StreamChainRenderer::ChainFor(const AM_MEDIA_TYPE& offered) {
  Chain* found = nullptr;
  AcquireSRWLockShared(&knownChainsLock);
  for (const std::unique_ptr<Chain>& chain : KnownChains()) {
    if (SameType(&chain->offered, &offered)) {
      // The search ends at the first match even if that chain is refused, since Keep admits one
      // chain for a type.
      if (!chain->refused.load(std::memory_order_relaxed)) found = chain.get();
      break;
    }
  }
  ReleaseSRWLockShared(&knownChainsLock);
  return found;
}

// A refused chain stays, so that its type is not noted and refused again.
void StreamChainRenderer::Keep(std::unique_ptr<Chain> chain) {
  if (!chain) return;
  AcquireSRWLockExclusive(&knownChainsLock);
  // The check is repeated under the exclusive lock: two playbacks can both miss a type in ChainFor
  // and both note it. The later chain is dropped.
  bool known = false;
  for (const std::unique_ptr<Chain>& other : KnownChains()) {
    known = known || SameType(&other->offered, &chain->offered);
  }
  if (!known) KnownChains().push_back(std::move(chain));
  ReleaseSRWLockExclusive(&knownChainsLock);
}

// Steps from an output pin to the input it feeds, to that input's filter, to the filter's one
// connected output. A decoder followed by a renderer gives two links, the second with an empty
// outputId.
std::unique_ptr<StreamChainRenderer::Chain> StreamChainRenderer::NoteChain(
    IPin* pin, const AM_MEDIA_TYPE& offered) {
  auto chain = std::make_unique<Chain>();
  if (FAILED(Assign(&chain->offered, &offered))) return nullptr;
  ComRef<IPin> output = ComRef<IPin>::Copy(pin);
  for (int length = 0; length < kMaxChainLength; ++length) {
    ComRef<IPin> input;
    if (FAILED(output->ConnectedTo(input.Put()))) return nullptr;
    auto link = std::make_unique<Link>();
    if (output->ConnectionMediaType(&link->type) != S_OK) return nullptr;
    const ComRef<IBaseFilter> filter = FilterOf(input.Get());
    // A filter that another chain feeds too (a mixing renderer) is not this pin's to copy.
    if (!filter || FAILED(filter->GetClassID(&link->classId)) ||
        CountConnected(filter.Get(), PINDIR_INPUT, nullptr) != 1) {
      return nullptr;
    }
    link->inputId = PinId(input.Get());
    link->name = NameOf(filter.Get());
    ComRef<IPin> next;
    const int outputs = CountConnected(filter.Get(), PINDIR_OUTPUT, &next);
    if (outputs < 0 || outputs > 1 || link->inputId.empty()) return nullptr;
    if (outputs == 1) link->outputId = PinId(next.Get());
    chain->links.push_back(std::move(link));
    if (outputs == 0) return chain;
    // An empty outputId stands for the chain's end in CopyChain, so a pin without a readable id
    // would cut the copy short. The link has been moved into the vector by now and is read from
    // there.
    if (chain->links.back()->outputId.empty()) return nullptr;
    output = std::move(next);
  }
  // Eight filters are accepted if the eighth has no connected output; a longer chain is given up.
  return nullptr;
}

HRESULT StreamChainRenderer::CopyChain(const Chain& chain, IPin* pin, int32_t streamNumber) {
  std::vector<ComRef<IBaseFilter>> added;
  ComRef<IPin> output = ComRef<IPin>::Copy(pin);
  HRESULT result = S_OK;
  for (const std::unique_ptr<Link>& link : chain.links) {
    ComRef<IBaseFilter> filter = MakeFilter(link->classId, streamNumber);
    if (!filter) {
      result = E_FAIL;
      break;
    }
    const bool decoder = IsEqualGUID(link->classId, H264DecoderFilter::kClassId);
    // The noted name of a decoder holds the number of the stream it was noted from, so the copy is
    // named after its own stream instead.
    result = graph->AddFilter(filter.Get(),
                              decoder ? DecoderName(streamNumber).c_str() : link->name.c_str());
    if (FAILED(result)) break;
    // Recorded before the pins are looked up, so that a failure from here on still removes this
    // filter.
    added.push_back(ComRef<IBaseFilter>::Copy(filter.Get()));
    ComRef<IPin> input;
    result = filter->FindPin(link->inputId.c_str(), input.Put());
    if (SUCCEEDED(result)) result = graph->ConnectDirect(output.Get(), input.Get(), &link->type);
    // At the last link this leaves the loop with the success of its connection as the result.
    if (FAILED(result) || link->outputId.empty()) break;
    result = filter->FindPin(link->outputId.c_str(), output.Put());
    if (FAILED(result)) break;
  }
  // Removal disconnects whatever was connected.
  if (FAILED(result)) {
    // The caller hands the same pin to RenderStreamPin next, which needs it unconnected and the
    // half-built chain gone.
    for (const ComRef<IBaseFilter>& filter : added) graph->RemoveFilter(filter.Get());
  }
  return result;
}
