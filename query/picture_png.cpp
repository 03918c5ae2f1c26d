// PNG through libpng, from memory, every colour type expanded to 8-bit B, G, R, A.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "query/picture_decoders.h"

namespace sellmeter::picture_detail {

namespace {

// No ancillary chunk of a product picture needs more; the limit also bounds zTXt/iCCP bombs.
constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;

// The ancillary chunks libpng reads into memory of their declared length (or decompresses up
// to the limit); the others it skips as they stream past.
constexpr const char* kBufferedChunks[] = {"bKGD", "cHRM", "eXIf", "gAMA", "hIST", "iCCP",
                                           "iTXt", "oFFs", "pCAL", "pHYs", "sBIT", "sCAL",
                                           "sPLT", "sRGB", "tEXt", "tIME", "tRNS", "zTXt"};

std::uint32_t ReadBigEndian(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Walks the chunks as they are laid out, up to IEND. libpng allocates and zeroes a chunk's
// declared length before it finds that the bytes are not there, and takes an ancillary chunk
// beyond its limit as a mere warning; so a chunk that runs past the end of the file, or a
// buffered ancillary chunk beyond kMaxChunkBytes, refuses the picture before libpng sees it.
bool ChunksFit(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 8;  // after the signature
  for (;;) {
    if (size - at < 12) return false;  // no room for length, type and CRC
    const std::uint32_t length = ReadBigEndian(data + at);
    const std::uint8_t* type = data + at + 4;
    if (length > size - at - 12) return false;
    if (length > kMaxChunkBytes)
      for (const char* buffered : kBufferedChunks)
        if (std::memcmp(type, buffered, 4) == 0) return false;
    at += 12 + static_cast<std::size_t>(length);
    if (std::memcmp(type, "IEND", 4) == 0) return true;
  }
}

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (length > source->size - source->offset) png_error(png, "truncated");
  std::memcpy(out, source->data + source->offset, length);
  source->offset += length;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

struct State {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint32_t> pixels;  // one row, or the whole of an interlaced picture
  std::vector<png_bytep> rows;
};

bool Run(State& s, Source& source, RowSink& sink) {
  png_set_read_fn(s.png, &source, ReadFromMemory);
  // libpng refuses larger IHDR sizes itself, before any row is allocated.
  png_set_user_limits(s.png, kMaxPictureSide, kMaxPictureSide);
  png_set_chunk_malloc_max(s.png, kMaxChunkBytes);
  png_read_info(s.png, s.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (!SizeAllowed(width, height)) return false;

  png_set_expand(s.png);  // palette, low-depth grey and tRNS
  png_set_strip_16(s.png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(s.png);
  png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(s.png);
  const int passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  if (png_get_rowbytes(s.png, s.info) != static_cast<png_size_t>(width) * 4) return false;

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  sink.Begin(w, h);
  if (passes == 1) {
    s.pixels.assign(width, 0);
    for (int y = 0; y < h; ++y) {
      png_read_row(s.png, reinterpret_cast<png_bytep>(s.pixels.data()), nullptr);
      sink.Row(y, s.pixels.data());
    }
  } else {
    // Later passes fill in between earlier rows, so an interlaced picture is whole only at
    // the end.
    s.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    s.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
      s.rows[y] = reinterpret_cast<png_bytep>(s.pixels.data() + static_cast<std::size_t>(y) * width);
    png_read_image(s.png, s.rows.data());
    for (int y = 0; y < h; ++y) sink.Row(y, s.pixels.data() + static_cast<std::size_t>(y) * w);
  }
  png_read_end(s.png, nullptr);
  return true;
}

}  // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, RowSink& sink) {
  if (size < 8 || !ChunksFit(data, size)) return false;
  State s;
  Source source{data, size};
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!s.png) return false;
  s.info = png_create_info_struct(s.png);
  volatile bool ok = false;
  if (s.info && setjmp(png_jmpbuf(s.png)) == 0) ok = Run(s, source, sink);
  png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
  return ok;
}

}  // namespace sellmeter::picture_detail
