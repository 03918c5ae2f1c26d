// The charset stream on Windows: "Adodb.Stream", late bound, with a decoder of its own behind
// it. The object may be missing, refuse late binding (Wine's) or know no charsets; the page
// must not be lost then. So this stream keeps its own copy of what was written and, once any
// call of the object has failed, decodes that copy with MultiByteToWideChar in the code page
// the charset name stands for. A name neither knows is refused, and the caller keeps the raw
// text.
#include <windows.h>

#include <climits>
#include <cstring>

#include "http/ado_stream_api.h"
#include "http/win32/charset_code_pages.h"
#include "regex/win32/com_library.h"
#include "regex/win32/dispatch.h"

namespace sellmeter {
namespace {

// The bytes as a VT_ARRAY | VT_UI1 variant; VT_EMPTY when they cannot be put there.
void PutBytes(Variant& variant, const ByteArray& bytes) {
  const ComFunctions& com = Com32();
  if (com.safeArrayCreateVector == nullptr || com.safeArrayAccessData == nullptr ||
      com.safeArrayUnaccessData == nullptr || com.safeArrayDestroy == nullptr ||
      bytes.size() > static_cast<std::size_t>(LONG_MAX))
    return;
  SAFEARRAY* array = com.safeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array == nullptr) return;
  void* data = nullptr;
  if (FAILED(com.safeArrayAccessData(array, &data))) {
    com.safeArrayDestroy(array);
    return;
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  com.safeArrayUnaccessData(array);
  variant.Clear();
  variant.get()->vt = VT_ARRAY | VT_UI1;
  variant.get()->parray = array;
}

bool Decode(const std::uint8_t* bytes, std::size_t size, unsigned codePage, std::u16string& text) {
  text.clear();
  if (size == 0) return true;
  if (codePage == kCpUtf16Le || codePage == kCpUtf16Be) {
    text.resize(size / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned first = bytes[2 * i], second = bytes[2 * i + 1];
      text[i] = static_cast<char16_t>(codePage == kCpUtf16Le ? first | second << 8
                                                             : second | first << 8);
    }
    return true;
  }
  if (size > static_cast<std::size_t>(INT_MAX)) return false;
  // A system without the GB18030 tables (Wine's) still reads its two-byte part, which is GBK.
  if (codePage == 54936 && !::IsValidCodePage(codePage)) codePage = 936;
  const auto* source = reinterpret_cast<const char*>(bytes);
  const int length = static_cast<int>(size);
  const int units = ::MultiByteToWideChar(codePage, 0, source, length, nullptr, 0);
  if (units <= 0) return false;
  text.resize(static_cast<std::size_t>(units));
  const int written = ::MultiByteToWideChar(codePage, 0, source, length,
                                            reinterpret_cast<wchar_t*>(text.data()), units);
  if (written <= 0) {
    text.clear();
    return false;
  }
  text.resize(static_cast<std::size_t>(written));
  return true;
}

class Win32AdoStream final : public AdoStream {
 public:
  explicit Win32AdoStream(Dispatch object) : object_(std::move(object)) {}

  bool SetType(int type) override {
    if (type != kAdTypeBinary && type != kAdTypeText) return false;
    if (open_ && position_ != 0) return false;
    type_ = type;
    Variant value(static_cast<long>(type));
    Forward([&] { return object_.Put(L"Type", value); });
    return true;
  }
  bool SetMode(int mode) override {
    if (open_ || mode < 0 || mode > 16) return false;
    Variant value(static_cast<long>(mode));
    Forward([&] { return object_.Put(L"Mode", value); });
    return true;
  }
  bool Open() override {
    if (open_) return false;
    open_ = true;
    data_.clear();
    position_ = 0;
    Variant none;
    Forward([&] { return object_.Call(L"Open", none); });
    return true;
  }
  bool Write(ByteArray bytes) override {
    if (!open_ || type_ != kAdTypeBinary) return false;
    if (object_) {
      Variant array;
      PutBytes(array, bytes);
      Variant none;
      Forward([&] { return array.value().vt != VT_EMPTY && object_.Call(L"Write", none, {&array}); });
    }
    if (data_.size() < position_ + bytes.size()) data_.resize(position_ + bytes.size());
    std::memcpy(data_.data() + position_, bytes.data(), bytes.size());
    position_ += bytes.size();
    return true;
  }
  bool SetPosition(long long position) override {
    if (!open_ || position < 0 || static_cast<unsigned long long>(position) > data_.size())
      return false;
    position_ = static_cast<std::size_t>(position);
    Variant value(static_cast<long>(position));
    Forward([&] { return position <= LONG_MAX && object_.Put(L"Position", value); });
    return true;
  }
  bool SetCharset(std::u16string_view charset) override {
    if (open_ && position_ != 0) return false;
    const unsigned codePage = CodePageOfCharset(charset);
    Variant name(charset);
    Forward([&] { return object_.Put(L"Charset", name); });
    if (codePage == 0 && !object_) return false;
    codePage_ = codePage;
    return true;
  }
  bool ReadText(std::u16string& text) override {
    text.clear();
    if (!open_ || type_ != kAdTypeText) return false;
    if (object_) {
      Variant result;
      if (object_.Call(L"ReadText", result) && result.value().vt == VT_BSTR) {
        text = result.Text();
        position_ = data_.size();
        return true;
      }
      object_.Reset();
    }
    if (codePage_ == 0) return false;
    const bool atStart = position_ == 0;
    if (!Decode(data_.data() + position_, data_.size() - position_, codePage_, text)) return false;
    position_ = data_.size();
    // A byte-order mark at the start of the stream is not part of its text.
    if (atStart && !text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
    return true;
  }
  bool Close() override {
    if (!open_) return false;
    open_ = false;
    data_.clear();
    position_ = 0;
    Variant none;
    Forward([&] { return object_.Call(L"Close", none); });
    return true;
  }

 private:
  // A call of the object; the first that fails leaves the rest of the stream's life to the
  // decoder of this layer.
  template <class Call>
  void Forward(Call call) {
    if (object_ && !call()) object_.Reset();
  }

  Dispatch object_;
  int type_ = kAdTypeText;
  bool open_ = false;
  ByteArray data_;
  std::size_t position_ = 0;
  unsigned codePage_ = kCpUtf16Le;  // the stream's default charset, "Unicode"
};

class Win32AdoStreamApi final : public AdoStreamApi {
 public:
  std::unique_ptr<AdoStream> CreateStream() override {
    return std::make_unique<Win32AdoStream>(Dispatch::Create(L"Adodb.Stream"));
  }
};

}  // namespace

AdoStreamApi& PlatformAdoStreamApi() {
  static Win32AdoStreamApi api;
  return api;
}

}  // namespace sellmeter
