// Real 32-bit DLLs from sample_dll.c, built by the cross toolchain, checked against what the
// toolchain's objdump lists for them: relocations, imports in table order, every export.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>

#include "skin/mapped_image.h"
#include "skin/memory_module.h"
#include "tests/skin/recording_host.h"

namespace sellmeter::test {
namespace {

// One export row from the objdump listing. The ordinal comes from the "+base[...]" column, so it
// already includes the ordinal base.
struct ListedExport {
  std::uint32_t ordinal, rva;
  std::string name;       // empty: exported by ordinal only
  std::string forwarder;  // "kernel32.GetTickCount" for a forwarded export
};

// For an import by name, ordinal holds the listed number, but every user reads ordinal only when
// name is empty.
struct ListedImport {
  std::string library;
  std::string name;  // empty: by ordinal
  std::uint32_t ordinal;
};

struct Listing {
  std::uint32_t imageBase = 0;
  std::vector<ListedExport> exports;
  std::vector<std::uint32_t> highLow;  // RVAs of HIGHLOW relocations
  std::vector<ListedImport> imports;
  // Taken from the descriptor lines' last column. The all-zero terminator descriptor is skipped,
  // so there is one entry per library.
  std::vector<std::uint32_t> firstThunks;  // per library, in table order
};

// A file that cannot be opened yields an empty string, which callers check with
// ASSERT_FALSE(empty).
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the parts of `objdump -p` output the tests compare with.
Listing ParseObjdump(const std::string& text) {
  Listing l;
  const std::regex imageBase(R"(^ImageBase\s+([0-9a-fA-F]+))");
  const std::regex ordinalBase(R"(Ordinal Base (\d+))");
  // Group 1 is the table index, group 2 the biased ordinal, group 3 the RVA, and group 4 the
  // forwarder text when the row is a forwarder.
  const std::regex address(
      R"(^\s*\[\s*(\d+)\] \+base\[\s*(\d+)\] ([0-9a-f]+) (?:Export RVA|Forwarder RVA -- (\S+)))");
  const std::regex namePointer(R"(^\s*\[\s*(\d+)\] (\S+)\s*$)");
  const std::regex reloc(R"(reloc\s+\d+ offset\s+[0-9a-f]+ \[([0-9a-f]+)\] HIGHLOW)");
  // Six 8-digit hex columns on a descriptor line. The sixth is the FirstThunk RVA.
  const std::regex descriptor(
      R"(^ ([0-9a-f]{8})\t([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}))");
  const std::regex library(R"(DLL Name: (\S+))");
  const std::regex member(R"(^\t([0-9a-f]+)\t\s*(\d+)\s+(\S+))");
  std::uint32_t base = 0;
  bool inNames = false;
  std::string currentLibrary;
  std::istringstream lines(text);
  std::string line;
  std::smatch m;
  auto hex = [](const std::string& s) { return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16)); };
  // The branches are tried in order and each line feeds at most one of them. The address pattern
  // must come before the name-pointer pattern, and the ordinal base must already be read when name
  // rows arrive.
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, imageBase)) {
      l.imageBase = hex(m[1]);
    } else if (std::regex_search(line, m, ordinalBase)) {
      base = static_cast<std::uint32_t>(std::stoul(m[1]));
    } else if (std::regex_search(line, m, address)) {
      l.exports.push_back({static_cast<std::uint32_t>(std::stoul(m[2])), hex(m[3]), "", m[4]});
    } else if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
      inNames = true;
    } else if (inNames && std::regex_search(line, m, namePointer)) {
      // Name rows list unbiased indices, so the base is added to match the biased ordinals stored
      // from the address rows.
      const std::uint32_t ordinal = static_cast<std::uint32_t>(std::stoul(m[1])) + base;
      for (ListedExport& e : l.exports) {
        if (e.ordinal == ordinal) e.name = m[2];
      }
    } else if (std::regex_search(line, m, reloc)) {
      l.highLow.push_back(hex(m[1]));
    } else if (std::regex_search(line, m, descriptor)) {
      if (hex(m[6]) != 0) l.firstThunks.push_back(hex(m[6]));
    } else if (std::regex_search(line, m, library)) {
      currentLibrary = m[1];
    } else if (!currentLibrary.empty() && std::regex_search(line, m, member)) {
      const bool byOrdinal = m[3] == "<none>";
      l.imports.push_back({currentLibrary, byOrdinal ? "" : std::string(m[3]),
                           static_cast<std::uint32_t>(std::stoul(m[2]))});
    }
    // A blank line ends the name-pointer section, so later indexed rows are not taken for export
    // names.
    if (line.empty()) inNames = false;
  }
  return l;
}

class RealDllTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The directory is empty when configuration did not find the cross toolchain, and every test
    // of the suite is skipped.
    const std::string dir = SELLMETER_SAMPLE_DLLS;
    if (dir.empty()) {
      GTEST_SKIP() << "i686-w64-mingw32-gcc, -dlltool or -objdump not found at configure time: "
                      "install gcc-mingw-w64-i686 and binutils-mingw-w64-i686 to build the "
                      "sample DLLs";
    }
    const std::string path = dir + "/" + GetParam() + ".dll";
    const std::string bytes = ReadText(path);
    ASSERT_FALSE(bytes.empty()) << path;
    image.assign(bytes.begin(), bytes.end());
    listing = ParseObjdump(ReadText(path + ".objdump"));
    // The listing must hold what the sample source puts in, or the comparisons prove nothing.
    ASSERT_NE(listing.imageBase, 0u);
    // These counts are fixed by what the sample source exports and imports. A parser that silently
    // matched fewer rows would otherwise make the later loops vacuous.
    ASSERT_EQ(listing.exports.size(), 6u);
    ASSERT_EQ(listing.imports.size(), 4u);
    ASSERT_EQ(listing.firstThunks.size(), 2u);
    ASSERT_GE(listing.highLow.size(), 6u);

    // A forwarder names its library without the extension and in its own letter case.
    host.libraries = {{"KERNEL32.dll", 0x100}, {"kernel32.dll", 0x100}, {"helper.dll", 0x200}};
    // Each listed import gets its own fake address 0x70000000, 0x70000010, and so on, keyed by
    // name or "#ordinal" in the form GetProcAddress builds.
    std::uint32_t next = 0x70000000;
    for (const ListedImport& i : listing.imports) {
      const std::string key = i.name.empty() ? "#" + std::to_string(i.ordinal) : i.name;
      supplied.push_back(next);
      host.symbols[{host.libraries[i.library], key}] = next;
      next += 0x10;
    }
  }

  ByteArray image;
  Listing listing;
  RecordingHost host;
  // Declared after host, so it is constructed after host and destroyed before it.
  ScopedModuleHost scoped{host};
  std::vector<std::uint32_t> supplied;  // per listed import
};

// The first map takes the preferred base. Marking that base taken forces the second map elsewhere,
// and the two blocks are compared word by word.
TEST_P(RealDllTest, RelocatesEveryHighLowWordAwayFromThePreferredBase) {
  std::optional<MappedImage> home = MapImage(image);
  ASSERT_TRUE(home.has_value());
  ASSERT_EQ(home->base, listing.imageBase);
  host.taken.insert(listing.imageBase);
  std::optional<MappedImage> moved = MapImage(image);
  ASSERT_TRUE(moved.has_value());
  ASSERT_NE(moved->base, listing.imageBase);
  ASSERT_EQ(moved->size, home->size);
  // Unsigned arithmetic wraps, so a base below the preferred one still gives the right delta
  // modulo 2^32.
  const std::uint32_t delta = moved->base - listing.imageBase;

  std::span<std::uint8_t> atHome = host.ReservedBlock(home->base);
  std::span<std::uint8_t> away = host.ReservedBlock(moved->base);
  // At the preferred base each section holds its raw data unchanged.
  for (const IMAGE_SECTION_HEADER& s : home->sections) {
    if (s.SizeOfRawData == 0) continue;
    EXPECT_EQ(0, std::memcmp(atHome.data() + s.VirtualAddress, image.data() + s.PointerToRawData,
                             s.SizeOfRawData));
  }
  // Applies each HIGHLOW fix to the unrelocated bytes. The whole-block comparison then also fails
  // on any byte the loader changed that is not in the listing.
  ByteArray expected(atHome.begin(), atHome.end());
  for (std::uint32_t rva : listing.highLow) {
    PutLe32(expected.data() + rva, Le32(atHome.data() + rva) + delta);
  }
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), away.begin(), away.end()));
}

