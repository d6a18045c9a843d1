/*
 * Renders a pin by copying a chain noted earlier for its media type, or by building a new one and
 * noting it. Render asks ChainFor; a hit goes to CopyChain, while a miss or a failed copy goes
 * through RenderStreamPin and the frame tap, then NoteChain and Keep. The notes are shared through
 * KnownChains under knownChainsLock. They hold class ids, pin ids, names and media types rather
 * than filters or pins, so they outlast the graph they came from.
 */
#include "graph/StreamChainRenderer.h"

#include <utility>

#include "base/Diagnostics.h"
#include "base/UserModeLock.h"
#include "framework/ComRef.h"
#include "graph/FrameTapInsertion.h"
#include "graph/GraphWalk.h"
#include "graph/LibraryFilters.h"
#include "graph/StreamRendering.h"

namespace {

// The chains noted so far in this process; see the class comment for the locking.
UserModeLock knownChainsLock;

// QueryId allocates the string for its caller, so it is copied and freed here. An empty result
// means failure, and NoteChain then gives the chain up.
std::wstring PinId(IPin* pin) {
  LPWSTR id = nullptr;
  if (FAILED(pin->QueryId(&id)) || id == nullptr) return {};
  std::wstring copy(id);
  CoTaskMemFree(id);
  return copy;
}

constexpr GraphWalk::Connection kConnected = GraphWalk::Connection::Connected;

// A new filter of the class, with the reference for the caller; the library's own filters are
// not registered, so they are made here.
ComRef<IBaseFilter> MakeFilter(const CLSID& classId, int32_t streamNumber) {
  if (LibraryFilters::IsOwn(classId)) return LibraryFilters::Make(classId, streamNumber);
  ComRef<IBaseFilter> filter;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              filter.PutVoid()))) {
    return {};
  }
  return filter;
}

// The library's own filters are named after their stream; the others as in the first chain.

}  // namespace

// The vector holds pointers, so growing it does not move a Chain that ChainFor has already handed
// out.
std::vector<std::unique_ptr<StreamChainRenderer::Chain>>& StreamChainRenderer::KnownChains() {
  static std::vector<std::unique_ptr<Chain>> chains;
  return chains;
}

HRESULT StreamChainRenderer::Render(IPin* pin, int32_t streamNumber) {
  MediaTypeRecord offered;
  // A pin whose type cannot be read is still rendered, but is neither looked up nor noted.
  const bool typed = OfferedType(pin, &offered);
  if (Chain* chain = typed ? ChainFor(offered) : nullptr) {
    const HRESULT copied = CopyChain(*chain, pin, streamNumber);
    if (SUCCEEDED(copied)) return copied;
    chain->refused.store(true, std::memory_order_relaxed);
    PrintDiagnostic("stream %d: chain not copied HRESULT 0x%8.8X, rendering it anew\n",
                    static_cast<int>(streamNumber), static_cast<unsigned>(copied));
  }
  const HRESULT rendered = RenderStreamPin(graph, pin, streamNumber);
  if (FAILED(rendered)) return rendered;
  // The tap goes in before NoteChain walks the chain, so that copies include it. A failed
  // insertion is only logged, and the chain is then noted as it stands.
  const HRESULT tapped = FrameTapInsertion::Insert(graph, pin, streamNumber);
  if (FAILED(tapped)) {
    PrintDiagnostic("stream %d: no frame tap HRESULT 0x%8.8X\n", static_cast<int>(streamNumber),
                    static_cast<unsigned>(tapped));
  }
  if (typed) Keep(NoteChain(pin, offered));
  return rendered;
}

StreamChainRenderer::Chain* StreamChainRenderer::ChainFor(const AM_MEDIA_TYPE& offered) {
  UserModeLock::SharedHold hold(&knownChainsLock);
  for (const std::unique_ptr<Chain>& chain : KnownChains()) {
    if (SameType(&chain->offered, &offered)) {
      // A refused chain looks like an unknown type to Render, which builds anew; Keep then finds
      // the type present and drops the new note.
      return chain->refused.load(std::memory_order_relaxed) ? nullptr : chain.get();
    }
  }
  return nullptr;
}

