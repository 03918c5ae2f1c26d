#include "skin/memory_module.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "skin/mapped_image.h"
#include "skin/module_host.h"
#include "skin/pe_format.h"

namespace sellmeter {
namespace {

inline constexpr std::uint32_t kOrdinalFlag = 0x80000000u;
inline constexpr std::size_t kOrdinalTextSize = 16;

// The NT headers of the image mapped in view, read without judging the signatures.
std::optional<IMAGE_NT_HEADERS32> ReadNtHeaders(const BlockView& view) {
  const std::uint8_t* dos = view.At(0, kDosHeaderSize);
  if (dos == nullptr) return std::nullopt;
  const std::int32_t lfanew = DecodeDosHeader(dos).e_lfanew;
  if (lfanew < 0) return std::nullopt;
  const std::uint8_t* nt = view.At(static_cast<std::uint64_t>(lfanew), kNtHeadersSize);
  if (nt == nullptr) return std::nullopt;
  return DecodeNtHeaders(nt);
}

// The NT headers when both the "MZ" and the "PE" signatures are in place.
std::optional<IMAGE_NT_HEADERS32> ReadSignedHeaders(const BlockView& view) {
  const std::uint8_t* dos = view.At(0, kDosHeaderSize);
  if (dos == nullptr || DecodeDosHeader(dos).e_magic != kDosMagic) return std::nullopt;
  std::optional<IMAGE_NT_HEADERS32> nt = ReadNtHeaders(view);
  if (!nt || nt->Signature != kNtSignature) return std::nullopt;
  return nt;
}

// A DLL's entry point RVA, or nothing when there is none to call: no DLL flag, an RVA of 0
// (resource-only DLLs, whose image start is no code), or an RVA outside the image.
std::optional<std::uint32_t> EntryToCall(const IMAGE_NT_HEADERS32& nt, std::size_t imageSize) {
  if ((nt.FileHeader.Characteristics & kImageFileDll) == 0) return std::nullopt;
  const std::uint32_t rva = nt.OptionalHeader.AddressOfEntryPoint;
  if (rva == 0 || rva >= imageSize) return std::nullopt;
  return rva;
}

// The plain decimal text of a signed 32-bit integer: digits without leading zeros, a minus
// sign before negative values, "0" for zero.
std::optional<std::int32_t> OrdinalRequest(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (text.front() == '0' && (text.size() > 1 || negative)) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// What the export look-ups read: the export directory of the image mapped in view.
struct ExportTables {
  IMAGE_DATA_DIRECTORY entry;  // where the directory lies; forwarder texts lie inside it
  IMAGE_EXPORT_DIRECTORY dir;
};

std::optional<ExportTables> ReadExportTables(const BlockView& view) {
  const std::optional<IMAGE_NT_HEADERS32> nt = ReadSignedHeaders(view);
  if (!nt) return std::nullopt;
  const IMAGE_DATA_DIRECTORY& exports = nt->OptionalHeader.DataDirectory[kDirectoryExport];
  if (exports.Size == 0) return std::nullopt;
  const std::uint8_t* raw = view.At(exports.VirtualAddress, kExportDirectorySize);
  if (raw == nullptr) return std::nullopt;
  return ExportTables{exports, DecodeExportDirectory(raw)};
}

// The function RVA at index of the export function table when it is neither 0 nor outside the
// image.
std::optional<std::uint32_t> FunctionRva(const BlockView& view, const IMAGE_EXPORT_DIRECTORY& dir,
                                         std::uint64_t index) {
  const std::optional<std::uint32_t> rva = view.Read32(dir.AddressOfFunctions + 4 * index);
  if (!rva || *rva == 0 || *rva >= view.size()) return std::nullopt;
  return rva;
}

// The forwarder text ("kernel32.GetTickCount", "ntdll.#12") when rva lies inside the export
// directory, as the linker places it there instead of code.
std::optional<std::string_view> ForwarderAt(const BlockView& view, const ExportTables& tables,
                                            std::uint32_t rva) {
  const std::uint64_t start = tables.entry.VirtualAddress;
  if (rva < start || rva >= start + tables.entry.Size) return std::nullopt;
  // An unterminated text still is no code: it resolves to nothing.
  return view.CString(rva).value_or(std::string_view());
}

// A forwarded export resolved as the system loader does: the library before the last dot,
// the name (or "#" and an ordinal) behind it. 0 when the text is malformed, the library does
// not load or it lacks the function.
std::uint32_t ResolveForwarder(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return 0;
  std::string library(text.substr(0, dot));
  const std::string symbol(text.substr(dot + 1));
  ProcKey key;
  if (symbol.front() == '#') {
    const std::optional<std::int32_t> ordinal = OrdinalRequest(std::string_view(symbol).substr(1));
    if (!ordinal || *ordinal <= 0 || *ordinal > 0xFFFF) return 0;
    key.ordinal = static_cast<std::uint16_t>(*ordinal);
  } else {
    key.name = symbol.c_str();
  }
  // The text names the library without its extension.
  library += ".dll";
  ModuleHost& host = CurrentModuleHost();
  const std::uint32_t handle = host.LoadLibraryA(library.c_str());
  // A null handle would make GetProcAddress search the main program.
  if (handle == 0) return 0;
  return host.GetProcAddress(handle, key);
}

// The address an export look-up gives for a function-table entry of RVA rva.
std::uint32_t ExportAddress(const BlockView& view, std::uint32_t base, const ExportTables& tables,
                            std::uint32_t rva) {
  if (const std::optional<std::string_view> forwarder = ForwarderAt(view, tables, rva)) {
    return ResolveForwarder(*forwarder);
  }
  return base + rva;
}

// How many entries of the name and ordinal tables lie inside the image, up to NumberOfNames:
// the walks end where either table leaves the image.
std::uint64_t NameEntriesInside(const BlockView& view, const IMAGE_EXPORT_DIRECTORY& dir) {
  if (dir.AddressOfNames > view.size() || dir.AddressOfNameOrdinals > view.size()) return 0;
  const std::uint64_t names = (view.size() - dir.AddressOfNames) / 4;
  const std::uint64_t indexes = (view.size() - dir.AddressOfNameOrdinals) / 2;
  return std::min<std::uint64_t>({dir.NumberOfNames, names, indexes});
}

// Whether the NUL-terminated text at rva is name, reading no further than name's length + 1,
// so that a look-up costs the same however long the image's texts are.
bool NameAt(const BlockView& view, std::uint32_t rva, std::string_view name) {
  const std::uint8_t* p = view.At(rva, std::uint64_t{name.size()} + 1);
  return p != nullptr && p[name.size()] == 0 && std::memcmp(p, name.data(), name.size()) == 0;
}

// Where the decimal text of an ordinal lives while the resolver may read it: a small block of
// the host, so that it has a 32-bit address like the import names inside the image.
class OrdinalText {
 public:
  explicit OrdinalText(ModuleHost& host) : host_(host) {}
  ~OrdinalText() {
    if (address_ != 0) host_.VirtualFree(address_, 0, kMemRelease);
  }
  OrdinalText(const OrdinalText&) = delete;
  OrdinalText& operator=(const OrdinalText&) = delete;

  // Writes the ordinal's decimal text and gives its address, or 0 without memory.
  std::uint32_t Write(std::uint16_t ordinal) {
    if (address_ == 0) {
      address_ = host_.VirtualAlloc(0, kOrdinalTextSize, kMemCommit | kMemReserve, kPageReadWrite);
      if (address_ == 0) return 0;
    }
    std::span<std::uint8_t> text = host_.ReservedBlock(address_);
    if (text.size() < kOrdinalTextSize) return 0;
    char digits[8];
    int n = 0;
    std::uint32_t v = ordinal;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (int i = 0; i < n; ++i) text[i] = static_cast<std::uint8_t>(digits[n - 1 - i]);
    text[n] = 0;
    return address_;
  }

 private:
  ModuleHost& host_;
  std::uint32_t address_ = 0;
};

std::uint32_t LoadSteps(std::span<const std::uint8_t> image, std::uint32_t resolver,
                        std::uint32_t userValue) {
  std::optional<MappedImage> mapped = MapImage(image);
  if (!mapped) return 0;
  ModuleHost& host = CurrentModuleHost();
  const std::uint32_t base = mapped->base;
  const IMAGE_NT_HEADERS32& nt = mapped->ntHeaders;
  const IMAGE_DATA_DIRECTORY& imports = nt.OptionalHeader.DataDirectory[kDirectoryImport];
  if (static_cast<std::int32_t>(imports.VirtualAddress) > 0 &&
      !BindImports(base, resolver, userValue)) {
    host.VirtualFree(base, 0, kMemRelease);
    return 0;
  }
  if ((nt.FileHeader.Characteristics & kImageFileDll) == 0) return base;
  const std::uint32_t rva = nt.OptionalHeader.AddressOfEntryPoint;
  if (rva >= mapped->size) {
    host.VirtualFree(base, 0, kMemRelease);
    return 0;
  }
  const std::optional<std::uint32_t> entryRva = EntryToCall(nt, mapped->size);
  if (!entryRva) return base;
  // The module handle word is 0, not the base.
  const std::uint32_t entry = base + *entryRva;
  if (CallAddress(entry, 0, kDllProcessAttach, 0) != 0) return base;
  CallAddress(entry, 0, kDllProcessDetach, 0);
  host.VirtualFree(base, 0, kMemRelease);
  return 0;
}

}  // namespace

bool BindImports(std::uint32_t base, std::uint32_t resolver, std::uint32_t userValue) {
  ModuleHost& host = CurrentModuleHost();
  const BlockView view(host.ReservedBlock(base));
  const std::optional<IMAGE_NT_HEADERS32> nt = ReadNtHeaders(view);
  if (!nt) return false;
  OrdinalText ordinalText(host);
  std::uint64_t offset = nt->OptionalHeader.DataDirectory[kDirectoryImport].VirtualAddress;
  for (;; offset += kImportDescriptorSize) {
    const std::uint8_t* raw = view.At(offset, kImportDescriptorSize);
    if (raw == nullptr) return false;
    const IMAGE_IMPORT_DESCRIPTOR descriptor = DecodeImportDescriptor(raw);
    if (descriptor.FirstThunk == 0) return true;
    const std::optional<std::string_view> library = view.CString(descriptor.Name);
    if (!library) return false;
    const std::uint32_t handle = host.LoadLibraryA(library->data());
    // Names are read from the import address table itself, so images without a lookup table
    // (OriginalFirstThunk 0) bind alike.
    for (std::uint64_t slot = descriptor.FirstThunk;; slot += 4) {
      std::uint8_t* cell = view.At(slot, 4);
      if (cell == nullptr) return false;
      const std::uint32_t entry = Le32(cell);
      if (entry == 0) break;
      ProcKey key;
      std::uint32_t nameWord = 0;
      if ((entry & kOrdinalFlag) != 0) {
        key.ordinal = static_cast<std::uint16_t>(entry & 0xFFFF);
        nameWord = ordinalText.Write(key.ordinal);
        if (nameWord == 0) return false;
      } else {
        // Behind the 16-bit hint.
        const std::optional<std::string_view> name = view.CString(std::uint64_t{entry} + 2);
        if (!name) return false;
        key.name = name->data();
        nameWord = base + entry + 2;
      }
      std::uint32_t address = 0;
      if (resolver != 0) address = CallAddress(resolver, base + descriptor.Name, nameWord, userValue);
      if (address == 0) address = host.GetProcAddress(handle, key);
      if (address == 0) return false;
      PutLe32(cell, address);
    }
  }
}

bool ReleaseImage(std::uint32_t base) {
  ModuleHost& host = CurrentModuleHost();
  const BlockView view(host.ReservedBlock(base));
  const std::optional<IMAGE_NT_HEADERS32> nt = ReadSignedHeaders(view);
  if (!nt) return false;
  if (const std::optional<std::uint32_t> rva = EntryToCall(*nt, view.size())) {
    CallAddress(base + *rva, 0, kDllProcessDetach, 0);
  }
  return host.VirtualFree(base, 0, kMemRelease);
}

std::uint32_t CallAddress(std::uint32_t address, std::uint32_t w1, std::uint32_t w2,
                          std::uint32_t w3, std::uint32_t w4, std::uint32_t w5, std::uint32_t w6,
                          std::uint32_t w7, std::uint32_t w8, std::uint32_t w9, std::uint32_t w10) {
  return CurrentModuleHost().CallAddress(address, CallWords{w1, w2, w3, w4, w5, w6, w7, w8, w9, w10});
}

bool MemoryModule::LoadFromMemory(std::span<const std::uint8_t> image, std::uint32_t resolver,
                                  std::uint32_t userValue) {
  if (base_ != 0) Free();
  base_ = LoadSteps(image, resolver, userValue);
  return base_ != 0;
}

bool MemoryModule::Free() {
  if (base_ == 0) return true;
  if (ReleaseImage(base_)) base_ = 0;
  return base_ == 0;
}

std::uint32_t MemoryModule::GetEntryAddress() const {
  if (base_ == 0) return 0;
  const BlockView view(CurrentModuleHost().ReservedBlock(base_));
  const std::optional<IMAGE_NT_HEADERS32> nt = ReadNtHeaders(view);
  if (!nt || nt->OptionalHeader.AddressOfEntryPoint >= view.size()) return 0;
  return base_ + nt->OptionalHeader.AddressOfEntryPoint;
}

std::uint32_t MemoryModule::GetExport(const Text& name) const {
  if (base_ == 0) return 0;
  const BlockView view(CurrentModuleHost().ReservedBlock(base_));
  const std::optional<ExportTables> tables = ReadExportTables(view);
  if (!tables) return 0;
  const IMAGE_EXPORT_DIRECTORY& dir = tables->dir;

  if (const std::optional<std::int32_t> ordinal = OrdinalRequest(name)) {
    const std::int64_t index = std::int64_t{*ordinal} - std::int64_t{dir.Base};
    if (index < 0 || index >= std::int64_t{dir.NumberOfFunctions}) return 0;
    const std::optional<std::uint32_t> rva = FunctionRva(view, dir, static_cast<std::uint64_t>(index));
    return rva ? ExportAddress(view, base_, *tables, *rva) : 0;
  }

  // No name in the image holds a zero byte.
  if (name.find('\0') != Text::npos) return 0;
  // Each name is read through its own entry of the name table: the texts need not lie one
  // behind another (a linker may put a forwarder's text between two names).
  const std::uint64_t count = NameEntriesInside(view, dir);
  const std::uint8_t* nameRvas = view.At(dir.AddressOfNames, 4 * count);
  const std::uint8_t* indexes = view.At(dir.AddressOfNameOrdinals, 2 * count);
  if (nameRvas == nullptr || indexes == nullptr) return 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint16_t index = Le16(indexes + 2 * k);
    if (index >= dir.NumberOfFunctions || !NameAt(view, Le32(nameRvas + 4 * k), name)) continue;
    // A matching name whose function RVA is 0 does not end the search.
    if (const std::optional<std::uint32_t> rva = FunctionRva(view, dir, index)) {
      return ExportAddress(view, base_, *tables, *rva);
    }
  }
  return 0;
}

std::vector<ExportEntry> MemoryModule::ListExports() const {
  std::vector<ExportEntry> list;
  if (base_ == 0) return list;
  const BlockView view(CurrentModuleHost().ReservedBlock(base_));
  const std::optional<ExportTables> tables = ReadExportTables(view);
  if (!tables) return list;
  const IMAGE_EXPORT_DIRECTORY& dir = tables->dir;

  // One pass over the name table in the order GetExport walks it: the first name of each
  // function-table index, and the index a look-up by each name settles on.
  std::unordered_map<std::uint32_t, std::string_view> firstName;
  std::unordered_map<std::string_view, std::uint32_t> chosen;
  for (std::uint64_t k = 0, count = NameEntriesInside(view, dir); k < count; ++k) {
    const std::uint32_t nameRva = *view.Read32(dir.AddressOfNames + 4 * k);
    const std::uint16_t index = *view.Read16(dir.AddressOfNameOrdinals + 2 * k);
    const std::optional<std::string_view> name = view.CString(nameRva);
    if (!name || index >= dir.NumberOfFunctions) continue;
    firstName.emplace(index, *name);
    if (FunctionRva(view, dir, index)) chosen.emplace(*name, index);
  }

  auto selected = [&](std::uint64_t index) -> std::uint32_t {
    const std::optional<std::uint32_t> rva = FunctionRva(view, dir, index);
    return rva ? *rva : 0;
  };
  for (std::uint64_t i = 0; i < dir.NumberOfFunctions; ++i) {
    const std::optional<std::uint32_t> rva = view.Read32(dir.AddressOfFunctions + 4 * i);
    if (!rva) break;
    if (*rva == 0) continue;
    ExportEntry e;
    const std::uint64_t ordinal = std::uint64_t{dir.Base} + i;
    e.ordinal = static_cast<std::uint32_t>(ordinal);
    // Look-ups by ordinal take the decimal text of a signed 32-bit number.
    if (ordinal <= 0x7FFFFFFF) e.rva = selected(i);
    if (e.rva != 0) {
      if (const std::optional<std::string_view> text = ForwarderAt(view, *tables, e.rva)) {
        e.forwarder = std::string(*text);
      }
    }
    if (auto it = firstName.find(static_cast<std::uint32_t>(i)); it != firstName.end()) {
      e.name = std::string(it->second);
      auto pick = chosen.find(it->second);
      if (pick != chosen.end()) e.nameRva = selected(pick->second);
    }
    list.push_back(std::move(e));
  }
  return list;
}

}  // namespace sellmeter
