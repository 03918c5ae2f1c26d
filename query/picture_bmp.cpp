// Windows bitmaps: BITMAPCOREHEADER and BITMAPINFOHEADER up to V5; 1, 4 and 8 bits with a
// palette, 16 and 32 bits with BI_RGB or bit-field masks, 24 bits. Run-length compressed
// files are refused.
#include <bit>

#include "query/picture_decoders.h"

namespace sellmeter::picture_detail {

namespace {

// Compression values from the info header; any other value is refused.
constexpr std::uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  // Checks that length bytes fit from offset on without computing offset + length, so it cannot
  // wrap. U16 and U32 read little-endian and check nothing, so each read needs a Has covering it.
  bool Has(std::size_t offset, std::size_t length) const {
    return offset <= size && length <= size - offset;
  }
  std::uint32_t U16(std::size_t at) const { return data[at] | data[at + 1] << 8; }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 |
           static_cast<std::uint32_t>(data[at + 3]) << 24;
  }
};

// Extracts one channel through its mask and scales it to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  // shift is the mask's lowest set bit and max the mask moved down to bit 0.
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  std::uint32_t Get(std::uint32_t value) const {
    if (!mask) return 0;
    const std::uint32_t v = (value & mask) >> shift;
    // Scales to 0..255 rounding to nearest: mask 0x7C00 has shift 10 and max 31, so raw 16 gives
    // (4080+15)/31 = 132 and raw 31 gives 255. A zero mask reads 0.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) * 255 + max / 2) / max);
  }
};

}  // namespace

