/*
 * Builds a script by appending one step per call; each call returns the same object, so calls
 * chain in playing order.
 */
#include "tools/stream_server/ServerScript.h"

#include <utility>

ServerScript& ServerScript::Send(std::vector<uint8_t> bytes) {
  steps.push_back(Step{Step::Send, std::move(bytes), 0});
  return *this;
}

ServerScript& ServerScript::Pause(int milliseconds) {
  steps.push_back(Step{Step::Pause, {}, milliseconds});
  return *this;
}

ServerScript& ServerScript::Close() {
  steps.push_back(Step{Step::Close, {}, 0});
  return *this;
}
