#include "skin/skin_setup.h"

#include "skin/engine_image.h"
#include "skin/memory_module.h"
#include "skin/module_host.h"
#include "skin/skin_startup.h"

namespace sellmeter {
namespace {

// A 32-bit word for an address the engine reads; the engine is 32-bit code, so on its host
// the address fits whole.
std::uint32_t Word(const void* address) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

std::uint32_t Word(std::int32_t value) { return static_cast<std::uint32_t>(value); }

std::uint32_t CallExport(const char* name, const CallWords& words) {
  MemoryModule* module = SkinModule();
  const std::uint32_t address = module != nullptr ? module->GetExport(name) : 0;
  if (address == 0) return 0;
  return CurrentModuleHost().CallAddress(address, words);
}

}  // namespace

std::uint32_t AttachRes(std::span<const std::uint8_t> skin, const Text& text, std::int32_t a,
                        std::int32_t b, std::int32_t c) {
  return CallExport("SkinH_AttachRes",
                    {skin.empty() ? 0u : Word(skin.data()), static_cast<std::uint32_t>(skin.size()),
                     text.empty() ? 0u : Word(text.c_str()), Word(a), Word(b), Word(c)});
}

std::uint32_t AdjustAero(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                         std::int32_t a5, std::int32_t a6, std::int32_t a7, std::int32_t a8,
                         std::int32_t a9) {
  return CallExport("SkinH_AdjustAero", {Word(a1), Word(a2), Word(a3), Word(a4), Word(a5),
                                         Word(a6), Word(a7), Word(a8), Word(a9)});
}

std::uint32_t SetAero(bool on) { return CallExport("SkinH_SetAero", {on ? 1u : 0u}); }

void SetUpSkin(std::optional<std::int32_t> value) {
  AttachRes(StoredSkin());
  AdjustAero(255, 0, 0, value.value_or(6));
  SetAero(true);
}

}  // namespace sellmeter