bool DecodeBmp(const std::uint8_t* data, std::size_t size, RowSink& sink) {
  const Reader in{data, size};
  // Eighteen bytes cover the 14-byte file header plus the header size field.
  if (!in.Has(0, 18) || data[0] != 'B' || data[1] != 'M') return false;
  const std::uint32_t pixelOffset = in.U32(10);
  const std::uint32_t headerSize = in.U32(14);
  if (headerSize < 12 || !in.Has(14, headerSize)) return false;

  std::int64_t width, height;
  std::uint32_t bits, compression = kBiRgb, colours = 0;
  std::size_t paletteEntry = 4;
  // The core header has an unsigned 16-bit width, a signed 16-bit height and the bit count after
  // the planes field; its palette entries are 3 bytes.
  if (headerSize == 12) {  // BITMAPCOREHEADER
    width = in.U16(18);
    height = static_cast<std::int16_t>(in.U16(20));
    bits = in.U16(24);
    paletteEntry = 3;
  } else {
    // The info header has signed 32-bit sides, the bit count, the compression and the colours-used
    // count.
    if (headerSize < 40) return false;
    width = static_cast<std::int32_t>(in.U32(18));
    height = static_cast<std::int32_t>(in.U32(22));
    bits = in.U16(28);
    compression = in.U32(30);
    colours = in.U32(46);
  }
  // A negative height marks rows stored top-down; a negative width fails SizeAllowed.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (!SizeAllowed(width, height)) return false;

  // Masks sit inside a V2+ header, or right after a plain 40-byte one.
  std::uint32_t red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF, alpha = 0;
  // Without bit fields, 32 bits read as 8-8-8 with no alpha mask and 16 bits as 5-5-5.
  if (bits == 16) red = 0x7C00, green = 0x03E0, blue = 0x001F;
  std::size_t afterHeader = 14 + static_cast<std::size_t>(headerSize);
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    if (bits != 16 && bits != 32) return false;
    std::size_t at = 14 + 40;
    const std::size_t count = compression == kBiAlphaBitfields ? 4 : 3;
    // With a bare 40-byte header the masks follow it, so the palette position moves past them.
    if (headerSize == 40) afterHeader += count * 4;
    if (!in.Has(at, count * 4)) return false;
    red = in.U32(at), green = in.U32(at + 4), blue = in.U32(at + 8);
    // The alpha mask is read when four masks are declared or the header is long enough to contain
    // it.
    if (count == 4 || headerSize >= 56) alpha = in.Has(at + 12, 4) ? in.U32(at + 12) : 0;
  } else if (compression != kBiRgb) {
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return false;

  std::vector<std::uint32_t> palette;
  if (bits <= 8) {
    // Entries are stored blue, green, red and made opaque; the count is colours-used, or 2^bits
    // when that is zero or larger.
    const std::uint32_t most = 1u << bits;
    const std::uint32_t count = colours == 0 || colours > most ? most : colours;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = afterHeader + i * paletteEntry;
      if (!in.Has(at, 3) || at + 3 > pixelOffset) break;  // a short palette ends early
      palette.push_back(0xFF000000u | std::uint32_t{data[at + 2]} << 16 |
                        std::uint32_t{data[at + 1]} << 8 | data[at]);
    }
    // A paletted file with no readable entry is refused.
    if (palette.empty()) return false;
  }

  // Rows are padded to a multiple of 4 bytes: width 3 at 24 bits gives (72+31)/32*4 = 12 bytes.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  // The pixel data must start inside the file and hold height full rows; dividing avoids
  // overflowing stride*height.
  if (!in.Has(pixelOffset, 0) || (size - pixelOffset) / stride < static_cast<std::uint64_t>(height))
    return false;

  const Channel r(red), g(green), b(blue), a(alpha);
  // Many writers leave the alpha bits zero; such a picture is opaque. Looked at first, so that
  // rows can go out as they are read.
  bool anyAlpha = false;
  // Only masked 16- and 32-bit files are scanned, stopping at the first pixel with non-zero alpha.
  if (alpha && bits > 8)
    for (std::int64_t row = 0; row < height && !anyAlpha; ++row)
      for (std::int64_t x = 0; x < width; ++x) {
        const std::size_t at = pixelOffset + row * stride + x * (bits / 8);
        if (a.Get(bits == 16 ? in.U16(at) : in.U32(at)) != 0) {
          anyAlpha = true;
          break;
        }
      }
  // When no pixel has alpha, OR-ing this value forces alpha 255 on every pixel.
  const std::uint32_t opaque = anyAlpha ? 0 : 0xFF000000u;

  sink.Begin(static_cast<int>(width), static_cast<int>(height));
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width));
  for (std::int64_t y = 0; y < height; ++y) {
    // Files store rows bottom-up unless topDown; the sink always gets the top row as y 0.
    const std::int64_t row = topDown ? y : height - 1 - y;
    const std::uint8_t* src = data + pixelOffset + row * stride;
    if (bits == 24) {  // the usual kind, without the per-pixel choice below
      for (std::int64_t x = 0; x < width; ++x) {
        const std::uint8_t* p = src + x * 3;
        out[x] = 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      }
      sink.Row(static_cast<int>(y), out.data());
      continue;
    }
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint32_t pixel;
      if (bits <= 8) {
        // Pixels under 8 bits are packed from the high bits: at 4 bits, x 0 shifts by 4 and x 1 by
        // 0. An index past the palette gives opaque black.
        const std::int64_t bit = x * bits;
        const unsigned index =
            (src[bit / 8] >> (8 - bits - static_cast<unsigned>(bit % 8))) & ((1u << bits) - 1);
        pixel = index < palette.size() ? palette[index] : 0xFF000000u;
      } else if (bits == 24) {
        const std::uint8_t* p = src + x * 3;
        pixel = 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      } else {
        const std::uint32_t v = bits == 16 ? in.U16(pixelOffset + row * stride + x * 2)
                                           : in.U32(pixelOffset + row * stride + x * 4);
        // Without an alpha mask every pixel gets alpha 255.
        const std::uint32_t av = alpha ? a.Get(v) : 0xFF;
        pixel = (av << 24 | opaque) | r.Get(v) << 16 | g.Get(v) << 8 | b.Get(v);
      }
      out[x] = pixel;
    }
    sink.Row(static_cast<int>(y), out.data());
  }
  return true;
}

}  // namespace sellmeter::picture_detail
