#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/ComRef.h"
#include "framework/RuntimeServices.h"

// The library's own filters that a stream's chain may hold: the H.264 and AAC decoders, the frame
// tap and the scaler.
// They are not registered, so a chain that is copied makes them here rather than through
// CoCreateInstance, and each has a name of its stream's in the graph.
namespace LibraryFilters {

bool IsOwn(const CLSID& classId);
// A new filter of one of the library's classes for the stream, with the reference for the
// caller; empty for another class or when it cannot be made.
ComRef<IBaseFilter> Make(const CLSID& classId, int32_t streamNumber);
// The graph's name for the library's filter of that class for the stream.
std::wstring NameOf(const CLSID& classId, int32_t streamNumber);

// The library's filter of `classId` added to the graph under its stream's name, its input pin
// ("In") connected to `pin` (with `type`, or a type `pin` proposes when that is null) and its
// output pin ("Out") given to `renderOutput`; on failure taken out of the graph again, with
// whatever was connected.
HRESULT Insert(IGraphBuilder* graph, IPin* pin, IBaseFilter* filter, const CLSID& classId,
               int32_t streamNumber, const std::function<HRESULT(IPin*)>& renderOutput,
               const AM_MEDIA_TYPE* type = nullptr);

}  // namespace LibraryFilters
