// Waitable timers on timer file descriptors. Without a window there are no messages, so the
// wait is a poll on the timers alone; the process sleeps in the kernel until one fires.
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "text/linux/handle_table.h"
#include "text/linux/timer_fd.h"
#include "text/timer_api.h"

namespace sellmeter {
namespace {

// Owns the timer descriptor and closes it on destruction; copying is deleted so it is closed once.
// Held by shared_ptr, it lives until the table and every lookup have let go.
struct LinuxTimer {
  explicit LinuxTimer(int descriptor) : fd(descriptor) {}
  ~LinuxTimer() { ::close(fd); }
  LinuxTimer(const LinuxTimer&) = delete;
  LinuxTimer& operator=(const LinuxTimer&) = delete;
  const int fd;
};

// The only kind in the timer family.
constexpr int kTimerKind = 0;

// Null for a closed, unknown or other-family handle.
std::shared_ptr<LinuxTimer> AsTimer(WaitHandle handle) {
  return HandleTable::Process().Find<LinuxTimer>(handle, HandleFamily::kTimer, kTimerKind);
}

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000;

// Splits nanoseconds into whole seconds and the rest: 1500000000 gives 1 s and 500000000 ns.
timespec FromNanoseconds(std::int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  return ts;
}

// Nanoseconds from now until dueTime; at least 1 (a zero value would disarm the timer).
std::int64_t NanosecondsUntil(std::int64_t dueTime) {
  // Capped at INT64_MAX / 100 so the final multiplication by 100 cannot overflow.
  constexpr std::int64_t kMaxIntervals = INT64_MAX / 100;
  std::int64_t intervals;
  if (dueTime < 0) {
    // A negative due time is relative, in 100 ns units: -10000000 gives 10000000 intervals, 1 s.
    // INT64_MIN cannot be negated, so it takes the cap.
    intervals = dueTime == INT64_MIN ? kMaxIntervals : -dueTime;
  } else {
    // Absolute time: what remains of it on the wall clock.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count() / 100 + kUnixEpochIn100ns;
    // An absolute time already past gives 0, so the timer fires at once through the 1 ns minimum.
    intervals = dueTime > now ? dueTime - now : 0;
  }
  if (intervals > kMaxIntervals) intervals = kMaxIntervals;
  return intervals > 0 ? intervals * 100 : 1;
}

// The descriptor is non-blocking, so with nothing fired the read fails and this returns false
// instead of waiting; a successful read also resets the expiration count.
bool Consume(const LinuxTimer& timer) {
  std::uint64_t expirations = 0;
  return ::read(timer.fd, &expirations, sizeof expirations) ==
             static_cast<ssize_t>(sizeof expirations) &&
         expirations > 0;
}

class LinuxTimerApi final : public TimerApi {
 public:
  WaitHandle CreateWaitableTimerA(void*, bool, const char*) override {
    // The monotonic clock is used because every due time is turned into a relative one when set;
    // non-blocking so Consume never waits.
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return nullptr;
    return HandleTable::Process().Open(HandleFamily::kTimer, kTimerKind,
                                       std::make_shared<LinuxTimer>(fd));
  }

  bool SetWaitableTimer(WaitHandle handle, const std::int64_t* dueTime, std::int32_t period,
                        void*, void*, bool) override {
    const std::shared_ptr<LinuxTimer> timer = AsTimer(handle);
    if (timer == nullptr || dueTime == nullptr || period < 0) return false;
    // A new due time cancels a firing that has not been waited for.
    Consume(*timer);
    itimerspec setting{};
    setting.it_value = FromNanoseconds(NanosecondsUntil(*dueTime));
    // Period is in milliseconds; 0 leaves the interval zero, so the timer fires once.
    setting.it_interval = FromNanoseconds(std::int64_t{period} * 1000000);
    // Flags 0 arm the timer relative to now.
    return timerfd_settime(timer->fd, 0, &setting, nullptr) == 0;
  }

  std::uint32_t MsgWaitForMultipleObjects(std::uint32_t count, const WaitHandle* handles,
                                          bool waitAll, std::uint32_t milliseconds,
                                          std::uint32_t) override {
    // Waiting for all is accepted only with one handle, where it equals waiting for any.
    if (count == 0 || handles == nullptr || (waitAll && count > 1)) return kWaitFailed;
    std::vector<pollfd> fds(count);
    // Held for the wait, so that a close from elsewhere cannot take a descriptor being polled.
    std::vector<std::shared_ptr<LinuxTimer>> timers(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      timers[i] = AsTimer(handles[i]);
      if (timers[i] == nullptr) return kWaitFailed;
      fds[i] = pollfd{timers[i]->fd, POLLIN, 0};
    }
    // The deadline is on the steady clock; with kInfinite the poll timeout stays -1 and the
    // deadline is unused.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      int timeout = -1;
      if (milliseconds != kInfinite) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        // Recomputed each pass, so a restart after EINTR or after a readiness with nothing to read
        // does not lengthen the wait.
        timeout = left > 0 ? static_cast<int>(left) : 0;
      }
      const int ready = poll(fds.data(), count, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return kWaitFailed;
      }
      if (ready == 0) return kWaitTimeout;
      for (std::uint32_t i = 0; i < count; ++i) {
        // The lowest ready index wins. A POLLIN whose read finds no expiration falls through and
        // the loop polls again.
        if ((fds[i].revents & POLLIN) && Consume(*timers[i])) return kWaitObject0 + i;
        if (fds[i].revents & (POLLERR | POLLNVAL)) return kWaitFailed;
      }
    }
  }

  bool CloseHandle(WaitHandle handle) override {
    // The object handed back is dropped here; its descriptor closes once any wait still holding it
    // returns.
    return HandleTable::Process().Close(handle, HandleFamily::kTimer) != nullptr;
  }
};

}  // namespace

int TimerFd(WaitHandle handle) {
  const std::shared_ptr<LinuxTimer> timer = AsTimer(handle);
  // -1 when the handle is not a live timer.
  return timer ? timer->fd : -1;
}

bool ConsumeTimerFiring(WaitHandle handle) {
  const std::shared_ptr<LinuxTimer> timer = AsTimer(handle);
  return timer != nullptr && Consume(*timer);
}

TimerApi& PlatformTimerApi() {
  // Created on first call and kept for the process's life.
  static LinuxTimerApi api;
  return api;
}

}  // namespace sellmeter
