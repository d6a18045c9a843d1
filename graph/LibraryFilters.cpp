/*
 * Creates, names and connects the library's own filters, driven by a table that maps a class id to
 * a name and a maker function. IsOwn, Make and NameOf look the class up there, so a row is what
 * makes a filter known here. Insert takes a filter that already exists, adds it under its table
 * name, connects its input and leaves its output to the caller's callback.
 */
#include "graph/LibraryFilters.h"

#include <cwchar>

#include "decoder/AacDecoderFilter.h"
#include "decoder/H264DecoderFilter.h"
#include "decoder/ScalerFilter.h"
#include "tap/FrameTapFilter.h"

namespace {

// Empty when creation fails; the reason that Create reports is dropped.
template <class Decoder>
ComRef<IBaseFilter> MakeDecoder(int32_t streamNumber) {
  HRESULT why = E_FAIL;
  Decoder* decoder = Decoder::Create(&why);
  if (decoder == nullptr) return {};
  decoder->SetStreamLabel(streamNumber);
  return ComRef<IBaseFilter>(decoder->BaseFilter());
}

// The stream number is accepted but unused, so that this fits the same function pointer as
// MakeDecoder.
template <class Filter>
ComRef<IBaseFilter> MakePlain(int32_t) {
  Filter* filter = Filter::Create();
  return ComRef<IBaseFilter>(filter != nullptr ? filter->BaseFilter() : nullptr);
}

// One row per filter of the library's own: its class, the kind its graph name says, its maker.
struct OwnFilter {
  const CLSID& classId;
  const wchar_t* kind;
  ComRef<IBaseFilter> (*make)(int32_t streamNumber);
};

const OwnFilter kOwnFilters[] = {
    {H264DecoderFilter::kClassId, L"H.264 Decoder", MakeDecoder<H264DecoderFilter>},
    {AacDecoderFilter::kClassId, L"AAC Decoder", MakeDecoder<AacDecoderFilter>},
    {ScalerFilter::kClassId, L"Scaler", MakePlain<ScalerFilter>},
    {FrameTapFilter::kClassId, L"Frame Tap", MakePlain<FrameTapFilter>},
};

const OwnFilter* Find(const CLSID& classId) {
  for (const OwnFilter& own : kOwnFilters) {
    if (IsEqualGUID(own.classId, classId)) return &own;
  }
  return nullptr;
}

}  // namespace

namespace LibraryFilters {

bool IsOwn(const CLSID& classId) { return Find(classId) != nullptr; }

ComRef<IBaseFilter> Make(const CLSID& classId, int32_t streamNumber) {
  const OwnFilter* own = Find(classId);
  return own != nullptr ? own->make(streamNumber) : ComRef<IBaseFilter>();
}

// For stream 2 the name ends in "Scaler 2" for the scaler, and in "Filter 2" for a class outside
// the table.
std::wstring NameOf(const CLSID& classId, int32_t streamNumber) {
  const OwnFilter* own = Find(classId);
  WCHAR name[MAX_FILTER_NAME];
  swprintf(name, MAX_FILTER_NAME, L"Telvoro %ls %d", own != nullptr ? own->kind : L"Filter",
           static_cast<int>(streamNumber));
  return name;
}

HRESULT Insert(IGraphBuilder* graph, IPin* pin, IBaseFilter* filter, const CLSID& classId,
               int32_t streamNumber, const std::function<HRESULT(IPin*)>& renderOutput,
               const AM_MEDIA_TYPE* type) {
  HRESULT result = graph->AddFilter(filter, NameOf(classId, streamNumber).c_str());
  if (FAILED(result)) return result;
  ComRef<IPin> input;
  ComRef<IPin> output;
  result = filter->FindPin(L"In", input.Put());
  if (SUCCEEDED(result)) result = filter->FindPin(L"Out", output.Put());
  // The input goes first, so the callback gets the output of a filter whose input type is settled.
  // A success code from the callback, S_FALSE included, keeps the filter in the graph and is
  // returned.
  if (SUCCEEDED(result)) result = graph->ConnectDirect(pin, input.Get(), type);
  if (SUCCEEDED(result)) result = renderOutput(output.Get());
  // Removal disconnects whatever was connected.
  if (FAILED(result)) graph->RemoveFilter(filter);
  return result;
}

}  // namespace LibraryFilters
