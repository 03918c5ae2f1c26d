// The loader's host on Windows: blocks from VirtualAlloc, libraries and symbols from the system
// loader, and calls into mapped code for real.
#include <windows.h>

#include <map>
#include <mutex>

#include "skin/module_host.h"

namespace sellmeter {
namespace {

std::uint32_t Address(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

void* Pointer(std::uint32_t address) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
}

class Win32ModuleHost final : public ModuleHost {
 public:
  std::uint32_t VirtualAlloc(std::uint32_t address, std::uint32_t size,
                             std::uint32_t allocationType, std::uint32_t protect) override {
    void* block = ::VirtualAlloc(Pointer(address), size, allocationType, protect);
    if (block == nullptr) return 0;
    if (allocationType & MEM_RESERVE) {
      std::lock_guard<std::mutex> lock(mutex_);
      blocks_[Address(block)] = size;
    }
    return Address(block);
  }

  bool VirtualFree(std::uint32_t address, std::uint32_t size, std::uint32_t freeType) override {
    if (::VirtualFree(Pointer(address), size, freeType) == FALSE) return false;
    if (freeType & MEM_RELEASE) {
      std::lock_guard<std::mutex> lock(mutex_);
      blocks_.erase(address);
    }
    return true;
  }

  // Only blocks this host reserved have bytes: an address the image names is never taken
  // for memory on its word alone.
  std::span<std::uint8_t> ReservedBlock(std::uint32_t base) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(base);
    if (it == blocks_.end()) return {};
    return {static_cast<std::uint8_t*>(Pointer(base)), it->second};
  }

  std::uint32_t LoadLibraryA(const char* name) override {
    return Address(::LoadLibraryA(name));
  }

  std::uint32_t GetProcAddress(std::uint32_t module, ProcKey key) override {
    const char* name = key.name != nullptr ? key.name : MAKEINTRESOURCEA(key.ordinal);
    return Address(
        reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Pointer(module)), name)));
  }

  std::uint32_t CallAddress(std::uint32_t address, const CallWords& words) override;

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, std::uint32_t> blocks_;
};

// The ten words go on the stack last first, so the callee finds words[0] as its first
// argument. ESP is kept in EDI (preserved by stdcall and cdecl callees alike) and put back
// after the call, whether the callee removed its arguments or left them.
std::uint32_t Win32ModuleHost::CallAddress(std::uint32_t address, const CallWords& words) {
  std::uint32_t result = address;
  const std::uint32_t* w = words.data();
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "pushl 36(%%esi)\n\t"
      "pushl 32(%%esi)\n\t"
      "pushl 28(%%esi)\n\t"
      "pushl 24(%%esi)\n\t"
      "pushl 20(%%esi)\n\t"
      "pushl 16(%%esi)\n\t"
      "pushl 12(%%esi)\n\t"
      "pushl 8(%%esi)\n\t"
      "pushl 4(%%esi)\n\t"
      "pushl 0(%%esi)\n\t"
      "call *%%eax\n\t"
      "movl %%edi, %%esp\n\t"
      : "+a"(result), "+S"(w)
      :
      : "ecx", "edx", "edi", "memory", "cc");
  return result;
}

}  // namespace

ModuleHost& PlatformModuleHost() {
  static Win32ModuleHost host;
  return host;
}

}  // namespace sellmeter
