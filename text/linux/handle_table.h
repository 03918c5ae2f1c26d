#pragma once
// The handles of every Linux platform layer (timers, WinHTTP, WinInet) in one process-wide
// table. A handle is a number that is never given out twice, not the address of its object, so
// a handle that was closed, never opened, or belongs to another layer is refused by lookup and
// never reaches freed memory. Lookups hand out shared ownership: an object closed by one thread
// while another is inside a call on it lives until that call ends.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace sellmeter {

enum class HandleFamily : std::uint8_t { kTimer, kWinHttp, kWinInet };

class HandleTable {
 public:
  enum class Lookup { kFound, kUnknown, kWrongKind };

  // The table every layer shares.
  static HandleTable& Process() {
    static HandleTable* table = new HandleTable;  // outlives every static that closes a handle
    return *table;
  }

  // A new handle for object; `kind` tells the layer's handle kinds apart.
  template <class T>
  void* Open(HandleFamily family, int kind, std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ += 4;
    entries_.emplace(next_, Entry{family, kind, std::static_pointer_cast<void>(std::move(object))});
    return reinterpret_cast<void*>(next_);
  }

  // The object of a live handle of this family and kind. A handle of another family counts as
  // unknown; one of this family but of another kind is kWrongKind.
  template <class T>
  std::shared_ptr<T> Find(void* handle, HandleFamily family, int kind, Lookup* why = nullptr) {
    int found = 0;
    std::shared_ptr<void> object = FindAny(handle, family, &found);
    Lookup result = Lookup::kFound;
    if (object == nullptr) {
      result = Lookup::kUnknown;
    } else if (found != kind) {
      result = Lookup::kWrongKind;
      object.reset();
    }
    if (why != nullptr) *why = result;
    return std::static_pointer_cast<T>(std::move(object));
  }

  // The object of a live handle of this family whatever its kind, which goes to *kind.
  std::shared_ptr<void> FindAny(void* handle, HandleFamily family, int* kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == entries_.end() || it->second.family != family) return nullptr;
    if (kind != nullptr) *kind = it->second.kind;
    return it->second.object;
  }

  // Ends a live handle of this family and gives its object back (destroyed by the caller,
  // outside the table's lock, once the last user lets go); nullptr when the handle is not live.
  std::shared_ptr<void> Close(void* handle, HandleFamily family) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == entries_.end() || it->second.family != family) return nullptr;
    std::shared_ptr<void> object = std::move(it->second.object);
    entries_.erase(it);
    return object;
  }

 private:
  struct Entry {
    HandleFamily family;
    int kind;
    std::shared_ptr<void> object;
  };

  std::mutex mutex_;
  std::uintptr_t next_ = 0x1000;
  std::unordered_map<std::uintptr_t, Entry> entries_;
};

}  // namespace sellmeter
