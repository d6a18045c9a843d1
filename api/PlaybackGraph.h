#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/ComRef.h"
#include "framework/RuntimeServices.h"
#include "graph/AddressSpaceBudget.h"

class StreamChainRenderer;
class StreamOutputPin;
class StreamSourceFilter;

// The graph of one playback: the graph manager, the source filter in it as "Telvoro Source",
// and the chains rendered from the filter's pins. Prepare makes it; the playback's teardown
// takes it apart through RaisePinStopFlags, RemoveSource, RemoveAllFilters and Release, in that
// order, with its own steps between them. Owned by its Playback (or by the benchmark, which
// plays the same graph); used on the host's thread of the call. The control thread reads Graph
// as it begins (the teardown waits until it has settled), and the reconnect thread reads Source
// (the teardown stops it first).
class PlaybackGraph {
 public:
  PlaybackGraph() = default;
  PlaybackGraph(const PlaybackGraph&) = delete;
  PlaybackGraph& operator=(const PlaybackGraph&) = delete;

  // Creates the graph manager and the source filter, which asks the server at address:port for
  // its streams, adds the filter to the graph and lists the renderers of the offered types:
  // TELVORO_OK, or the error code. When the server could not be asked (or the filter could not
  // be made), the graph goes; when only the adding fails, both stay until the teardown.
  int Prepare(const char* address, int port);
  // Starts the first `count` of the host's eight streams on the prepared filter: TELVORO_OK, or
  // the start exchange's error code.
  int StartStreams(const int* streams, int count);
  // Room in the process's address space for the decoders of the selected H.264 pins: false,
  // with the line that says so, when the process cannot hold them.
  bool ClaimAddressSpace(AddressSpaceBudget::Claim* claim) const;
  // Each selected pin in order, by one chain renderer, so that later pins of a type copy the
  // chain of the first: false at the first that cannot be rendered. An audio pin that finds no
  // audio renderer plays silent instead (see PlaysSilent); a pin whose decoder could not be made
  // for want of memory is left unconnected and noted in FailedStreams.
  bool RenderPins();
  // Whether the selected pin at `index` is an audio stream that RenderPins found no audio
  // renderer for.
  bool PlaysSilent(int32_t index) const { return (silentPins >> index & 1u) != 0; }
  // The streams RenderPins left unconnected for want of memory.
  const std::vector<int32_t>& FailedStreams() const { return failedStreams; }
  // A fresh chain for one selected pin whose type changed, while the graph is stopped.
  HRESULT RenderAgain(StreamOutputPin* pin);

  StreamSourceFilter* Source() const { return source.get(); }
  IFilterGraph* Graph() const { return filterGraph.Get(); }
  IGraphBuilder* Builder() const { return graphBuilder.Get(); }
  // True while there is a graph manager or a source filter.
  bool Exists() const { return source != nullptr || filterGraph; }

  // The teardown's steps, each skipped when what it works on does not exist.
  // Every pin's worker leaves its wait for packets, so that the graph's stop can finish.
  void RaisePinStopFlags();
  // Aborts the graph (which ends the control thread's wait), ends the flow of packets, takes
  // the filter out of the graph and gives back its reference, the last: the filter goes.
  void RemoveSource();
  // The graph's remaining filters, each told as it goes.
  void RemoveAllFilters();
  // Gives back the graph manager; tells when other references to it are left.
  void Release();
  // Lets go of everything without giving it back: for a playback never taken down, whose
  // process may be ending with the graph's code detached and the filter's threads gone.
  void Abandon();

 private:
  int GiveUpOnFilter(HRESULT reported, int code);
  HRESULT RenderPin(StreamChainRenderer& chains, int32_t index);

  std::vector<int32_t> failedStreams;
  // The source filter starts with no reference: Prepare takes one once it is in use, and the
  // owner gives it back.
  struct ReleaseFilter {
    void operator()(StreamSourceFilter* filter) const;
  };

  ComRef<IFilterGraph> filterGraph;
  ComRef<IGraphBuilder> graphBuilder;  // the same graph manager
  std::unique_ptr<StreamSourceFilter, ReleaseFilter> source;
  uint32_t silentPins = 0;  // bit `index` for each selected pin PlaysSilent; RenderPin writes it
};
