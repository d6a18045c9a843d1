#pragma once

#include "tests/api/ApiTestHelpers.h"

// What playbacks leave behind in the process. A cycle test measures the process after its first
// cycle, runs the rest, and expects its threads and handles back there: two of each kind more
// at most, registry keys aside (Wine's filter mapper leaves about thirty open per Render; the
// library opens none), and for events the one Wine's graph manager keeps after its last Release
// (none on Windows), for each graph manager made since. Returns the counters at the end.
ProcessCounters ExpectNothingLeftSince(const ProcessCounters& warmedUp, int graphManagersSince);
