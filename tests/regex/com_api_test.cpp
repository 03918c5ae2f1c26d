/*
 * Tests the Linux ComApi and the ScopedComApi seam. CoInitialize keeps a per-thread depth: the
 * first call returns kComOk and nested calls return kComFalse. An unbalanced CoUninitialize is
 * ignored. ScopedComApi swaps the ComApi returned by Com() and restores the previous one when it
 * goes out of scope, so overrides nest like a stack.
 */
#include <gtest/gtest.h>

#include <thread>

#include "regex/com_api.h"
#include "regex/linux/com_api_linux.h"

namespace sellmeter {
namespace {

TEST(LinuxComApi, CountsNestedInitialisationPerThread) {
  ComApi& com = PlatformComApi();
  const int before = ComInitializationDepth();
  // The kComOk/kComFalse expectations below hold only if this thread starts with no open
  // initialisation.
  ASSERT_EQ(before, 0);
  EXPECT_EQ(com.CoInitialize(nullptr), kComOk);
  EXPECT_EQ(com.CoInitialize(nullptr), kComFalse);
  EXPECT_EQ(ComInitializationDepth(), 2);

  int otherThreadDepth = -1;
  long otherThreadResult = -1;
  // A fresh thread sees depth 0 and gets kComOk while this thread is at depth 2, which shows the
  // count is per thread. It uninitialises before join so nothing stays open.
  std::thread([&] {
    otherThreadDepth = ComInitializationDepth();
    otherThreadResult = PlatformComApi().CoInitialize(nullptr);
    PlatformComApi().CoUninitialize();
  }).join();
  EXPECT_EQ(otherThreadDepth, 0);
  EXPECT_EQ(otherThreadResult, kComOk);

  com.CoUninitialize();
  com.CoUninitialize();
  EXPECT_EQ(ComInitializationDepth(), 0);
  com.CoUninitialize();  // unbalanced: ignored, the count never goes negative
  EXPECT_EQ(ComInitializationDepth(), 0);
  // Once the count is back at zero, the next CoInitialize is again a first call.
  EXPECT_EQ(com.CoInitialize(nullptr), kComOk);
  com.CoUninitialize();
}

// Gives ScopedComApi distinct objects to install; its return values are never checked.
class NullCom final : public ComApi {
 public:
  long CoInitialize(void*) override { return 42; }
  void CoUninitialize() override {}
};

TEST(ComSeam, ScopedOverrideNestsAndRestores) {
  // Installs the platform ComApi first, so the baseline does not depend on what an earlier test
  // left installed.
  InstallPlatform<ComApi>(PlatformComApi());
  NullCom outer, inner;
  EXPECT_EQ(&Com(), &PlatformComApi());
  {
    ScopedComApi a(outer);
    EXPECT_EQ(&Com(), &outer);
    {
      ScopedComApi b(inner);
      EXPECT_EQ(&Com(), &inner);
    }
    EXPECT_EQ(&Com(), &outer);
  }
  EXPECT_EQ(&Com(), &PlatformComApi());
}

}  // namespace
}  // namespace sellmeter
