#include "graph/LibraryFilters.h"

#include <cwchar>

#include "decoder/AacDecoderFilter.h"
#include "decoder/H264DecoderFilter.h"
#include "decoder/ScalerFilter.h"
#include "graph/FrameTapInsertion.h"
#include "tap/FrameTapFilter.h"

namespace LibraryFilters {

bool IsOwn(const CLSID& classId) {
  return IsEqualGUID(classId, H264DecoderFilter::kClassId) ||
         IsEqualGUID(classId, AacDecoderFilter::kClassId) ||
         IsEqualGUID(classId, ScalerFilter::kClassId) ||
         IsEqualGUID(classId, FrameTapFilter::kClassId);
}

ComRef<IBaseFilter> Make(const CLSID& classId, int32_t streamNumber) {
  if (IsEqualGUID(classId, H264DecoderFilter::kClassId)) {
    HRESULT why = E_FAIL;
    H264DecoderFilter* decoder = H264DecoderFilter::Create(&why);
    if (decoder == nullptr) return {};
    decoder->SetStreamLabel(streamNumber);
    return ComRef<IBaseFilter>(decoder->BaseFilter());
  }
  if (IsEqualGUID(classId, AacDecoderFilter::kClassId)) {
    HRESULT why = E_FAIL;
    AacDecoderFilter* decoder = AacDecoderFilter::Create(&why);
    if (decoder == nullptr) return {};
    decoder->SetStreamLabel(streamNumber);
    return ComRef<IBaseFilter>(decoder->BaseFilter());
  }
  if (IsEqualGUID(classId, ScalerFilter::kClassId)) {
    ScalerFilter* scaler = ScalerFilter::Create();
    if (scaler == nullptr) return {};
    return ComRef<IBaseFilter>(scaler->BaseFilter());
  }
  if (IsEqualGUID(classId, FrameTapFilter::kClassId)) {
    FrameTapFilter* tap = FrameTapFilter::Create();
    if (tap == nullptr) return {};
    return ComRef<IBaseFilter>(tap->BaseFilter());
  }
  return {};
}

std::wstring NameOf(const CLSID& classId, int32_t streamNumber) {
  if (IsEqualGUID(classId, FrameTapFilter::kClassId))
    return FrameTapInsertion::NameFor(streamNumber);
  const wchar_t* kind = IsEqualGUID(classId, H264DecoderFilter::kClassId)  ? L"H.264 Decoder"
                        : IsEqualGUID(classId, AacDecoderFilter::kClassId) ? L"AAC Decoder"
                                                                           : L"Scaler";
  WCHAR name[MAX_FILTER_NAME];
  swprintf(name, MAX_FILTER_NAME, L"Telvoro %ls %d", kind, static_cast<int>(streamNumber));
  return name;
}

HRESULT Insert(IGraphBuilder* graph, IPin* pin, IBaseFilter* filter, const CLSID& classId,
               int32_t streamNumber, const std::function<HRESULT(IPin*)>& renderOutput) {
  HRESULT result = graph->AddFilter(filter, NameOf(classId, streamNumber).c_str());
  if (FAILED(result)) return result;
  ComRef<IPin> input;
  ComRef<IPin> output;
  result = filter->FindPin(L"In", input.Put());
  if (SUCCEEDED(result)) result = filter->FindPin(L"Out", output.Put());
  if (SUCCEEDED(result)) result = graph->ConnectDirect(pin, input.Get(), nullptr);
  if (SUCCEEDED(result)) result = renderOutput(output.Get());
  // Removal disconnects whatever was connected.
  if (FAILED(result)) graph->RemoveFilter(filter);
  return result;
}

}  // namespace LibraryFilters
