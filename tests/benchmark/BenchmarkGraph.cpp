/*
 * Takes a playback down in one fixed order, and reads the CPU time the process has used.
 */
#include "tests/benchmark/BenchmarkGraph.h"

#include <cstdint>

#include "api/PlaybackTiles.h"

void TakeDownGraph(BenchmarkGraph* run, PlaybackTiles* tiles) {
  run->control.WaitUntilSettled();
  run->graph.RaisePinStopFlags();
  run->control.StopGraph();
  if (tiles != nullptr) {
    tiles->HideAll();
    tiles->ReleaseWindows();
  }
  // Filters leave the graph only after the tiles have released their windows.
  run->graph.RemoveSource();
  run->graph.RemoveAllFilters();
  run->control.ReleaseGraphControl();
  run->graph.Release();
  run->control.Join();
}

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // FILETIME counts 100 ns ticks: 2,500,000 kernel plus 7,500,000 user ticks give 1.0 second.
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}
