// The skin engine DLL of this build, as the loader sees it: three exports, no TLS directory,
// imports from system DLLs only, an entry point called with the attach reason. Runs on any
// host: the imports are answered by a resolver of the recording host.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "skin/memory_module.h"
#include "tests/skin/recording_host.h"

namespace sellmeter::test {
namespace {

// The address passed to LoadFromMemory as the import resolver; onCall tells calls to it apart from
// calls to the entry point by this value.
constexpr std::uint32_t kResolver = 0xFEED0000;

// Reads a little-endian 32-bit word at offset at. The top byte is widened to uint32_t before the
// 24-bit shift, so a byte of 0x80 or more does not overflow a signed int.
std::uint32_t Le32(const ByteArray& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(EngineImageTest, LoadsWithSystemImportsAndShowsItsThreeExports) {
  const std::string path = SELLMETER_SKIN_ENGINE_DLL;
  // The build leaves the path empty when it has no engine DLL; the test then skips instead of
  // failing.
  if (path.empty()) GTEST_SKIP() << "no cross compiler at configure time: no engine DLL";
  std::ifstream in(path, std::ios::binary);
  const ByteArray image{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(image.size(), 0x200u);

  // Offset 0x3C of the DOS header holds the file offset of the PE header.
  const std::uint32_t nt = Le32(image, 0x3C);
  // In a 32-bit PE image, the signature and file header take 24 bytes and the optional header has
  // 96 bytes before its data directories. Each directory is 8 bytes (address and size), and index
  // 9 is the TLS directory. Both words must be zero.
  const std::uint32_t tlsDirectory = nt + 24 + 96 + 8 * 9;
  EXPECT_EQ(Le32(image, tlsDirectory), 0u);
  EXPECT_EQ(Le32(image, tlsDirectory + 4), 0u);

  RecordingHost host;
  ScopedModuleHost scoped(host);
  std::set<std::string> libraries;
  std::vector<CallWords> entryCalls;
  std::uint32_t next = 0x7F000000;
  // A resolver call records the library name read through its first word and returns an address 16
  // above the last, so each import gets a different nonzero value. Every other call is logged as
  // an entry-point call and returns 1.
  host.onCall = [&](std::uint32_t address, const CallWords& words) -> std::uint32_t {
    if (address == kResolver) {
      libraries.insert(host.TextAt(words[0]));
      return next += 16;
    }
    entryCalls.push_back(words);
    return 1;
  };
  MemoryModule module;
  ASSERT_TRUE(module.LoadFromMemory(image, kResolver));
  EXPECT_EQ(libraries, (std::set<std::string>{"COMCTL32.DLL", "GDI32.dll", "KERNEL32.dll",
                                              "USER32.dll"}));
  ASSERT_EQ(entryCalls.size(), 1u);
  EXPECT_EQ(entryCalls[0], (CallWords{0, kDllProcessAttach, 0}));

  std::set<std::string> names;
  // An export without a name enters the set as "#", so any unnamed export breaks the equality
  // below.
  for (const ExportEntry& e : module.ListExports()) names.insert(e.name.value_or("#"));
  EXPECT_EQ(names, (std::set<std::string>{"SkinH_AdjustAero", "SkinH_AttachRes", "SkinH_SetAero"}));
  for (const char* name : {"SkinH_AttachRes", "SkinH_AdjustAero", "SkinH_SetAero"}) {
    EXPECT_NE(module.GetExport(name), 0u) << name;
  }
  EXPECT_TRUE(module.Free());

  const std::string tool = SELLMETER_PE_TOOL;
  // The external listing tool is optional; without it only the loader-side checks run.
  if (tool.empty()) return;
  // Both paths are quoted so spaces in them survive the shell.
  FILE* out = popen(("\"" + tool + "\" \"" + path + "\"").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string listing;
  char chunk[512];
  while (std::size_t n = fread(chunk, 1, sizeof chunk, out)) listing.append(chunk, n);
  pclose(out);
  EXPECT_NE(listing.find("exports: 3"), std::string::npos) << listing;
  for (const char* name : {"SkinH_AttachRes", "SkinH_AdjustAero", "SkinH_SetAero"}) {
    EXPECT_NE(listing.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace sellmeter::test
