// The Windows timer, message wait and dispatch, headless: a message-only window receives what
// is posted to it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "text/message_pump.h"
#include "text/pumping_delay.h"
#include "text/timer_api.h"

namespace sellmeter {
namespace {

// Counts WM_APP messages that reach CountingProc; SetUp sets it back to zero for each test.
int g_received = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP) ++g_received;
  return ::DefWindowProcW(window, message, w, l);
}

class Win32Wait : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW cls{};
    cls.lpfnWndProc = CountingProc;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpszClassName = L"SellmeterWaitTest";
    ::RegisterClassW(&cls);
    // The HWND_MESSAGE parent makes a message-only window, so no display is needed, yet posted
    // messages still reach it.
    window_ = ::CreateWindowExW(0, L"SellmeterWaitTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, cls.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    g_received = 0;
  }
  void TearDown() override {
    MSG drop;
    // Drains the thread's queue so anything left over, such as the quit from the delay test,
    // cannot reach the next test.
    while (::PeekMessageW(&drop, nullptr, 0, 0, PM_REMOVE)) {
    }
    ::DestroyWindow(window_);
  }
  HWND window_ = nullptr;
};

TEST_F(Win32Wait, TimerFiresAtItsDueTimeAndMessagesWakeTheWait) {
  TimerApi& api = Timers();
  WaitHandle timer = api.CreateWaitableTimerA(nullptr, false, nullptr);
  ASSERT_NE(timer, nullptr);
  const std::int64_t inFiftyMs = -500000;
  ASSERT_TRUE(api.SetWaitableTimer(timer, &inFiftyMs, 0, nullptr, nullptr, false));
  // A zero-millisecond wait only polls; the 50 ms timer cannot have fired yet.
  EXPECT_EQ(api.MsgWaitForMultipleObjects(1, &timer, false, 0, kQsAllInput), kWaitTimeout);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(api.MsgWaitForMultipleObjects(1, &timer, false, 5000, kQsAllInput), kWaitObject0);
  // The 5 ms slack allows for timer and clock granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start + std::chrono::milliseconds(5),
            std::chrono::milliseconds(50));

  ASSERT_TRUE(::PostMessageW(window_, WM_APP, 0, 0));
  ASSERT_TRUE(api.SetWaitableTimer(timer, &inFiftyMs, 0, nullptr, nullptr, false));
  // The message was queued before the timer was set again, so it wakes the wait first. With one
  // handle, one past kWaitObject0 means input is waiting.
  EXPECT_EQ(api.MsgWaitForMultipleObjects(1, &timer, false, 5000, kQsAllInput), kWaitObject0 + 1);
  // This dispatch delivers the queued WM_APP to CountingProc, which raises g_received to 1.
  Messages().DispatchPending();
  EXPECT_EQ(g_received, 1);
  EXPECT_TRUE(api.CloseHandle(timer));
  EXPECT_FALSE(api.CloseHandle(nullptr));
}

// A quit posted while the delay serves messages stays queued for the main loop; the other
// messages are dispatched, and the delay still lasts its time.
TEST_F(Win32Wait, TheDelayDispatchesAndLeavesTheQuitForTheMainLoop) {
  ASSERT_TRUE(::PostMessageW(window_, WM_APP, 0, 0));
  ::PostQuitMessage(7);
  ASSERT_TRUE(::PostMessageW(window_, WM_APP, 0, 0));
  const auto start = std::chrono::steady_clock::now();
  // The queued quit must not cut the delay short; the next check asks for the full 100 ms, minus 5
  // ms of slack.
  EXPECT_TRUE(PumpingDelay(100));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took + std::chrono::milliseconds(5), std::chrono::milliseconds(100));
  EXPECT_LT(took, std::chrono::seconds(5));
  // Both WM_APP messages, posted on either side of the quit, are dispatched.
  EXPECT_EQ(g_received, 2);
  MSG quit;
  // The quit is still queued afterwards, and its exit code 7 arrives as wParam.
  ASSERT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 7u);
}

}  // namespace
}  // namespace sellmeter
