/*
 * Hands out the message pump in force, or else a pump whose DispatchPending does nothing, for
 * threads without a window.
 */
#include "text/message_pump.h"

namespace sellmeter {
namespace {

class NoWindowPump final : public MessagePump {
 public:
  void DispatchPending() override {}
};

NoWindowPump noWindowPump;
MessagePump& NoWindow() { return noWindowPump; }

}  // namespace

MessagePump& Messages() { return InForceOr<MessagePump>(NoWindow()); }

}  // namespace sellmeter
