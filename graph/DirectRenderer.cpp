/*
 * Connects RGB video pins to renderers from a process-wide list with one entry per major type and
 * subtype. Listed looks an entry up and, on a miss, has AskMapper build it; Connect then walks its
 * candidates in order and lets TryCandidate create, add and connect each one. ListAhead fills the
 * same list early. Once an entry is published only its passedOver flags change, which is why
 * Connect can read it without the lock.
 */
#include "graph/DirectRenderer.h"

#include <utility>

#include "base/UserModeLock.h"
#include "framework/ComRef.h"
#include "graph/GraphWalk.h"

namespace {

// The subtypes seen so far in this process; see the class comment for the locking.
UserModeLock knownLock;

bool IsRgbSubtype(const GUID& subtype) {
  return IsEqualGUID(subtype, MEDIASUBTYPE_RGB8) || IsEqualGUID(subtype, MEDIASUBTYPE_RGB555) ||
         IsEqualGUID(subtype, MEDIASUBTYPE_RGB565) || IsEqualGUID(subtype, MEDIASUBTYPE_RGB24) ||
         IsEqualGUID(subtype, MEDIASUBTYPE_RGB32);
}

// Empty when the property is missing, is not a string or holds a null one. Setting vt beforehand
// asks the bag for a string, and the text is copied before VariantClear frees the BSTR.
std::wstring ReadText(IPropertyBag* bag, const wchar_t* property) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  std::wstring text;
  if (SUCCEEDED(bag->Read(property, &value, nullptr)) && value.vt == VT_BSTR &&
      value.bstrVal != nullptr) {
    text = value.bstrVal;
  }
  VariantClear(&value);
  return text;
}

// The filter's only input pin, when it has no output pin: what a renderer looks like.
ComRef<IPin> RendererInput(IBaseFilter* filter) {
  // Unconnected pins must count, since a filter just created has no connections yet.
  constexpr GraphWalk::Connection kAny = GraphWalk::Connection::Any;
  std::vector<ComRef<IPin>> inputs;
  std::vector<ComRef<IPin>> outputs;
  if (!GraphWalk::PinsOf(filter, PINDIR_INPUT, kAny, &inputs) ||
      !GraphWalk::PinsOf(filter, PINDIR_OUTPUT, kAny, &outputs) || inputs.size() != 1 ||
      !outputs.empty()) {
    return {};
  }
  return std::move(inputs.front());
}

}  // namespace

// Takes no lock itself: the caller must hold knownLock, shared to search and exclusive to add.
std::vector<std::unique_ptr<DirectRenderer::Subtype>>& DirectRenderer::Known() {
  static std::vector<std::unique_ptr<Subtype>> subtypes;
  return subtypes;
}

bool DirectRenderer::Takes(const AM_MEDIA_TYPE& type) {
  return IsEqualGUID(type.majortype, MEDIATYPE_Video) && IsRgbSubtype(type.subtype) &&
         IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.pbFormat != nullptr &&
         type.cbFormat >= sizeof(VIDEOINFOHEADER);
}

// With candidates A, B and C, where A refuses and B connects, A is flagged and the next call
// starts at B. If all three refuse, none is flagged and C's failure is returned, so the next call
// tries them all again. `type` only selects the list; the pins agree on the media type themselves.
HRESULT DirectRenderer::Connect(IGraphBuilder* graph, IPin* pin, const AM_MEDIA_TYPE& type) {
  Subtype* listed = Listed(type.majortype, type.subtype);
  if (listed == nullptr) return E_FAIL;
  HRESULT result = E_FAIL;
  std::vector<Candidate*> refused;
  for (const std::unique_ptr<Candidate>& candidate : listed->candidates) {
    if (candidate->passedOver.load(std::memory_order_relaxed)) continue;
    const HRESULT tried = TryCandidate(graph, pin, *candidate);
    if (SUCCEEDED(tried)) {
      // Only now is it plain that the refusals were the renderers' and not the pin's or the
      // graph's.
      for (Candidate* other : refused) other->passedOver.store(true, std::memory_order_relaxed);
      return S_OK;
    }
    result = tried;
    refused.push_back(candidate.get());
  }
  return result;
}

