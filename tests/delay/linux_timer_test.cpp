#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "text/linux/timer_fd.h"
#include "text/timer_api.h"

namespace sellmeter {
namespace {

// The Linux timers themselves: a timer fires once, at its due time, and a zero or past due
// time fires at once instead of disarming the timer.
TEST(LinuxTimers, FireOnceAtTheDueTime) {
  TimerApi& api = PlatformTimerApi();
  WaitHandle timer = api.CreateWaitableTimerA(nullptr, false, nullptr);
  ASSERT_NE(timer, nullptr);
  ASSERT_GE(TimerFd(timer), 0);

  const std::int64_t inFiftyMs = -500000;
  ASSERT_TRUE(api.SetWaitableTimer(timer, &inFiftyMs, 0, nullptr, nullptr, false));
  EXPECT_EQ(api.MsgWaitForMultipleObjects(1, &timer, false, 0, kQsAllInput), kWaitTimeout);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(api.MsgWaitForMultipleObjects(1, &timer, false, kInfinite, kQsAllInput),
            kWaitObject0);
  EXPECT_GE(std::chrono::steady_clock::now() - start + std::chrono::milliseconds(1),
            std::chrono::milliseconds(49));
  // The wait consumed the firing; period 0 means it does not come back.
  EXPECT_EQ(api.MsgWaitForMultipleObjects(1, &timer, false, 100, kQsAllInput), kWaitTimeout);

  for (std::int64_t due : {std::int64_t{0}, std::int64_t{1}, std::int64_t{10000}}) {
    ASSERT_TRUE(api.SetWaitableTimer(timer, &due, 0, nullptr, nullptr, false));
    EXPECT_EQ(api.MsgWaitForMultipleObjects(1, &timer, false, 5000, kQsAllInput), kWaitObject0)
        << due;
  }
  // A later due time replaces an earlier one.
  const std::int64_t now = -1;
  const std::int64_t inAnHour = -36000000000;
  ASSERT_TRUE(api.SetWaitableTimer(timer, &now, 0, nullptr, nullptr, false));
  ASSERT_TRUE(api.SetWaitableTimer(timer, &inAnHour, 0, nullptr, nullptr, false));
  EXPECT_EQ(api.MsgWaitForMultipleObjects(1, &timer, false, 50, kQsAllInput), kWaitTimeout);
  EXPECT_TRUE(api.CloseHandle(timer));

  int notATimer = 0;
  WaitHandle bogus = &notATimer;
  EXPECT_FALSE(api.SetWaitableTimer(bogus, &now, 0, nullptr, nullptr, false));
  EXPECT_EQ(api.MsgWaitForMultipleObjects(1, &bogus, false, 0, kQsAllInput), kWaitFailed);
  EXPECT_FALSE(api.CloseHandle(nullptr));
}

}  // namespace
}  // namespace sellmeter
