#pragma once

#include <windows.h>

#include <set>
#include <string>

// Marks that the benchmark leaves in a trace of its requests to Wine's server
// (WINEDEBUG=+server), so that a script can attribute every request of the trace to a thread's
// role and to a phase. A mark is a request that names itself: it opens an event whose name is
// "telvoro-trace " and the mark's text, which the trace prints; no such event exists, so the
// mark changes nothing else. Outside such a trace (and on Windows) a mark costs one system call.
//
// The marks the script reads:
//   "phase SINK STREAMS SECONDS begin" and "... end": the phase's measured part;
//   "role TID NAME": thread TID (decimal) plays NAME until the next phase begins;
//   "frames SINK STREAMS SECONDS N": the phase delivered N frames.
namespace ServerTrace {

void Mark(const std::string& text);
void MarkRole(DWORD threadId, const std::string& role);

// The ids of the threads this process has now.
std::set<DWORD> ProcessThreads();

}  // namespace ServerTrace

// The CPU time of Wine's server process, read from its /proc entry through Wine's Z: drive.
// Given the process id 0 (not known) it reads 0 for ever.
class WineserverClock {
 public:
  explicit WineserverClock(int processId) : processId(processId) {}
  // User and system time so far, in seconds; 0 when the entry cannot be read.
  double CpuSeconds() const;

 private:
  int processId;
};
