#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/StreamRecords.h"

// Walks every record of a query or start reply, as telvoro-probe reads them: all the records
// its count announces (not only eight), and where the walk fails, the offset of the first byte
// that is wrong and what is wrong with it.
struct ReplyWalk {
  int32_t count = 0;                      // as announced, read signed
  std::vector<StreamDescriptor> records;  // point into the walked reply
  int32_t end = 0;                        // the offset after the last record
  std::string fault;                      // empty when every record is whole

  static ReplyWalk Of(const uint8_t* reply, int32_t length);
};
