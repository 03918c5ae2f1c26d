/*
 * Implements a fake host for the loader tests. Every call appends one text line to log, and the
 * tests read those lines back with Logged. Allocations are zero-filled vectors in blocks_ keyed by
 * base address. Library handles and symbol addresses come from the public libraries and symbols
 * maps that tests fill beforehand. Calls go to the optional onCall hook, and external data gets
 * fake addresses from DataAddress. ReservedBlock and TextAt let tests inspect the simulated
 * memory.
 */
#include "tests/skin/recording_host.h"

#include <cstdio>
#include <cstring>

namespace sellmeter::test {

std::string Hex(std::uint32_t value) {
  char text[16];
  // Lowercase hex without padding, so 0 prints "0x0" and 0x100 prints "0x100".
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

std::uint32_t RecordingHost::VirtualAlloc(std::uint32_t address, std::uint32_t size,
                                          std::uint32_t allocationType, std::uint32_t protect) {
  log.push_back("VirtualAlloc " + Hex(address) + " " + Hex(size) + " " + Hex(allocationType) +
                " " + Hex(protect));
  // The call is logged before it can be refused, so a failed allocation still counts in
  // Logged("VirtualAlloc").
  if (refuseAll || size == 0) return 0;
  if (address == 0) {
    address = nextAnywhere;
    // Advances in 64K steps: a size of 0x1234 moves the next address by 0x10000.
    nextAnywhere += (size + 0xFFFF) & ~0xFFFFu;
  } else if (taken.count(address) != 0) {
    return 0;
  }
  for (const auto& [base, bytes] : blocks_) {
    // The end is computed in 64 bits so that address + size cannot wrap past 2^32 and hide an
    // overlap.
    if (address < base + bytes.size() && base < std::uint64_t{address} + size) return 0;
  }
  blocks_[address].assign(size, 0);
  return address;
}

bool RecordingHost::VirtualFree(std::uint32_t address, std::uint32_t size, std::uint32_t freeType) {
  log.push_back("VirtualFree " + Hex(address) + " " + Hex(size) + " " + Hex(freeType));
  // Only a whole-block release (size 0 with kMemRelease) frees anything. Any other form logs and
  // returns false.
  if (size != 0 || freeType != kMemRelease) return false;
  return blocks_.erase(address) == 1;
}

std::span<std::uint8_t> RecordingHost::ReservedBlock(std::uint32_t base) {
  auto it = blocks_.find(base);
  if (it == blocks_.end()) return {};
  return it->second;
}

std::uint32_t RecordingHost::LoadLibraryA(const char* name) {
  log.push_back(std::string("LoadLibraryA ") + name);
  auto it = libraries.find(name);
  return it == libraries.end() ? 0 : it->second;
}

std::uint32_t RecordingHost::GetProcAddress(std::uint32_t module, ProcKey key) {
  // An import by ordinal becomes "#" plus the number (ordinal 5 gives "#5"), the same key form the
  // tests use in symbols.
  const std::string what = key.name != nullptr ? std::string(key.name) : std::string("#").append(std::to_string(key.ordinal));
  log.push_back("GetProcAddress " + Hex(module) + " " + what);
  auto it = symbols.find({module, what});
  return it == symbols.end() ? 0 : it->second;
}

std::uint32_t RecordingHost::CallAddress(std::uint32_t address, const CallWords& words) {
  std::string line = "CallAddress " + Hex(address);
  // Trailing zero words are left out of the log line, but at least three are shown.
  std::size_t shown = words.size();
  while (shown > 3 && words[shown - 1] == 0) --shown;
  for (std::size_t i = 0; i < shown; ++i) line.append(" ").append(Hex(words[i]));
  log.push_back(line);
  // Without an onCall hook every call returns 1.
  return onCall ? onCall(address, words) : 1;
}

std::uint32_t RecordingHost::DataAddress(const void* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0) return 0;
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  // The same pointer and size give back the address they got before, so repeated calls do not use
  // up address space.
  for (const auto& [address, span] : data_) {
    if (span.data() == first && span.size() == size) return address;
  }
  const std::uint32_t address = nextData;
  nextData += (static_cast<std::uint32_t>(size) + 0xFFFF) & ~0xFFFFu;
  // Keeps a view of the caller's bytes, not a copy, so they must stay alive while the address is
  // in use.
  data_[address] = {first, size};
  return address;
}

std::span<const std::uint8_t> RecordingHost::DataAt(std::uint32_t address) const {
  auto it = data_.find(address);
  return it == data_.end() ? std::span<const std::uint8_t>() : it->second;
}

std::string RecordingHost::TextAt(std::uint32_t address) const {
  for (const auto& [base, bytes] : blocks_) {
    if (address < base || address - base >= bytes.size()) continue;
    const std::size_t at = address - base;
    const void* end = std::memchr(bytes.data() + at, 0, bytes.size() - at);
    // A string with no terminator before the block end gives "<bad>", as does an address inside no
    // block.
    if (end == nullptr) break;
    return std::string(reinterpret_cast<const char*>(bytes.data() + at),
                       static_cast<const std::uint8_t*>(end) - (bytes.data() + at));
  }
  return "<bad>";
}

std::vector<std::string> RecordingHost::Logged(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : log) {
    // rfind at position 0 only checks whether the line starts with the prefix.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace sellmeter::test