// A refused chain stays, so that its type is not noted and refused again.
void StreamChainRenderer::Keep(std::unique_ptr<Chain> chain) {
  if (!chain) return;
  UserModeLock::Hold hold(&knownChainsLock);
  bool known = false;
  // Checked again under the exclusive lock, since another thread may have added the type after
  // ChainFor let go of its shared one.
  for (const std::unique_ptr<Chain>& other : KnownChains()) {
    known = known || SameType(&other->offered, &chain->offered);
  }
  if (!known) KnownChains().push_back(std::move(chain));
}

std::unique_ptr<StreamChainRenderer::Chain> StreamChainRenderer::NoteChain(
    IPin* pin, const AM_MEDIA_TYPE& offered) {
  auto chain = std::make_unique<Chain>();
  if (FAILED(Assign(&chain->offered, &offered))) return nullptr;
  ComRef<IPin> output = ComRef<IPin>::Copy(pin);
  for (int length = 0; length < GraphWalk::kMaxChainLength; ++length) {
    const ComRef<IPin> input = GraphWalk::PeerOf(output.Get());
    if (!input) return nullptr;
    auto link = std::make_unique<Link>();
    // Read at the upstream pin, this is the type of the connection entering the filter, which
    // CopyChain passes to ConnectDirect.
    if (output->ConnectionMediaType(&link->type) != S_OK) return nullptr;
    const ComRef<IBaseFilter> filter = GraphWalk::FilterOf(input.Get());
    // A filter that another chain feeds too (a mixing renderer) is not this pin's to copy.
    std::vector<ComRef<IPin>> inputs;
    if (!filter || FAILED(filter->GetClassID(&link->classId)) ||
        !GraphWalk::PinsOf(filter.Get(), PINDIR_INPUT, kConnected, &inputs) || inputs.size() != 1) {
      return nullptr;
    }
    link->inputId = PinId(input.Get());
    link->name = GraphWalk::NameOf(filter.Get());
    std::vector<ComRef<IPin>> outputs;
    // More than one connected output is a branch, which a single row of links cannot describe.
    if (!GraphWalk::PinsOf(filter.Get(), PINDIR_OUTPUT, kConnected, &outputs) ||
        outputs.size() > 1 || link->inputId.empty()) {
      return nullptr;
    }
    // No connected output marks the end of the chain. Two filters and a renderer give three links,
    // and only the last has an empty outputId, which is where CopyChain stops.
    if (outputs.empty()) {
      chain->links.push_back(std::move(link));
      return chain;
    }
    link->outputId = PinId(outputs.front().Get());
    if (link->outputId.empty()) return nullptr;
    chain->links.push_back(std::move(link));
    output = std::move(outputs.front());
  }
  // Reached when the chain has not ended within kMaxChainLength filters; a partial note is not
  // kept.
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
    const std::wstring name = LibraryFilters::IsOwn(link->classId)
                                  ? LibraryFilters::NameOf(link->classId, streamNumber)
                                  : link->name;
    // A name already in the graph is no failure: AddFilter then answers with a success code, and
    // the copy goes on.
    result = graph->AddFilter(filter.Get(), name.c_str());
    if (FAILED(result)) break;
    // Listed only once the graph has the filter, so the undo below removes exactly what was added.
    added.push_back(ComRef<IBaseFilter>::Copy(filter.Get()));
    ComRef<IPin> input;
    result = filter->FindPin(link->inputId.c_str(), input.Put());
    if (SUCCEEDED(result)) result = graph->ConnectDirect(output.Get(), input.Get(), &link->type);
    if (FAILED(result) || link->outputId.empty()) break;
    // The filter's output pin becomes the source for the next link's connection.
    result = filter->FindPin(link->outputId.c_str(), output.Put());
    if (FAILED(result)) break;
  }
  // Removal disconnects whatever was connected.
  if (FAILED(result)) {
    // This frees `pin` as well, so Render can hand it to RenderStreamPin after the failure.
    for (const ComRef<IBaseFilter>& filter : added) graph->RemoveFilter(filter.Get());
  }
  return result;
}
