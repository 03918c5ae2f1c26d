// GIF through giflib, from memory: the first frame, drawn on the logical screen; the area it
// leaves uncovered and its transparent index are transparent. Later frames are not read.
#include <algorithm>
#include <cstring>
#include <memory>

#include <gif_lib.h>

#include "query/picture_decoders.h"

namespace sellmeter::picture_detail {

namespace {

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<Source*>(gif->UserData);
  if (length <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length),
                                              source->size - source->offset);
  std::memcpy(out, source->data + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

}  // namespace

bool DecodeGif(const std::uint8_t* data, std::size_t size, RowSink& sink) {
  Source source{data, size};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, ReadFromMemory, &error));
  if (!gif) return false;

  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return false;
    if (record == TERMINATE_RECORD_TYPE) return false;  // no frame at all
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
        transparent = block[4];
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return false;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) return false;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return false;
    break;
  }

  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || map->ColorCount <= 0) return false;
  if (!SizeAllowed(frame.Width, frame.Height)) return false;
  int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
  if (screenWidth <= 0 || screenHeight <= 0) {
    screenWidth = frame.Left + frame.Width;
    screenHeight = frame.Top + frame.Height;
  }
  if (!SizeAllowed(screenWidth, screenHeight)) return false;

  // Screen rows go to the sink top to bottom; an interlaced frame is kept as its indices (a
  // byte a pixel) until its last pass.
  // Every index a line can hold, as the pixel it draws: the transparent one as nothing,
  // those beyond the colour table as black.
  std::uint32_t colours[256];
  for (int index = 0; index < 256; ++index) {
    if (index == transparent) {
      colours[index] = 0;
    } else if (index >= map->ColorCount) {
      colours[index] = 0xFF000000u;
    } else {
      const GifColorType& c = map->Colors[index];
      colours[index] =
          0xFF000000u | std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
    }
  }
  sink.Begin(screenWidth, screenHeight);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(screenWidth));
  int next = 0;  // the next screen row the sink takes
  auto emptyRowsUpTo = [&](int end) {
    std::fill(out.begin(), out.end(), 0u);
    for (; next < end; ++next) sink.Row(next, out.data());
  };
  auto drawLine = [&](int row, const GifPixelType* line) {
    const int y = frame.Top + row;
    if (y < next || y >= screenHeight) return;
    emptyRowsUpTo(y);
    std::fill(out.begin(), out.end(), 0u);
    const int from = std::max(0, -frame.Left), to = std::min(frame.Width, screenWidth - frame.Left);
    for (int i = from; i < to; ++i) out[frame.Left + i] = colours[line[i]];
    sink.Row(y, out.data());
    next = y + 1;
  };
  if (frame.Interlace) {
    std::vector<GifPixelType> indices(static_cast<std::size_t>(frame.Width) * frame.Height);
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int row = kStart[pass]; row < frame.Height; row += kStep[pass])
        if (DGifGetLine(gif.get(), indices.data() + static_cast<std::size_t>(row) * frame.Width,
                        frame.Width) == GIF_ERROR)
          return false;
    for (int row = 0; row < frame.Height; ++row)
      drawLine(row, indices.data() + static_cast<std::size_t>(row) * frame.Width);
  } else {
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    for (int row = 0; row < frame.Height; ++row) {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return false;
      drawLine(row, line.data());
    }
  }
  emptyRowsUpTo(screenHeight);
  return true;
}

}  // namespace sellmeter::picture_detail
