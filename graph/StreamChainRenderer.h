#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/MediaTypeRecord.h"
#include "framework/RuntimeServices.h"

// Renders the output pins of a playback into its graph. The first pin of each media type goes
// to RenderStreamPin (the library's decoder, or Render, whose search through the registered
// filters costs hundreds of milliseconds a pin with some renderers). The chain of filters that
// pin ends up with is noted for the rest of the process, and each later pin of that type, in
// this playback or a later one, gets a chain of its own: new filters of the same classes, under
// the same names, connected directly with the media types the first chain agreed on. A chain
// that cannot be copied (a filter that cannot be made from its class id, a connection refused)
// is undone and its pin goes to RenderStreamPin after all, as do the type's later pins; a chain
// that branches, or ends in a filter that other chains feed too, is not noted.
//
// Made, used and destroyed on the thread that starts a playback. The noted chains are shared by
// every playback of the process: added under an exclusive lock, looked up under a shared one,
// and never removed, so a chain found stays valid after the lock is let go.
class StreamChainRenderer {
 public:
  // `graph` stays the caller's; it must outlive this object.
  explicit StreamChainRenderer(IGraphBuilder* graph) : graph(graph) {}
  StreamChainRenderer(const StreamChainRenderer&) = delete;
  StreamChainRenderer& operator=(const StreamChainRenderer&) = delete;

  // Connects `pin` through to a renderer; the result of RenderStreamPin when it went there.
  HRESULT Render(IPin* pin, int32_t streamNumber);

 private:
  // One filter of a rendered chain, in the order the samples pass it.
  struct Link {
    CLSID classId = GUID_NULL;
    std::wstring inputId;   // the pin the chain enters it by
    std::wstring outputId;  // the pin the chain leaves it by; empty at the chain's end
    std::wstring name;      // the graph's name for it
    MediaTypeRecord type;   // of the connection into inputId
  };
  struct Chain {
    MediaTypeRecord offered;  // the type of the pin it was rendered from
    std::vector<std::unique_ptr<Link>> links;
    // Raised by the thread whose copy of the chain failed, read by every later start: the
    // type's pins then go to RenderStreamPin without trying again. Relaxed: it only steers
    // which way a pin is rendered; nothing else is published with it.
    std::atomic<bool> refused{false};
  };

  // Guarded by knownChainsLock; goes when the module is unloaded.
  static std::vector<std::unique_ptr<Chain>>& KnownChains();
  static Chain* ChainFor(const AM_MEDIA_TYPE& offered);
  // Keeps the chain unless one for its type was noted meanwhile.
  static void Keep(std::unique_ptr<Chain> chain);
  // The chain downstream of a rendered pin; null when it cannot be copied.
  static std::unique_ptr<Chain> NoteChain(IPin* pin, const AM_MEDIA_TYPE& offered);
  HRESULT CopyChain(const Chain& chain, IPin* pin, int32_t streamNumber);

  IGraphBuilder* const graph;
};
