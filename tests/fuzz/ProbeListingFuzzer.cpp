// Reads arbitrary bytes as a query reply the way telvoro-probe lists it: walks every record,
// describes each in words and as JSON, and checks that a fault is reported exactly when a
// record could not be read, at an offset within the received bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "tests/fuzz/FuzzInput.h"
#include "tools/probe/ReplyWalk.h"
#include "tools/probe/StreamDescription.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t length = 0;
  const std::unique_ptr<uint8_t[]> reply = fuzz::ReplyBytes(data, size, &length);

  const ReplyWalk walk = ReplyWalk::Of(reply.get(), length);
  if (walk.fault.empty()) {
    Check(walk.count >= 0 && static_cast<int32_t>(walk.records.size()) == walk.count);
    Check(walk.end <= length);
  } else {
    Check(walk.fault.rfind("at offset ", 0) == 0);
    Check(std::strtol(walk.fault.c_str() + 10, nullptr, 10) <= length);
  }
  std::ostringstream out;
  for (const StreamDescriptor& record : walk.records) {
    const StreamDescription description = StreamDescription::Of(record);
    description.PrintText(out);
    description.PrintJson(out);
  }
  return 0;
}
