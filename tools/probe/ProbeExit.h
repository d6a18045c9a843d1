#pragma once

// telvoro-probe's exit codes, one per way a probe can end.
enum ProbeExit : int {
  kProbeOk = 0,
  kProbeBadCommandLine = 2,
  kProbeNoConnection = 3,    // refused or unreachable
  kProbeTimedOut = 4,        // no reply in time, or no packets for five seconds while watching
  kProbeMalformedReply = 5,  // a reply that could not be read; the message gives the offset
  kProbeConnectionLost = 6,  // the server closed the connection, or a send or receive failed
  kProbeCaptureFailed = 7,   // the capture file could not be written
};
