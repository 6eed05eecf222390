// Runs a call that must throw qumo::Message and hands the message back, so a
// test can check its code and texts (the shared catcher under another name).
#pragma once

#include <utility>

#include "support/thrown_message.h"

template <typename Call>
qumo::Message CatchMessage(Call&& call) {
  return qumo::testing::ThrownMessage(std::forward<Call>(call));
}
