/*
 * Raises the error for the buffer's checked reads outside the template, so the header need not
 * include the message code.
 */
#include "realtime/circular_buffer.h"

#include <string>

#include "foundation/message.h"

namespace qumo::realtime {

void RaiseHistoryPosition(long long position, std::size_t size) {
  Raise("qumo::realtime::CircularBuffer::At()", INVALID_OBJECT,
        "Position " + std::to_string(position) + " is outside a history of " + std::to_string(size) + " values.");
}

}  // namespace qumo::realtime
