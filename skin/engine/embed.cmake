# cmake -DINPUT=engine.dll -DOUTPUT=engine_image.cpp [-DSYMBOL=name] -P embed.cmake
# Writes the engine DLL as the constant array behind the Windows layer's StoredEngineImage(),
# or, given SYMBOL, as a plain array `name` (with `nameSize`) for tests.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
if(SYMBOL)
  file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; do not edit.
#include <cstddef>
#include <cstdint>

alignas(16) extern const std::uint8_t ${SYMBOL}[${size}] = {
    ${bytes}
};
extern const std::size_t ${SYMBOL}Size = ${size};
")
else()
file(WRITE ${OUTPUT}.tmp
"// Generated from the engine DLL of this build; do not edit.
#include \"skin/engine_image.h\"

namespace sellmeter {
namespace {

alignas(16) const std::uint8_t kEngineImage[${size}] = {
    ${bytes}
};

class EmbeddedEngineImage final : public EngineImageStore {
 public:
  std::span<const std::uint8_t> Bytes() override { return kEngineImage; }
};

}  // namespace

EngineImageStore& PlatformEngineImageStore() {
  static EmbeddedEngineImage store;
  return store;
}

}  // namespace sellmeter
")
endif()
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
