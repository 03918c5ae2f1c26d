// The code-page operations are Windows' own.
#include <windows.h>

#include "text/codepage_api.h"

namespace sellmeter {
namespace {

// Each call goes straight to the Windows function of the same name. char16_t and wchar_t are both
// 16 bits on Windows, so the buffers are reinterpreted rather than converted.
class Win32CodePages final : public CodePageApi {
 public:
  int MultiByteToWideChar(unsigned codePage, std::uint32_t flags, const char* source,
                          int sourceLength, char16_t* wide, int wideSize) override {
    return ::MultiByteToWideChar(codePage, flags, source, sourceLength,
                                 reinterpret_cast<wchar_t*>(wide), wideSize);
  }
  int WideCharToMultiByte(unsigned codePage, std::uint32_t flags, const char16_t* source,
                          int sourceLength, char* out, int outSize, const char* defaultChar,
                          bool* usedDefaultChar) override {
    // Windows reports through a BOOL, so the answer lands here and is copied out only when the
    // caller asked for it. A null caller pointer passes null on, so the call never reports it.
    BOOL used = FALSE;
    const int n = ::WideCharToMultiByte(codePage, flags, reinterpret_cast<const wchar_t*>(source),
                                        sourceLength, out, outSize, defaultChar,
                                        usedDefaultChar != nullptr ? &used : nullptr);
    if (usedDefaultChar != nullptr) *usedDefaultChar = used != FALSE;
    return n;
  }
};

}  // namespace

CodePageApi& PlatformCodePageApi() {
  static Win32CodePages api;
  return api;
}

}  // namespace sellmeter
