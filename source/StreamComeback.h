#pragma once

#include <cstdint>

#include "framework/RuntimeServices.h"

// What became of a playing stream when its server was reached again.
enum class StreamComeback : int32_t {
  Resumed,      // offered with the media type its pin plays: it plays on
  TypeChanged,  // offered with another media type: its chain must be built again for it
  Gone,         // not offered
};

// What the reply of `length` bytes (the query or the start reply) says of stream
// `streamNumber`, whose pin plays `played`. A reply whose records cannot be walked offers
// nothing past the last whole record.
StreamComeback CompareOffered(int32_t streamNumber, const AM_MEDIA_TYPE& played,
                              const uint8_t* reply, int32_t length);
