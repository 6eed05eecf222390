// Runs a call that must throw qumo::Message and hands the message back, so a
// test can check its code and texts.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "foundation/message.h"

template <typename Call>
qumo::Message CatchMessage(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const qumo::Message& message) {
    return message;
  }
  ADD_FAILURE() << "no qumo::Message was thrown";
  return qumo::Message();
}
