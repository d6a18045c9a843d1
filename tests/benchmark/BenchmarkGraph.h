#pragma once

#include "api/ControlThread.h"
#include "api/HostNotifier.h"
#include "api/PlaybackGraph.h"
#include "api/PlaybackMonitor.h"

class PlaybackTiles;

// A playback's graph and control thread, as the library has them, for the benchmarks (and the
// tests) that play through the library's parts: the source filter of one server in its graph,
// run by the control thread. Its monitor paces the control thread's wait and tells nobody,
// unless the user attaches it and gives the events a target. Made, driven and taken down on the
// user's thread, which answers the renderers' window messages.
struct BenchmarkGraph {
  HostNotifier events{0};
  PlaybackMonitor monitor{&events};
  ControlThread control{&monitor};
  PlaybackGraph graph;
};

// In the library's order, that of a playback's teardown without its reconnector; the tiles'
// video windows, when there are tiles, are hidden and given back once the graph has stopped.
void TakeDownGraph(BenchmarkGraph* run, PlaybackTiles* tiles = nullptr);

// The CPU time (user and system) this process has used so far, in seconds.
double ProcessCpuSeconds();
