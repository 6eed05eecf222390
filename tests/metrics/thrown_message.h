// Catches the qumo::Message a call is expected to throw, so a test can check
// its code, origination and reason. A call that returns normally, or throws
// anything else, is recorded as a test failure and gives an empty message.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <utility>

#include "foundation/message.h"

namespace qumo::testing {

template <typename Callable>
qumo::Message ThrownMessage(Callable&& call) {
  try {
    std::forward<Callable>(call)();
  } catch (const qumo::Message& message) {
    return message;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "expected qumo::Message, got std::exception: " << other.what();
    return {};
  }
  ADD_FAILURE() << "expected qumo::Message, but nothing was thrown";
  return {};
}

}  // namespace qumo::testing
