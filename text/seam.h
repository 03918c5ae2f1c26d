#pragma once
// The mechanism behind every platform seam. A seam is an abstract class named after what it
// stands for (CodePageApi, WinHttpApi, ModuleHost, ...), declared with its accessor in the
// subsystem that uses it. Each platform layer defines Platform<Class>() for the classes it
// implements; the platform bundle puts those in place once at start-up (InstallPlatform), and
// a test may put another implementation in force over it for a while (SeamOverride).
#include <cstdio>
#include <cstdlib>

namespace sellmeter {

template <class Api>
class SeamOverride;

template <class Api>
class PlatformSlot {
 public:
  // nullptr takes the implementation away again (a window layer that ends gives back the one
  // it replaced).
  static void Install(Api* api) { installed_ = api; }
  static Api* Installed() { return installed_; }

 private:
  static inline Api* installed_ = nullptr;
};

// Puts the platform layer's implementation of Api in place for the rest of the process.
template <class Api>
void InstallPlatform(Api& api) {
  PlatformSlot<Api>::Install(&api);
}

// While a SeamOverride<Api> lives, the implementation it was given is the one in force for
// Api; overrides nest, and each Api has a slot of its own.
template <class Api>
class SeamOverride {
 public:
  explicit SeamOverride(Api& api) : previous_(overriding_) { overriding_ = &api; }
  ~SeamOverride() { overriding_ = previous_; }
  SeamOverride(const SeamOverride&) = delete;
  SeamOverride& operator=(const SeamOverride&) = delete;

  static Api* Overriding() { return overriding_; }

 private:
  static inline Api* overriding_ = nullptr;
  Api* previous_;
};

// The innermost override, else the installed platform implementation. A program that reaches
// a seam with neither was linked or started without its platform layer: that is a build
// fault, reported and ended here rather than run on with a null implementation.
template <class Api>
Api& InForce() {
  if (Api* api = SeamOverride<Api>::Overriding()) return *api;
  if (Api* api = PlatformSlot<Api>::Installed()) return *api;
  std::fputs("sellmeter: a platform seam was used before the platform layer was installed\n",
             stderr);
  std::abort();
}

// The same with a stand-in for seams that have a sound default (the message pump).
template <class Api>
Api& InForceOr(Api& fallback) {
  if (Api* api = SeamOverride<Api>::Overriding()) return *api;
  if (Api* api = PlatformSlot<Api>::Installed()) return *api;
  return fallback;
}

}  // namespace sellmeter
