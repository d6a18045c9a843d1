#pragma once

#include <string>
#include <vector>

#include "framework/ComRef.h"
#include "framework/RuntimeServices.h"

// The steps of every walk through a filter graph: from a pin to the pin it is connected to and
// to the filter it belongs to, from a filter to its pins, and down a chain to the first filter
// that has a given interface. Each step hands out references of its own, held by ComRef; a
// step that the graph cannot take answers empty.
//
// Any thread that has entered COM; it keeps no state.
class GraphWalk {
 public:
  enum class Connection { Any, Connected };

  // How many filters a walk down a stream's chain follows: a decoder and a converter or two in
  // practice; the bound keeps a strange graph from being followed far.
  static constexpr int kMaxChainLength = 8;

  // The pin `pin` is connected to.
  static ComRef<IPin> PeerOf(IPin* pin);
  // The filter `pin` belongs to.
  static ComRef<IBaseFilter> FilterOf(IPin* pin);
  // The filter on the other side of `pin`.
  static ComRef<IBaseFilter> PeerFilterOf(IPin* pin);
  static bool IsOfClass(IBaseFilter* filter, const CLSID& classId);
  // The graph's name for the filter; empty when it has none or cannot say.
  static std::wstring NameOf(IBaseFilter* filter);

  // The filter's pins of `direction` (the connected ones only when asked), in the filter's
  // order, added to *pins; false when the filter cannot list its pins.
  static bool PinsOf(IBaseFilter* filter, PIN_DIRECTION direction, Connection which,
                     std::vector<ComRef<IPin>>* pins);
  // The filter's output pins; none when it cannot list them.
  static std::vector<ComRef<IPin>> OutputPinsOf(IBaseFilter* filter);

  // The first filter downstream of `output` that has the interface: the filter on the other
  // side of `output`, or depth first through that filter's output pins, at most `depth` filters
  // deep. S_OK with the interface in *found, or E_NOINTERFACE with *found null.
  static HRESULT FindDownstream(IPin* output, REFIID interfaceId, int depth, void** found);
};