void DirectRenderer::ConnectAgain(IGraphBuilder* graph, IPin* pin, IPin* renderer,
                                  const AM_MEDIA_TYPE& type) {
  if (SUCCEEDED(graph->ConnectDirect(pin, renderer, &type))) return;
  // The renderer leaves the graph before Render runs, because Render tries filters already in the
  // graph and could come upon it again.
  if (const ComRef<IBaseFilter> left = GraphWalk::FilterOf(renderer)) {
    graph->RemoveFilter(left.Get());
  }
  graph->Render(pin);
}

void DirectRenderer::ListAhead(const GUID& major, const GUID& subtype) {
  if (IsEqualGUID(major, MEDIATYPE_Video) && IsRgbSubtype(subtype)) Listed(major, subtype);
}

DirectRenderer::Subtype* DirectRenderer::Listed(const GUID& major, const GUID& subtype) {
  const auto find = [&]() -> Subtype* {
    for (const std::unique_ptr<Subtype>& known : Known()) {
      if (IsEqualGUID(known->major, major) && IsEqualGUID(known->subtype, subtype)) {
        return known.get();
      }
    }
    return nullptr;
  };
  {
    UserModeLock::SharedHold hold(&knownLock);
    if (Subtype* found = find()) return found;
  }
  // Asked without the lock: the mapper takes tens of milliseconds. Two threads that ask at once
  // keep the first answer.
  std::unique_ptr<Subtype> asked = AskMapper(major, subtype);
  // A failed query is not stored, so the next call for this subtype asks the mapper again.
  if (!asked) return nullptr;
  UserModeLock::Hold hold(&knownLock);
  if (Subtype* found = find()) return found;
  Known().push_back(std::move(asked));
  // The pointer stays valid after the lock is released: growth of the vector moves the
  // unique_ptrs, not the Subtypes they own, and no entry is removed.
  return Known().back().get();
}

std::unique_ptr<DirectRenderer::Subtype> DirectRenderer::AskMapper(const GUID& major,
                                                                   const GUID& subtype) {
  ComRef<IFilterMapper2> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFilterMapper2, mapper.PutVoid()))) {
    return nullptr;
  }
  // The mapper reads input types as pairs of major type and subtype, so these two GUIDs are the
  // one type counted in the call below.
  GUID types[2] = {major, subtype};
  ComRef<IEnumMoniker> found;
  // Filters that take the type on an input pin, whatever they put out, at the merits Render
  // would use; the ones with an output pin are passed over when they are first made.
  if (mapper->EnumMatchingFilters(found.Put(), 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, types,
                                  nullptr, nullptr, FALSE, FALSE, 0, nullptr, nullptr,
                                  nullptr) != S_OK ||
      !found) {
    return nullptr;
  }
  auto listed = std::make_unique<Subtype>();
  listed->major = major;
  listed->subtype = subtype;
  ComRef<IMoniker> moniker;
  while (found->Next(1, moniker.Put(), nullptr) == S_OK) {
    ComRef<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) {
      continue;
    }
    auto candidate = std::make_unique<Candidate>();
    const std::wstring classId = ReadText(bag.Get(), L"CLSID");
    if (classId.empty() || FAILED(CLSIDFromString(classId.c_str(), &candidate->classId))) {
      continue;
    }
    candidate->name = ReadText(bag.Get(), L"FriendlyName");
    listed->candidates.push_back(std::move(candidate));
  }
  return listed;
}

HRESULT DirectRenderer::TryCandidate(IGraphBuilder* graph, IPin* pin, const Candidate& candidate) {
  ComRef<IBaseFilter> filter;
  HRESULT result = CoCreateInstance(candidate.classId, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IBaseFilter, filter.PutVoid());
  if (FAILED(result)) return result;
  const ComRef<IPin> input = RendererInput(filter.Get());
  // This must be a failure code: Connect takes any success, S_FALSE included, as a connected pin.
  if (!input) return VFW_E_NO_ACCEPTABLE_TYPES;
  // ConnectDirect needs both filters in the same graph, so the candidate is added first and taken
  // out again if the connection fails.
  result = graph->AddFilter(filter.Get(), candidate.name.c_str());
  if (FAILED(result)) return result;
  result = graph->ConnectDirect(pin, input.Get(), nullptr);
  if (FAILED(result)) graph->RemoveFilter(filter.Get());
  return result;
}