TEST_P(RealDllTest, BindsEveryImportInTableOrderAndAttaches) {
  MemoryModule m;
  ASSERT_TRUE(m.LoadFromMemory(image));
  std::vector<std::string> asked;
  for (const ListedImport& i : listing.imports) {
    asked.push_back("GetProcAddress " + Hex(host.libraries[i.library]) + " " +
                    (i.name.empty() ? "#" + std::to_string(i.ordinal) : i.name));
  }
  // The loader must ask for every import in table order, once each, with nothing else logged under
  // that prefix.
  EXPECT_EQ(host.Logged("GetProcAddress"), asked);
  std::span<std::uint8_t> block = host.ReservedBlock(m.GetBase());
  std::size_t k = 0;
  for (std::size_t lib = 0; lib < listing.firstThunks.size(); ++lib) {
    // Walks each import address table up to its zero terminator. The k-th filled slot must hold
    // the k-th supplied address, which ties slots to listing order across libraries.
    for (std::uint32_t slot = listing.firstThunks[lib];; slot += 4) {
      const std::uint32_t word = Le32(block.data() + slot);
      if (word == 0) break;
      ASSERT_LT(k, supplied.size());
      EXPECT_EQ(word, supplied[k++]);
    }
  }
  EXPECT_EQ(k, supplied.size());
  const std::uint32_t entry = m.GetEntryAddress();
  // The entry point is called with the arguments 0, 1 and 0. CallAddress drops trailing zeros but
  // keeps three words, which yields "0x0 0x1 0x0".
  EXPECT_EQ(host.Logged("CallAddress"),
            std::vector<std::string>{"CallAddress " + Hex(entry) + " 0x0 0x1 0x0"});
  EXPECT_TRUE(m.Free());
  // Free must end by calling the same entry with the middle word 0.
  EXPECT_EQ(host.Logged("CallAddress").back(), "CallAddress " + Hex(entry) + " 0x0 0x0 0x0");
}

TEST_P(RealDllTest, FindsEveryListedExportByNameAndByOrdinal) {
  // Blocking the preferred base makes every export address depend on the relocated base.
  host.taken.insert(listing.imageBase);
  MemoryModule m;
  ASSERT_TRUE(m.LoadFromMemory(image));
  const std::uint32_t base = m.GetBase();
  ASSERT_NE(base, listing.imageBase);
  std::size_t unnamed = 0, forwarded = 0;
  std::uint32_t highest = 0;
  for (const ListedExport& e : listing.exports) {
    SCOPED_TRACE(e.ordinal);
    std::uint32_t expected = base + e.rva;
    if (!e.forwarder.empty()) {
      // Resolved as the system loader does: the function of the loaded library.
      ++forwarded;
      ASSERT_EQ(e.forwarder, "kernel32.GetTickCount");
      // This needs SetUp to have registered GetTickCount under handle 0x100 from a listed import,
      // or at() throws.
      expected = host.symbols.at({0x100, "GetTickCount"});
    }
    EXPECT_EQ(m.GetExport(std::to_string(e.ordinal)), expected);
    if (e.name.empty()) {
      ++unnamed;
    } else {
      EXPECT_EQ(m.GetExport(e.name), expected) << e.name;
    }
    highest = std::max(highest, e.ordinal);
  }
  EXPECT_EQ(unnamed, 1u);
  EXPECT_EQ(forwarded, 1u);
  // Ordinals the table leaves empty, and the one past its end, give 0.
  for (std::uint32_t ordinal = 0; ordinal <= highest + 1; ++ordinal) {
    bool listed = false;
    for (const ListedExport& e : listing.exports) listed = listed || e.ordinal == ordinal;
    if (!listed) {
      EXPECT_EQ(m.GetExport(std::to_string(ordinal)), 0u) << ordinal;
    }
  }
  EXPECT_EQ(m.GetExport("Hidden"), 0u);
}

// The inspection tool prints what the loader saw; its JSON must agree with the listing.
TEST_P(RealDllTest, TheInspectionToolReportsTheLoadAtAForcedBase) {
  const std::string tool = SELLMETER_PE_TOOL;
  if (tool.empty()) GTEST_SKIP() << "sellmeter-pe is not part of this build";
  const std::string path = std::string(SELLMETER_SAMPLE_DLLS) + "/" + GetParam() + ".dll";
  // Must match the literal in the command line below.
  const std::uint32_t forced = 0x30000000;
  std::string out;
  FILE* pipe = popen((tool + " " + path + " --base 0x30000000 --json").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char chunk[4096];
  // Reads the tool's whole output before pclose, which also gives its exit status.
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  auto has = [&out](const std::string& part) {
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  };
  has("\"mapped\": true, \"loaded\": true, \"base\": " + std::to_string(forced));
  // Computed as unsigned, matching a forced base above the preferred one.
  has("\"delta\": " + std::to_string(forced - listing.imageBase) + ",");
  std::string imports;
  // Builds the exact JSON array the tool must print: listing order, with "name" for named imports
  // and "ordinal" otherwise.
  for (const ListedImport& i : listing.imports) {
    imports += (imports.empty() ? "" : ", ") + std::string("{\"library\": \"") + i.library + "\", " +
               (i.name.empty() ? "\"ordinal\": " + std::to_string(i.ordinal)
                               : "\"name\": \"" + i.name + "\"") + "}";
  }
  has("\"imports\": [" + imports + "]");
  for (const ListedExport& e : listing.exports) {
    const std::string rva = std::to_string(e.rva);
    const std::string forwarder = e.forwarder.empty() ? "null" : "\"" + e.forwarder + "\"";
    has("{\"ordinal\": " + std::to_string(e.ordinal) + ", \"name\": " +
        (e.name.empty() ? "null, \"rva\": " + rva + ", \"nameRva\": null"
                        : "\"" + e.name + "\", \"rva\": " + rva + ", \"nameRva\": " + rva) +
        ", \"forwarder\": " + forwarder + "}");
  }

  // Bytes that are no image: nothing mapped, nothing loaded, and the tool says so.
  const std::string junk = ::testing::TempDir() + "/not_an_image.dll";
  // The file starts with the two signature letters but holds nothing after them.
  std::ofstream(junk) << "MZ but nothing more";
  pipe = popen((tool + " " + junk + " --json").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  out.clear();
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  // The tool must fail with a nonzero exit status and still print its report.
  EXPECT_NE(pclose(pipe), 0);
  has("{\"mapped\": false, \"loaded\": false, \"base\": 0, \"size\": 0");
}

// Runs each RealDllTest once for plain.dll and once for rebased.dll.
INSTANTIATE_TEST_SUITE_P(SampleDlls, RealDllTest, ::testing::Values("plain", "rebased"));

class RelocationEdgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = SELLMETER_SAMPLE_DLLS;
    if (dir.empty()) GTEST_SKIP() << "the cross toolchain was not found at configure time";
  }
  // Returns an empty array when the file is missing, which each test asserts against.
  ByteArray Read(const std::string& name) {
    const std::string bytes = ReadText(dir + "/" + name);
    return ByteArray(bytes.begin(), bytes.end());
  }
  std::string dir;
  RecordingHost host;
  ScopedModuleHost scoped{host};
};

