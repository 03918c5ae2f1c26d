// sellmeter-pe IMAGE [--base ADDRESS] [--json]
//
// Loads a 32-bit DLL file's bytes with the in-memory loader on this host and prints what the
// loader saw: whether mapping and loading succeeded, the reserved base and size, the
// relocation delta, every import in table order and every export with the entries the
// look-ups by ordinal and by name settle on, and the target of each forwarded export. Memory
// comes from the platform host; every import is supplied with a made-up address and the entry
// point answers 1, so an image loads whenever its own tables are sound. It is how a person
// checks an engine image before embedding it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "skin/mapped_image.h"
#include "skin/memory_module.h"
#include "skin/module_host.h"
#include "skin/pe_format.h"
#include "platform/platform.h"

namespace sellmeter {
namespace {

struct Import {
  std::string library;
  std::optional<std::string> name;
  std::uint16_t ordinal = 0;
};

// Platform memory; made-up libraries and symbols; every call answers 1. With a forced base the
// image's reservation goes there instead of its preferred base.
class InspectingHost final : public ModuleHost {
 public:
  explicit InspectingHost(std::optional<std::uint32_t> forcedBase) : forcedBase_(forcedBase) {}

  std::uint32_t VirtualAlloc(std::uint32_t address, std::uint32_t size, std::uint32_t type,
                             std::uint32_t protect) override {
    if (forcedBase_ && !imagePlaced_) {
      if (address != 0 && address != *forcedBase_) return 0;
      address = *forcedBase_;
      const std::uint32_t got = platform_.VirtualAlloc(address, size, type, protect);
      imagePlaced_ = got != 0;
      return got;
    }
    return platform_.VirtualAlloc(address, size, type, protect);
  }
  bool VirtualFree(std::uint32_t address, std::uint32_t size, std::uint32_t type) override {
    return platform_.VirtualFree(address, size, type);
  }
  std::span<std::uint8_t> ReservedBlock(std::uint32_t base) override {
    return platform_.ReservedBlock(base);
  }
  std::uint32_t LoadLibraryA(const char* name) override {
    libraries_.push_back(name);
    return static_cast<std::uint32_t>(libraries_.size()) << 16;
  }
  std::uint32_t GetProcAddress(std::uint32_t module, ProcKey key) override {
    Import import;
    const std::size_t index = (module >> 16) - 1;
    if (index < libraries_.size()) import.library = libraries_[index];
    if (key.name != nullptr) {
      import.name = key.name;
    } else {
      import.ordinal = key.ordinal;
    }
    imports.push_back(import);
    return 0xE0000000u + 0x10 * static_cast<std::uint32_t>(imports.size());
  }
  std::uint32_t CallAddress(std::uint32_t, const CallWords&) override { return 1; }

  // Lets the next image reservation go to the forced base again.
  void Rearm() { imagePlaced_ = false; }

  std::vector<Import> imports;

 private:
  ModuleHost& platform_ = PlatformModuleHost();
  std::optional<std::uint32_t> forcedBase_;
  bool imagePlaced_ = false;
  std::vector<std::string> libraries_;
};

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int Usage() {
  std::fprintf(stderr, "usage: sellmeter-pe IMAGE [--base ADDRESS] [--json]\n");
  return 2;
}

int Run(int argc, char** argv) {
  const char* path = nullptr;
  bool json = false;
  std::optional<std::uint32_t> forcedBase;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--base") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long value = std::strtoull(argv[++i], &end, 0);
      if (end == argv[i] || *end != 0 || value == 0 || value > 0xFFFFFFFFull) return Usage();
      forcedBase = static_cast<std::uint32_t>(value);
    } else if (argv[i][0] != '-' && path == nullptr) {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (path == nullptr) return Usage();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "sellmeter-pe: cannot read %s\n", path);
    return 2;
  }
  const ByteArray bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  InspectingHost host(forcedBase);
  ScopedModuleHost scoped(host);
  // Mapping alone first, to show where and how large the block is even when binding fails.
  std::optional<MappedImage> mapped = MapImage(bytes);
  if (mapped) host.VirtualFree(mapped->base, 0, kMemRelease);
  host.Rearm();
  MemoryModule module;
  const bool loaded = module.LoadFromMemory(bytes);
  const std::vector<ExportEntry> exports = loaded ? module.ListExports() : std::vector<ExportEntry>{};
  const std::uint32_t base = mapped ? mapped->base : 0;
  const std::uint32_t size = mapped ? mapped->size : 0;
  const std::uint32_t delta = mapped ? base - mapped->ntHeaders.OptionalHeader.ImageBase : 0;

  if (json) {
    std::printf("{\"mapped\": %s, \"loaded\": %s, \"base\": %u, \"size\": %u, \"delta\": %u, \"imports\": [",
                mapped ? "true" : "false", loaded ? "true" : "false", base, size, delta);
    for (std::size_t i = 0; i < host.imports.size(); ++i) {
      const Import& im = host.imports[i];
      std::printf("%s{\"library\": %s, ", i ? ", " : "", JsonText(im.library).c_str());
      if (im.name) {
        std::printf("\"name\": %s}", JsonText(*im.name).c_str());
      } else {
        std::printf("\"ordinal\": %u}", static_cast<unsigned>(im.ordinal));
      }
    }
    std::printf("], \"exports\": [");
    for (std::size_t i = 0; i < exports.size(); ++i) {
      const ExportEntry& e = exports[i];
      std::printf("%s{\"ordinal\": %u, \"name\": %s, \"rva\": %u, \"nameRva\": %s, \"forwarder\": %s}",
                  i ? ", " : "", e.ordinal, e.name ? JsonText(*e.name).c_str() : "null", e.rva,
                  e.name ? std::to_string(e.nameRva).c_str() : "null",
                  e.forwarder ? JsonText(*e.forwarder).c_str() : "null");
    }
    std::printf("]}\n");
  } else {
    std::printf("image:   %s (%zu bytes)\n", path, bytes.size());
    if (mapped) {
      std::printf("mapped:  yes, base 0x%08x, size 0x%x, relocation delta 0x%08x\n", base, size, delta);
    } else {
      std::printf("mapped:  no\n");
    }
    std::printf("loaded:  %s\n", loaded ? "yes" : "no");
    std::printf("imports: %zu\n", host.imports.size());
    for (const Import& im : host.imports) {
      if (im.name) {
        std::printf("  %-24s %s\n", im.library.c_str(), im.name->c_str());
      } else {
        std::printf("  %-24s #%u\n", im.library.c_str(), static_cast<unsigned>(im.ordinal));
      }
    }
    std::printf("exports: %zu\n", exports.size());
    for (const ExportEntry& e : exports) {
      std::printf("  %5u  %-32s by ordinal 0x%08x", e.ordinal, e.name ? e.name->c_str() : "(none)",
                  e.rva);
      if (e.name) std::printf("  by name 0x%08x", e.nameRva);
      if (e.forwarder) std::printf("  -> %s", e.forwarder->c_str());
      std::printf("\n");
    }
  }
  return loaded ? 0 : 1;
}

}  // namespace
}  // namespace sellmeter

int main(int argc, char** argv) {
  sellmeter::InstallPlatformLayer();
  return sellmeter::Run(argc, argv);
}
