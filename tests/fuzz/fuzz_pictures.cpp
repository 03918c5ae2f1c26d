// libFuzzer target: arbitrary bytes through picture decoding (JPEG, PNG, GIF, BMP as the magic
// number picks), masking and fitting, into the list's cell and into a cell the first byte
// sizes, and at full size.
#include <cstddef>
#include <cstdint>

#include "query/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sellmeter;
  const ByteArray bytes(data, data + size);
  if (auto cell = DecodeCellPicture(bytes)) {
    if (cell->pixels.size() != 60u * 60u) __builtin_trap();
  }
  const int side = size > 0 ? 1 + data[size - 1] % 97 : 1;
  if (auto picture = DecodePicture(bytes, side, side)) {
    const Bitmap& bitmap = picture->bitmap;
    if (bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height)
      __builtin_trap();
    const Bitmap fitted = FitIntoCell(bitmap, side, side);
    if (fitted.pixels.size() != static_cast<std::size_t>(side) * side) __builtin_trap();
  }
  return 0;
}
