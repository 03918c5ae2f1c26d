/*
 * Checks the pumping delay in two parts: PumpingDelayDueTime turns a count of units into a signed
 * due time, and PumpingDelay waits on a timer while serving window messages. ScriptedTimers and
 * CountingPump are installed through ScopedTimerApi and ScopedMessagePump, and both append to one
 * shared log. Each scripted test can therefore compare the exact interleaving of create, set,
 * wait, dispatch and close. The last test installs nothing and times the real platform delay.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "text/message_pump.h"
#include "text/pumping_delay.h"
#include "text/timer_api.h"

namespace sellmeter {
namespace {

// Due times count 100-nanosecond steps, and a negative value means a relative wait. Unit 7 below
// gives 3 × 7 = 21 ms, so 21 × 10,000 = -210,000. By the same rule 500 of unit 0 is 500 ms, or
// -5,000,000.
TEST(PumpingDelayDueTime, UnitsAndArithmetic) {
  struct Case {
    int duration;
    int unit;
    std::int64_t due;
  };
  // Unit -2 gives 3 × -2 = -6 ms, so the sign flips to +60,000, and a duration of -1 likewise
  // gives +10,000. INT_MAX seconds is about 2.1e16 steps, still under the 64-bit limit of about
  // 9.2e18, while INT_MAX × INT_MAX milliseconds is far past it.
  const Case cases[] = {
      {500, 0, -5000000},         // the query's pause
      {2, 1, -20000000},          // seconds
      {1, 2, -600000000},         // minutes
      {1, 3, -36000000000},       // hours
      {3, 7, -210000},            // any other unit is milliseconds per unit
      {3, -2, 60000},             // ... negative ones too, giving a positive (absolute) time
      {0, 0, 0},
      {-1, 0, 10000},
      {INT_MAX, 1, -21474836470000000},  // still inside 64 bits
      {INT_MAX, INT_MAX, INT64_MIN},     // beyond: held at the limit, never undefined
      {INT_MIN, INT_MAX, INT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PumpingDelayDueTime(c.duration, c.unit), c.due)
        << c.duration << " units of " << c.unit;
  }
  // The one-argument form must give the same result as unit 0.
  EXPECT_EQ(PumpingDelayDueTime(500), -5000000);
}

// Records every call and answers the waits from a script.
class ScriptedTimers final : public TimerApi {
 public:
  // CountingPump writes into this same vector, so waits and dispatches show up in the order they
  // happened.
  std::vector<std::string> calls;
  bool createFails = false;
  bool setFails = false;
  std::vector<std::uint32_t> waits;  // answers in order; kWaitObject0 once they run out
  std::int64_t dueTime = 1;
  // The address of token is the only handle the fake hands out; every later call writes 1 when it
  // is given that handle back.
  int token = 0;

  WaitHandle CreateWaitableTimerA(void* attributes, bool manualReset, const char* name) override {
    // Each flag is written as 0 or 1: null attributes, manual reset, null name. So "create 101"
    // means no attributes, auto reset and no name.
    calls.push_back("create " + std::to_string(attributes == nullptr) +
                    std::to_string(manualReset) + std::to_string(name == nullptr));
    return createFails ? nullptr : &token;
  }
  bool SetWaitableTimer(WaitHandle timer, const std::int64_t* due, std::int32_t period,
                        void* routine, void* argument, bool resume) override {
    // For a 500 ms delay this gives: the handle matches (1), due -5000000, period 0, then null
    // routine (1), null argument (1) and resume false (0). The result is "set 1 -5000000 0110".
    calls.push_back("set " + std::to_string(timer == &token) + " " + std::to_string(*due) +
                    " " + std::to_string(period) + std::to_string(routine == nullptr) +
                    std::to_string(argument == nullptr) + std::to_string(resume));
    return !setFails;
  }
  std::uint32_t MsgWaitForMultipleObjects(std::uint32_t count, const WaitHandle* handles,
                                          bool waitAll, std::uint32_t ms,
                                          std::uint32_t mask) override {
    calls.push_back("wait " + std::to_string(count) + std::to_string(handles[0] == &token) +
                    std::to_string(waitAll) + " " + std::to_string(ms) + " " +
                    std::to_string(mask));
    // Once the script runs out, every wait reports the timer as fired, so an unscripted delay ends
    // after one wait.
    if (waits.empty()) return kWaitObject0;
    const std::uint32_t answer = waits.front();
    waits.erase(waits.begin());
    return answer;
  }
  bool CloseHandle(WaitHandle handle) override {
    calls.push_back("close " + std::to_string(handle == &token));
    return true;
  }
};

class CountingPump final : public MessagePump {
 public:
  std::vector<std::string>* log;
  explicit CountingPump(std::vector<std::string>* calls) : log(calls) {}
  // Dispatches go into the timers' log, so their place between waits can be checked.
  void DispatchPending() override { log->push_back("dispatch"); }
};

const std::string kCreate = "create 101";
// The wait line reads: one handle, that handle being the token, waitAll false, then the timeout
// and mask values the delay passes.
const std::string kWait = "wait 110 4294967295 255";

TEST(PumpingDelay, WaitsOnTheTimerAndServesMessagesUntilItFires) {
  ScriptedTimers timers;
  // Answer 1 makes the delay dispatch and wait again. The third answer is the timer firing, after
  // which the handle is closed with no further dispatch.
  timers.waits = {1, 1, kWaitObject0};
  CountingPump pump(&timers.calls);
  ScopedTimerApi useTimers(timers);
  ScopedMessagePump usePump(pump);
  EXPECT_TRUE(PumpingDelay(500));
  const std::vector<std::string> expected = {
      kCreate, "set 1 -5000000 0110", kWait, "dispatch", kWait, "dispatch", kWait, "close 1"};
  EXPECT_EQ(timers.calls, expected);
}

TEST(PumpingDelay, EndsInsteadOfSpinningWhenTheTimerOrTheWaitFails) {
  {
    ScriptedTimers timers;
    timers.createFails = true;
    CountingPump pump(&timers.calls);
    ScopedTimerApi useTimers(timers);
    ScopedMessagePump usePump(pump);
    // Without a handle the delay still serves messages once, and there is nothing to close.
    EXPECT_TRUE(PumpingDelay(2, 1));
    EXPECT_EQ(timers.calls, (std::vector<std::string>{kCreate, "dispatch"}));
  }
  {
    ScriptedTimers timers;
    timers.setFails = true;
    CountingPump pump(&timers.calls);
    ScopedTimerApi useTimers(timers);
    ScopedMessagePump usePump(pump);
    // A failed set still gets one dispatch, and the handle that was made is still closed.
    EXPECT_TRUE(PumpingDelay(2, 1));
    EXPECT_EQ(timers.calls,
              (std::vector<std::string>{kCreate, "set 1 -20000000 0110", "dispatch", "close 1"}));
  }
  // With the failing answer second, the delay dispatches once more and then closes. The last two
  // scripted answers of 1 are never asked for, so the delay does not loop on the failure.
  for (std::uint32_t failure : {kWaitFailed, kWaitTimeout, std::uint32_t{0x80}}) {
    ScriptedTimers timers;
    timers.waits = {1, failure, 1, 1};
    CountingPump pump(&timers.calls);
    ScopedTimerApi useTimers(timers);
    ScopedMessagePump usePump(pump);
    EXPECT_TRUE(PumpingDelay(1));
    const std::vector<std::string> expected = {kCreate, "set 1 -10000 0110", kWait, "dispatch",
                                               kWait,   "dispatch",          "close 1"};
    EXPECT_EQ(timers.calls, expected) << failure;
  }
}

// No scoped fakes are installed here, so the real platform timer and pump run. Only a lower bound
// on the elapsed time is checked, and the extra 1 ms absorbs clock rounding.
TEST(PumpingDelay, WithoutAWindowSleepsForTheDueTime) {
  struct Case {
    int duration;
    int unit;
    std::chrono::milliseconds atLeast;
  };
  // 3 units of 7 must take at least 21 ms; zero and negative durations need only return.
  for (const Case& c : {Case{120, 0, std::chrono::milliseconds(120)},
                        Case{3, 7, std::chrono::milliseconds(21)},
                        Case{0, 0, std::chrono::milliseconds(0)},
                        Case{-5, 0, std::chrono::milliseconds(0)}}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(PumpingDelay(c.duration, c.unit));
    EXPECT_GE(std::chrono::steady_clock::now() - start + std::chrono::milliseconds(1), c.atLeast)
        << c.duration << " units of " << c.unit;
  }
}

}  // namespace
}  // namespace sellmeter