// The relocation section ends the image and the relocations fill it: the walk must stop at
// the directory's end, where the image ends too.
TEST_F(RelocationEdgeTest, RelocationsThatFillTheLastSectionApplyInFull) {
  const ByteArray image = Read("relocfill.dll");
  const Listing listing = ParseObjdump(ReadText(dir + "/relocfill.dll.objdump"));
  ASSERT_FALSE(image.empty());
  // 2040 two-byte HIGHLOW entries use 4080 of the directory's 0x1000 bytes, leaving 16 for block
  // headers and any other entries.
  ASSERT_EQ(listing.highLow.size(), 2040u);
  std::optional<MappedImage> home = MapImage(image);
  ASSERT_TRUE(home.has_value());
  const IMAGE_DATA_DIRECTORY relocs = home->ntHeaders.OptionalHeader.DataDirectory[kDirectoryBaseReloc];
  ASSERT_EQ(relocs.Size, 0x1000u);
  // The directory ends exactly at the mapped size, so reading one block past it would leave the
  // image.
  ASSERT_EQ(relocs.VirtualAddress + relocs.Size, home->size);

  host.taken.insert(listing.imageBase);
  std::optional<MappedImage> moved = MapImage(image);
  ASSERT_TRUE(moved.has_value());
  const std::uint32_t delta = moved->base - listing.imageBase;
  std::span<std::uint8_t> atHome = host.ReservedBlock(home->base);
  ByteArray expected(atHome.begin(), atHome.end());
  for (std::uint32_t rva : listing.highLow) {
    PutLe32(expected.data() + rva, Le32(atHome.data() + rva) + delta);
  }
  std::span<std::uint8_t> away = host.ReservedBlock(moved->base);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), away.begin(), away.end()));
}

// Without relocations the image runs only where it was linked to run.
TEST_F(RelocationEdgeTest, AnImageWithoutRelocationsLoadsOnlyAtItsPreferredBase) {
  const ByteArray image = Read("norelocs.dll");
  ASSERT_FALSE(image.empty());
  MemoryModule m;
  ASSERT_TRUE(m.LoadFromMemory(image));
  const std::uint32_t imageBase = m.GetBase();
  // Reads ImageBase from the file: e_lfanew at 0x3C, +24 to the optional header, then +28, the
  // same offsets as kOptional and kImageBase.
  EXPECT_EQ(imageBase, Le32(image.data() + Le32(image.data() + 0x3C) + 24 + 28));
  ASSERT_TRUE(m.Free());

  host.taken.insert(imageBase);
  // Clearing the log makes the counts below cover only the second load.
  host.log.clear();
  EXPECT_FALSE(m.LoadFromMemory(image));
  // With the preferred base taken, exactly one allocation attempt is made. No entry call follows,
  // and no block stays reserved.
  EXPECT_EQ(host.Logged("VirtualAlloc").size(), 1u);
  EXPECT_TRUE(host.Logged("CallAddress").empty());
  EXPECT_EQ(host.LiveBlocks(), 0u);
}

}  // namespace
}  // namespace sellmeter::test
