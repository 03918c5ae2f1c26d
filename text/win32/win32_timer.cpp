// The waitable timer and the message wait are Windows' own; the pump serves the thread's
// queue as the main loop would, except that a quit message stays queued for the main loop.
#include <windows.h>

#include "text/message_pump.h"
#include "text/timer_api.h"

namespace sellmeter {
namespace {

class Win32Timers final : public TimerApi {
 public:
  WaitHandle CreateWaitableTimerA(void* securityAttributes, bool manualReset,
                                  const char* name) override {
    return ::CreateWaitableTimerA(static_cast<SECURITY_ATTRIBUTES*>(securityAttributes),
                                  manualReset ? TRUE : FALSE, name);
  }
  bool SetWaitableTimer(WaitHandle timer, const std::int64_t* dueTime, std::int32_t period,
                        void* completionRoutine, void* completionArgument, bool resume) override {
    LARGE_INTEGER due;
    due.QuadPart = dueTime != nullptr ? *dueTime : 0;
    return ::SetWaitableTimer(timer, dueTime != nullptr ? &due : nullptr, period,
                              reinterpret_cast<PTIMERAPCROUTINE>(completionRoutine),
                              completionArgument, resume ? TRUE : FALSE) != FALSE;
  }
  std::uint32_t MsgWaitForMultipleObjects(std::uint32_t count, const WaitHandle* handles,
                                          bool waitAll, std::uint32_t milliseconds,
                                          std::uint32_t wakeMask) override {
    return ::MsgWaitForMultipleObjects(count, const_cast<HANDLE*>(handles),
                                       waitAll ? TRUE : FALSE, milliseconds, wakeMask);
  }
  bool CloseHandle(WaitHandle handle) override { return ::CloseHandle(handle) != FALSE; }
};

class Win32MessagePump final : public MessagePump {
 public:
  // A quit posted during a wait is not taken out of the queue, so the main loop still sees it
  // and ends. The quit comes after every posted message, so serving stops there. (A filter
  // range that leaves out WM_QUIT does not do: Wine returns the quit for the range below it.)
  void DispatchPending() override {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (message.message == WM_QUIT) return;
      if (!::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return;
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
};

}  // namespace

TimerApi& PlatformTimerApi() {
  static Win32Timers api;
  return api;
}

MessagePump& PlatformMessagePump() {
  static Win32MessagePump pump;
  return pump;
}

}  // namespace sellmeter
