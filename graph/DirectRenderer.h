#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "framework/RuntimeServices.h"

// Connects an uncompressed video pin straight to a renderer, as Render would end up doing but
// without its search through every registered filter: the renderers the filter mapper lists
// for the pin's subtype, in merit order, each tried by a direct connection until one takes the
// pin. The mapper is asked once per subtype for the rest of the process, and a renderer that
// refused a subtype while a later one took it is not tried for that subtype again (the default
// renderer here takes a quarter of a second to refuse RGB24). A pin that no listed renderer
// takes is left as it was, for Render.
//
// Any thread that has entered COM. The subtypes seen are shared by the process: added under an
// exclusive lock, looked up under a shared one, never removed.
class DirectRenderer {
 public:
  // Whether `type` is one this connects: RGB video described by a VIDEOINFOHEADER.
  static bool Takes(const AM_MEDIA_TYPE& type);

  // S_OK once `pin` is connected to a renderer that the graph now holds; otherwise the failure
  // of the last renderer tried (E_FAIL when there was none) and the graph as it was.
  static HRESULT Connect(IGraphBuilder* graph, IPin* pin, const AM_MEDIA_TYPE& type);

  // `pin` connected again to the renderer input it had, with the type it had; a renderer that
  // will not take it back goes, and `pin` goes to Render.
  static void ConnectAgain(IGraphBuilder* graph, IPin* pin, IPin* renderer,
                           const AM_MEDIA_TYPE& type);

  // Lists the renderers of an RGB video subtype ahead of its first connection, so that the
  // mapper's search (tens of milliseconds, once per process) is not paid while a started
  // stream's frames queue up; other types are left alone.
  static void ListAhead(const GUID& major, const GUID& subtype);

 private:
  struct Candidate {
    CLSID classId = GUID_NULL;
    std::wstring name;  // the mapper's name for it, which Render gives it in the graph
    // Raised once it refused the subtype (or proved not to be a renderer) while a later
    // candidate took the pin; read by every later connection. Relaxed: it only steers which
    // renderers are tried; nothing else is published with it.
    std::atomic<bool> passedOver{false};
  };
  struct Subtype {
    GUID major = GUID_NULL;
    GUID subtype = GUID_NULL;
    std::vector<std::unique_ptr<Candidate>> candidates;  // in merit order
  };

  static std::vector<std::unique_ptr<Subtype>>& Known();
  // The renderers listed for the type's subtype; null when the mapper cannot be asked.
  static Subtype* Listed(const GUID& major, const GUID& subtype);
  static std::unique_ptr<Subtype> AskMapper(const GUID& major, const GUID& subtype);
  // S_OK when the candidate took the pin; S_FALSE when it is no renderer.
  static HRESULT TryCandidate(IGraphBuilder* graph, IPin* pin, const Candidate& candidate);
};
