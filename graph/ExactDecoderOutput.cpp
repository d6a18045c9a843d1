#include "graph/ExactDecoderOutput.h"

#include <vector>

#include "base/Diagnostics.h"
#include "decoder/PictureTypes.h"
#include "framework/ComRef.h"
#include "framework/MediaTypeRecord.h"
#include "graph/GraphWalk.h"
#include "graph/ScalerInsertion.h"

namespace {

// A platform decoder, the codecs (by FOURCC; 0 where a row has fewer) whose pictures it draws
// exactly in one format only, and the type of that format at a size.
struct ExactOutput {
  const CLSID& decoder;
  DWORD codecs[4];
  HRESULT (*describe)(int32_t width, int32_t height, MediaTypeRecord* type);
};

const ExactOutput kExactOutputs[] = {
    {CLSID_AVIDec,
     {MAKEFOURCC('C', 'R', 'A', 'M'), MAKEFOURCC('M', 'S', 'V', 'C'),
      MAKEFOURCC('m', 's', 'v', 'c'), MAKEFOURCC('W', 'H', 'A', 'M')},
     PictureTypes::DescribeRgb555},
    {CLSID_AVIDec,
     {MAKEFOURCC('c', 'v', 'i', 'd'), MAKEFOURCC('C', 'V', 'I', 'D'), 0, 0},
     PictureTypes::DescribeRgb24},
};

// The subtype of a codec is its FOURCC in the first field of DirectShow's base GUID.
bool IsCodec(const GUID& subtype, DWORD fourcc) {
  GUID codec = MEDIASUBTYPE_YUY2;
  codec.Data1 = fourcc;
  return IsEqualGUID(subtype, codec);
}

const ExactOutput* RowFor(const GUID& subtype) {
  for (const ExactOutput& row : kExactOutputs) {
    for (DWORD fourcc : row.codecs) {
      if (fourcc != 0 && IsCodec(subtype, fourcc)) return &row;
    }
  }
  return nullptr;
}

// The stream's picture size from its format block; false when it has none.
bool SizeOf(const AM_MEDIA_TYPE& offered, int32_t* width, int32_t* height) {
  if (!IsEqualGUID(offered.formattype, FORMAT_VideoInfo) || offered.pbFormat == nullptr ||
      offered.cbFormat < sizeof(VIDEOINFOHEADER)) {
    return false;
  }
  const BITMAPINFOHEADER& header =
      reinterpret_cast<const VIDEOINFOHEADER*>(offered.pbFormat)->bmiHeader;
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return false;
  *width = header.biWidth;
  *height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  return true;
}

// The decoder's one connected output; empty when it has another number of them.
ComRef<IPin> DecodedOutput(IBaseFilter* decoder) {
  std::vector<ComRef<IPin>> outputs;
  if (!GraphWalk::PinsOf(decoder, PINDIR_OUTPUT, GraphWalk::Connection::Connected, &outputs) ||
      outputs.size() != 1) {
    return {};
  }
  return std::move(outputs.front());
}

}  // namespace

HRESULT TakeExactDecoderOutput(IGraphBuilder* graph, IPin* streamPin, const AM_MEDIA_TYPE& offered,
                               int32_t streamNumber) {
  const ExactOutput* row = RowFor(offered.subtype);
  if (row == nullptr) return S_FALSE;
  const ComRef<IBaseFilter> decoder = GraphWalk::PeerFilterOf(streamPin);
  if (!decoder || !GraphWalk::IsOfClass(decoder.Get(), row->decoder)) return S_FALSE;
  const ComRef<IPin> decoded = DecodedOutput(decoder.Get());
  int32_t width = 0;
  int32_t height = 0;
  MediaTypeRecord exact;
  HRESULT result = E_FAIL;
  if (decoded && SizeOf(offered, &width, &height)) {
    result = row->describe(width, height, &exact);
  }
  if (SUCCEEDED(result)) result = ScaleDecoderOutput(graph, decoded.Get(), exact, streamNumber);
  if (FAILED(result)) {
    PrintDiagnostic(
        "stream %d: decoder output not taken exactly HRESULT 0x%8.8X, kept as rendered\n",
        static_cast<int>(streamNumber), static_cast<unsigned>(result));
  }
  return result;
}
