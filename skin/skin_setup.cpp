/*
 * Forwards the program's skin calls to the engine module. Each public function turns its optional
 * arguments into 32-bit words, with 0 for any omitted one. CallExport then resolves the export in
 * whatever module SkinModule holds at that moment and calls it through the current module host.
 * SetUpSkin chains the three calls in a fixed order and ignores every result.
 */
#include "skin/skin_setup.h"

#include "skin/memory_module.h"
#include "skin/module_host.h"
#include "skin/skin_startup.h"
#include "skin/stored_skin.h"

namespace sellmeter {
namespace {

// Passed as AdjustAero's fourth word by SetUpSkin when the caller gives no shadow.
constexpr std::int32_t kDefaultShadow = 6;
constexpr std::int32_t kOpaque = 255;

// A negative value keeps its bit pattern, so -1 is passed as 0xFFFFFFFF.
std::uint32_t Word(std::optional<std::int32_t> value) {
  return static_cast<std::uint32_t>(value.value_or(0));
}

// Looked up anew at every call: the module may have been loaded again since the last one.
std::uint32_t CallExport(const char* name, const CallWords& words) {
  const MemoryModule* module = SkinModule();
  const std::uint32_t address = module != nullptr ? module->GetExport(name) : 0;
  // Address 0 means there is no module or no such export. The engine is not called, and the caller
  // gets 0, the same value an engine call could return.
  if (address == 0) return 0;
  return CurrentModuleHost().CallAddress(address, words);
}

}  // namespace

void SetUpSkin(std::optional<std::int32_t> shadow) {
  AttachRes(StoredSkin());
  AdjustAero(kOpaque, {}, {}, shadow.value_or(kDefaultShadow));
  SetAero(true);
}

std::uint32_t AttachRes(std::span<const std::uint8_t> skin, const std::optional<Text>& text,
                        std::optional<std::int32_t> a, std::optional<std::int32_t> b,
                        std::optional<std::int32_t> c) {
  ModuleHost& host = CurrentModuleHost();
  // The host maps the span's bytes to a 32-bit address the engine can read. An empty span is
  // passed as address 0 with length 0.
  const std::uint32_t skinAddress = skin.empty() ? 0 : host.DataAddress(skin.data(), skin.size());
  // The text's terminating zero is part of what the engine reads.
  const std::uint32_t textAddress =
      text && !text->empty() ? host.DataAddress(text->c_str(), text->size() + 1) : 0;
  return CallExport("SkinH_AttachRes",
                    {skinAddress, static_cast<std::uint32_t>(skin.size()), textAddress, Word(a),
                     Word(b), Word(c), 0, 0, 0, 0});
}

std::uint32_t AdjustAero(std::optional<std::int32_t> a1, std::optional<std::int32_t> a2,
                         std::optional<std::int32_t> a3, std::optional<std::int32_t> a4,
                         std::optional<std::int32_t> a5, std::optional<std::int32_t> a6,
                         std::optional<std::int32_t> a7, std::optional<std::int32_t> a8,
                         std::optional<std::int32_t> a9) {
  return CallExport("SkinH_AdjustAero", {Word(a1), Word(a2), Word(a3), Word(a4), Word(a5),
                                         Word(a6), Word(a7), Word(a8), Word(a9), 0});
}

std::uint32_t SetAero(bool on) { return CallExport("SkinH_SetAero", {on ? 1u : 0u, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

}  // namespace sellmeter
