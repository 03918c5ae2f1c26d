// The loader's Windows host: memory from VirtualAlloc, the system loader's libraries, and
// calls that really run, on hand-made code and on the sample DLLs mapped from memory.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "skin/memory_module.h"
#include "skin/module_host.h"

namespace sellmeter {
namespace {

// a + b from the first two words, returned with ret 8 (stdcall) or ret (cdecl).
constexpr std::uint8_t kAddStd[] = {0x8B, 0x44, 0x24, 0x04, 0x03, 0x44, 0x24, 0x08, 0xC2, 0x08, 0x00};
constexpr std::uint8_t kAddC[] = {0x8B, 0x44, 0x24, 0x04, 0x03, 0x44, 0x24, 0x08, 0xC3};
// The tenth word (at esp + 40), returned by a callee that removes all ten (ret 40).
constexpr std::uint8_t kTenthStd[] = {0x8B, 0x44, 0x24, 0x28, 0xC2, 0x28, 0x00};

TEST(Win32ModuleHost, CallsStdcallAndCdeclCodeAndKeepsTheStack) {
  ModuleHost& host = CurrentModuleHost();
  const std::uint32_t block = host.VirtualAlloc(0, 4096, kMemCommit | kMemReserve,
                                                kPageExecuteReadWrite);
  ASSERT_NE(block, 0u);
  std::span<std::uint8_t> bytes = host.ReservedBlock(block);
  ASSERT_EQ(bytes.size(), 4096u);
  std::memcpy(bytes.data(), kAddStd, sizeof kAddStd);
  std::memcpy(bytes.data() + 32, kAddC, sizeof kAddC);
  std::memcpy(bytes.data() + 64, kTenthStd, sizeof kTenthStd);
  ::FlushInstructionCache(::GetCurrentProcess(), bytes.data(), bytes.size());

  const CallWords words = {40, 2, 0, 0, 0, 0, 0, 0, 0, 0xCAFE};
  // Many calls in a row: a stack pointer left off by four bytes per call would show.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(host.CallAddress(block, words), 42u);
    ASSERT_EQ(host.CallAddress(block + 32, words), 42u);
    ASSERT_EQ(host.CallAddress(block + 64, words), 0xCAFEu);
  }
  EXPECT_TRUE(host.VirtualFree(block, 0, kMemRelease));
  EXPECT_TRUE(host.ReservedBlock(block).empty());
}

TEST(Win32ModuleHost, LibrariesAndSymbolsComeFromTheSystemLoader) {
  ModuleHost& host = CurrentModuleHost();
  const std::uint32_t kernel = host.LoadLibraryA("KERNEL32.dll");
  ASSERT_NE(kernel, 0u);
  EXPECT_EQ(host.GetProcAddress(kernel, {"GetTickCount", 0}),
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(
                ::GetProcAddress(::GetModuleHandleA("KERNEL32.dll"), "GetTickCount"))));
  EXPECT_EQ(host.GetProcAddress(kernel, {"NoSuchFunction", 0}), 0u);
  EXPECT_EQ(host.LoadLibraryA("no-such-library.dll"), 0u);
  // A block the host did not reserve has no bytes, whatever lies at that address.
  EXPECT_TRUE(host.ReservedBlock(kernel).empty());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Win32SampleDll : public ::testing::TestWithParam<const char*> {};

// The sample DLL mapped from memory, bound to the real KERNEL32 and helper.dll: its entry
// point runs (it sets counter to 2), and its exports compute with relocated data and with
// the imported functions.
TEST_P(Win32SampleDll, MapsBindsRunsTheEntryPointAndCallsExports) {
  const std::string bytes = ReadFile(std::string(SELLMETER_SAMPLE_DLLS) + "/" + GetParam() + ".dll");
  ASSERT_FALSE(bytes.empty());
  const ByteArray image(bytes.begin(), bytes.end());
  MemoryModule module;
  ASSERT_TRUE(module.LoadFromMemory(image));
  const auto exported = [&module](const char* plain, const char* decorated) {
    const std::uint32_t address = module.GetExport(plain);
    return address != 0 ? address : module.GetExport(decorated);
  };
  const std::uint32_t addStd = exported("AddStd", "AddStd@8");
  const std::uint32_t addC = exported("AddC", "AddC");
  const std::uint32_t greeting = exported("Greeting", "Greeting");
  const std::uint32_t ticks = exported("Ticks", "Ticks@0");
  ASSERT_NE(addStd, 0u);
  ASSERT_NE(addC, 0u);
  // AddStd(0, 0) reads counter through a relocated pointer: 2 once the entry point ran.
  EXPECT_EQ(CallAddress(addStd, 0, 0), 2u);
  EXPECT_EQ(CallAddress(addStd, 1, 2), 1u + 2u + 3u);
  EXPECT_EQ(CallAddress(addC, 2, 5), 2u + 5u + 7u);
  // Hidden (ordinal 7, no name) calls helper.dll by ordinal (counter * 10) and by name (2 + 100).
  EXPECT_EQ(CallAddress(module.GetExport("7")), 20u + 102u);
  const std::uint32_t text = CallAddress(greeting);
  ASSERT_NE(text, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(text)),
               "hello from a mapped image");
  const std::uint32_t before = ::GetTickCount();
  const std::uint32_t reported = CallAddress(ticks);
  EXPECT_LE(reported - before, 5000u);
  EXPECT_TRUE(module.Free());
}

INSTANTIATE_TEST_SUITE_P(Variants, Win32SampleDll, ::testing::Values("plain", "rebased"));

}  // namespace
}  // namespace sellmeter
