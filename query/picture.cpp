/*
 * Decodes JPEG, PNG, GIF and BMP bytes, chosen by their leading signature, either into a full-size
 * bitmap or straight into a picture fitted and centred in a fixed-size cell. Decoders other than
 * JPEG push rows through a sink: BitmapSink stores each row as it comes, while CellSink
 * box-filters rows into the fitted area, keeping alpha-weighted 64-bit sums per destination
 * sample. A CellSink needs Begin, then every row from 0 upwards exactly once, then Finish; any gap
 * or repeat makes Finish fail. FitIntoCell runs an existing bitmap through the same sink. Cell
 * pixels outside the fitted area stay zero, fully transparent.
 */
#include "query/picture.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "query/picture_decoders.h"

// The decoders write pixels as B, G, R, A bytes and read them back as 0xAARRGGBB words.
static_assert(std::endian::native == std::endian::little);

namespace sellmeter {

namespace picture_detail {

// Both sides must be positive and within kMaxPictureSide before the product is reached, so the
// 64-bit product of two in-range sides is checked against kMaxPicturePixels without wrapping.
bool SizeAllowed(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

}  // namespace picture_detail

std::string_view PictureFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg: return "jpeg";
    case PictureFormat::Png: return "png";
    case PictureFormat::Gif: return "gif";
    case PictureFormat::Bmp: return "bmp";
  }
  return "";
}

// Compares the leading bytes against each format's signature in turn, and the first match wins;
// input shorter than a signature never matches it, so empty input gives no format. GIF accepts
// both the 87a and 89a tags.
std::optional<PictureFormat> SniffPictureFormat(const ByteArray& bytes) {
  auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return PictureFormat::Jpeg;
  if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return PictureFormat::Png;
  if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'}))
    return PictureFormat::Gif;
  if (starts({'B', 'M'})) return PictureFormat::Bmp;
  return std::nullopt;
}

std::optional<DecodedPicture> DecodePicture(const ByteArray& bytes, int cellWidth,
                                            int cellHeight) {
  const auto format = SniffPictureFormat(bytes);
  if (!format) return std::nullopt;
  std::optional<DecodedPicture> picture;
  picture_detail::BitmapSink sink;
  // Moves the sink's bitmap into the result only when the decoder reports success; on failure
  // picture stays empty and nullopt is returned.
  auto whole = [&](bool ok) {
    if (!ok) return;
    picture.emplace();
    picture->width = sink.bitmap.width;
    picture->height = sink.bitmap.height;
    picture->bitmap = std::move(sink.bitmap);
  };
  switch (*format) {
    case PictureFormat::Jpeg:
      // The JPEG decoder takes the cell size and returns a whole DecodedPicture itself instead of
      // writing rows through the sink.
      picture = picture_detail::DecodeJpeg(bytes.data(), bytes.size(), cellWidth, cellHeight);
      break;
    case PictureFormat::Png:
      whole(picture_detail::DecodePng(bytes.data(), bytes.size(), sink));
      break;
    case PictureFormat::Gif:
      whole(picture_detail::DecodeGif(bytes.data(), bytes.size(), sink));
      break;
    case PictureFormat::Bmp:
      whole(picture_detail::DecodeBmp(bytes.data(), bytes.size(), sink));
      break;
  }
  // The format is set only on a decoded result.
  if (picture) picture->format = *format;
  return picture;
}

// Scales width by height to meet the cell on one side while keeping the aspect ratio, rounding the
// other side down but never below 1; comparing cross products avoids division. Example: 400x200
// into 100x100 gives 400*100 >= 200*100, so 100 wide and 200*100/400 = 50 high. Non-positive sides
// count as 1.
void FittedSize(int width, int height, int cellWidth, int cellHeight, int* fittedWidth,
                int* fittedHeight) {
  const std::int64_t w = std::max(width, 1), h = std::max(height, 1);
  std::int64_t fw, fh;
  if (w * cellHeight >= h * cellWidth) {  // as wide as the cell, or wider
    fw = cellWidth;
    fh = h * cellWidth / w;
  } else {
    fh = cellHeight;
    fw = w * cellHeight / h;
  }
  *fittedWidth = static_cast<int>(std::max<std::int64_t>(fw, 1));
  *fittedHeight = static_cast<int>(std::max<std::int64_t>(fh, 1));
}

// Every pixel whose RGB equals the top-left pixel's keeps that RGB with alpha 0. Nothing changes
// when the bitmap is empty or its corner is already fully transparent.
void ApplyCornerMask(Bitmap& bitmap) {
  if (bitmap.pixels.empty()) return;
  const std::uint32_t corner = bitmap.pixels[0];
  if ((corner >> 24) == 0) return;
  const std::uint32_t key = corner & 0x00FFFFFFu;
  for (auto& pixel : bitmap.pixels)
    if ((pixel & 0x00FFFFFFu) == key) pixel = key;  // alpha 0
}

namespace picture_detail {

void BitmapSink::Begin(int width, int height) {
  bitmap.width = width;
  bitmap.height = height;
  // Zero-filled, so rows a decoder never delivers stay transparent black.
  bitmap.pixels.assign(static_cast<std::size_t>(width) * height, 0);
}

// Copies exactly width words, which pixels must hold; rows outside 0..height-1 are dropped.
void BitmapSink::Row(int y, const std::uint32_t* pixels) {
  if (y < 0 || y >= bitmap.height) return;
  std::memcpy(bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width, pixels,
              static_cast<std::size_t>(bitmap.width) * sizeof(std::uint32_t));
}

// A box filter in integer units: each source sample spans dst units and destination i covers
// [i*src, (i+1)*src). first and last are the source samples at its ends, weighted by their
// overlap; samples strictly between weigh dst, and a single covering sample weighs src. Example
// src 3, dst 2: destination 0 takes sample 0 at 2 and sample 1 at 1, destination 1 takes sample 1
// at 1 and sample 2 at 2; the weights always sum to src.
CellSink::Taps CellSink::MakeTaps(int src, int dst) {
  Taps taps;
  taps.first.resize(dst);
  taps.last.resize(dst);
  taps.firstWeight.resize(dst);
  taps.lastWeight.resize(dst);
  const std::int64_t s = src, d = dst;
  for (int i = 0; i < dst; ++i) {
    const std::int64_t lo = i * s, hi = (i + 1) * s;
    const std::int64_t k0 = lo / d, k1 = (hi - 1) / d;
    taps.first[i] = static_cast<int>(k0);
    taps.last[i] = static_cast<int>(k1);
    taps.firstWeight[i] = static_cast<std::uint32_t>(std::min(hi, (k0 + 1) * d) - lo);
    taps.lastWeight[i] = static_cast<std::uint32_t>(hi - std::max(lo, k1 * d));
  }
  return taps;
}

// mask makes Row key out the colour of the first pixel of row 0.
CellSink::CellSink(int cellWidth, int cellHeight, bool mask)
    : cellWidth_(cellWidth), cellHeight_(cellHeight), mask_(mask) {}

// Resets every per-picture field, so a sink can be reused. Non-positive sizes stop here and Finish
// later refuses them.
void CellSink::Begin(int width, int height) {
  width_ = width;
  height_ = height;
  rows_ = 0;
  keyed_ = false;
  cell_.width = cellWidth_;
  cell_.height = cellHeight_;
  cell_.pixels.assign(static_cast<std::size_t>(cellWidth_) * cellHeight_, 0);
  copy_ = width == cellWidth_ && height == cellHeight_;
  if (copy_ || width <= 0 || height <= 0) return;
  FittedSize(width, height, cellWidth_, cellHeight_, &fittedWidth_, &fittedHeight_);
  // Centres the fitted area in the cell; the margins keep the zero pixels assigned above.
  x0_ = (cellWidth_ - fittedWidth_) / 2;
  y0_ = (cellHeight_ - fittedHeight_) / 2;
  across_ = MakeTaps(width, fittedWidth_);

  // The vertical taps turned around, so that each source row is added to its destination
  // rows as it arrives.
  const Taps down = MakeTaps(height, fittedHeight_);
  auto weight = [&](int i, int y) {
    return y == down.first[i] ? down.firstWeight[i]
           : y == down.last[i] ? down.lastWeight[i]
                               : static_cast<std::uint32_t>(fittedHeight_);
  };
  // For each source row: the first destination row it feeds, how many it feeds, and where its
  // weights start in rowWeight_. The taps advance monotonically, so the rows fed by one source row
  // are consecutive and first plus count describe them.
  rowFirst_.assign(height, -1);
  rowCount_.assign(height, 0);
  rowOffset_.assign(height, 0);
  for (int i = 0; i < fittedHeight_; ++i)
    for (int y = down.first[i]; y <= down.last[i]; ++y) {
      if (rowFirst_[y] < 0) rowFirst_[y] = i;
      ++rowCount_[y];
    }
  // Prefix sums of the counts give each source row's slice of rowWeight_.
  int total = 0;
  for (int y = 0; y < height; ++y) {
    rowOffset_[y] = total;
    total += rowCount_[y];
  }
  rowWeight_.assign(total, 0);
  for (int i = 0; i < fittedHeight_; ++i)
    for (int y = down.first[i]; y <= down.last[i]; ++y)
      rowWeight_[rowOffset_[y] + (i - rowFirst_[y])] = weight(i, y);
  // line_ holds alpha, red, green and blue sums per fitted column for the current source row;
  // sums_ holds the same four per fitted sample over all rows.
  line_.assign(static_cast<std::size_t>(fittedWidth_) * 4, 0);
  sums_.assign(static_cast<std::size_t>(fittedWidth_) * fittedHeight_ * 4, 0);
}

void CellSink::Row(int y, const std::uint32_t* pixels) {
  if (y != rows_ || y >= height_) return;  // out of order: Finish refuses the picture
  ++rows_;
  // The key is taken only when masking is on and that pixel is not fully transparent; from then on
  // alphaOf reads every pixel of that RGB as alpha 0.
  if (y == 0 && mask_ && width_ > 0 && (pixels[0] >> 24) != 0) {
    keyed_ = true;
    key_ = pixels[0] & 0x00FFFFFFu;
  }
  auto alphaOf = [this](std::uint32_t v) {
    return keyed_ && (v & 0x00FFFFFFu) == key_ ? 0u : v >> 24;
  };
  // Exact size: keyed pixels keep their RGB with alpha cleared, the rest are copied unchanged.
  if (copy_) {
    std::uint32_t* out = cell_.pixels.data() + static_cast<std::size_t>(y) * cellWidth_;
    for (int x = 0; x < width_; ++x) {
      const std::uint32_t v = pixels[x];
      out[x] = alphaOf(v) == 0 && keyed_ ? (v & 0x00FFFFFFu) : v;
    }
    return;
  }
  if (rowCount_[y] == 0) return;

  std::uint64_t* line = line_.data();
  const std::uint64_t whole = static_cast<std::uint64_t>(fittedWidth_);
  // Colours are summed premultiplied: each sample adds weight*alpha to a and weight*alpha*channel
  // to r, g and b, so transparent samples add no colour.
  for (int x = 0; x < fittedWidth_; ++x) {
    std::uint64_t a = 0, r = 0, g = 0, b = 0;
    auto add = [&](std::uint32_t v, std::uint64_t w) {
      const std::uint64_t wa = w * alphaOf(v);
      a += wa;
      r += wa * ((v >> 16) & 0xFF);
      g += wa * ((v >> 8) & 0xFF);
      b += wa * (v & 0xFF);
    };
    const int k0 = across_.first[x], k1 = across_.last[x];
    if (k0 == k1) {
      add(pixels[k0], across_.firstWeight[x]);
    } else {
      add(pixels[k0], across_.firstWeight[x]);
      // The samples between the ends weigh the same: sum them plainly, opaque ones apart, and
      // weigh the sums once. Each sum stays below 2^32 (at most 16384 samples of 255*255).
      std::uint32_t oa = 0, orr = 0, og = 0, ob = 0, ta = 0, tr = 0, tg = 0, tb = 0;
      for (int k = k0 + 1; k < k1; ++k) {
        const std::uint32_t v = pixels[k];
        const std::uint32_t alpha = alphaOf(v);
        if (alpha == 0) continue;
        const std::uint32_t cr = (v >> 16) & 0xFF, cg = (v >> 8) & 0xFF, cb = v & 0xFF;
        if (alpha == 255) {
          ++oa, orr += cr, og += cg, ob += cb;
        } else {
          ta += alpha, tr += alpha * cr, tg += alpha * cg, tb += alpha * cb;
        }
      }
      // whole is fittedWidth_, the dst of the horizontal taps and thus the weight of every middle
      // sample; opaque counts are scaled by 255 to match per-sample alpha.
      a += whole * (255 * std::uint64_t{oa} + ta);
      r += whole * (255 * std::uint64_t{orr} + tr);
      g += whole * (255 * std::uint64_t{og} + tg);
      b += whole * (255 * std::uint64_t{ob} + tb);
      add(pixels[k1], across_.lastWeight[x]);
    }
    line[x * 4 + 0] = a;
    line[x * 4 + 1] = r;
    line[x * 4 + 2] = g;
    line[x * 4 + 3] = b;
  }
  const std::size_t span = static_cast<std::size_t>(fittedWidth_) * 4;
  // Adds this row's horizontal sums, times its vertical weight, into each destination row it
  // feeds.
  for (int j = 0; j < rowCount_[y]; ++j) {
    const std::uint64_t w = rowWeight_[rowOffset_[y] + j];
    std::uint64_t* sum = sums_.data() + static_cast<std::size_t>(rowFirst_[y] + j) * span;
    for (std::size_t n = 0; n < span; ++n) sum[n] += w * line[n];
  }
}

std::optional<Bitmap> CellSink::Finish() {
  // Fails on non-positive sizes or when not every row arrived in order.
  if (width_ <= 0 || height_ <= 0 || rows_ != height_) return std::nullopt;
  if (copy_) return std::move(cell_);
  // Every destination sample's weights sum to width_ * height_; a sample under half a unit of
  // alpha is left transparent. Each value rounds half up.
  const std::uint64_t area = static_cast<std::uint64_t>(width_) * height_;
  for (int y = 0; y < fittedHeight_; ++y) {
    std::uint32_t* out =
        cell_.pixels.data() + static_cast<std::size_t>(y + y0_) * cellWidth_ + x0_;
    const std::uint64_t* sum = sums_.data() + static_cast<std::size_t>(y) * fittedWidth_ * 4;
    for (int x = 0; x < fittedWidth_; ++x) {
      const std::uint64_t a = sum[x * 4];
      if (2 * a < area) {
        out[x] = 0;
        continue;
      }
      // Dividing a premultiplied sum by a recovers the average colour: with a = 768 and a red sum
      // of 768*200, (307200+768)/1536 gives 200.
      auto channel = [a](std::uint64_t c) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>((2 * c + a) / (2 * a), 255));
      };
      // Example: area 6 and a = 6*128 = 768 passes the half-unit test and gives alpha (1536+6)/12
      // = 128.
      const auto alpha =
          static_cast<std::uint32_t>(std::min<std::uint64_t>((2 * a + area) / (2 * area), 255));
      out[x] = alpha << 24 | channel(sum[x * 4 + 1]) << 16 | channel(sum[x * 4 + 2]) << 8 |
               channel(sum[x * 4 + 3]);
    }
  }
  return std::move(cell_);
}

}  // namespace picture_detail

// A bitmap with a non-positive side or a pixel count other than width*height yields a fully
// transparent cell of the requested size; otherwise rows go through the sink in order, without
// colour keying.
Bitmap FitIntoCell(const Bitmap& bitmap, int cellWidth, int cellHeight) {
  if (bitmap.width <= 0 || bitmap.height <= 0 ||
      bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height) {
    Bitmap cell;
    cell.width = cellWidth;
    cell.height = cellHeight;
    cell.pixels.assign(static_cast<std::size_t>(cellWidth) * cellHeight, 0);
    return cell;
  }
  picture_detail::CellSink sink(cellWidth, cellHeight, false);
  sink.Begin(bitmap.width, bitmap.height);
  for (int y = 0; y < bitmap.height; ++y)
    sink.Row(y, bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width);
  return *sink.Finish();
}

// PNG, GIF and BMP rows go straight into the cell, so a picture never exists at its full size;
// a JPEG comes already reduced by its DCT scaling and is fitted from that.
std::optional<CellPicture> DecodeCellPicture(const ByteArray& bytes, int cellWidth,
                                             int cellHeight) {
  // Non-positive cell sides are refused before any decoding.
  if (cellWidth <= 0 || cellHeight <= 0) return std::nullopt;
  const auto format = SniffPictureFormat(bytes);
  if (!format) return std::nullopt;
  // Unlike FitIntoCell, the corner colour of row 0 is keyed out.
  picture_detail::CellSink sink(cellWidth, cellHeight, true);
  CellPicture picture;
  picture.format = *format;
  bool ok = false;
  switch (*format) {
    case PictureFormat::Jpeg:
      if (auto decoded = picture_detail::DecodeJpeg(bytes.data(), bytes.size(), cellWidth,
                                                    cellHeight)) {
        const Bitmap& bitmap = decoded->bitmap;
        sink.Begin(bitmap.width, bitmap.height);
        for (int y = 0; y < bitmap.height; ++y)
          sink.Row(y, bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width);
        // Records the decoder's own width and height fields, not the size of the bitmap fed to the
        // sink.
        picture.width = decoded->width;
        picture.height = decoded->height;
        ok = true;
      }
      break;
    case PictureFormat::Png:
      ok = picture_detail::DecodePng(bytes.data(), bytes.size(), sink);
      break;
    case PictureFormat::Gif:
      ok = picture_detail::DecodeGif(bytes.data(), bytes.size(), sink);
      break;
    case PictureFormat::Bmp:
      ok = picture_detail::DecodeBmp(bytes.data(), bytes.size(), sink);
      break;
  }
  if (!ok) return std::nullopt;
  // For the other formats the recorded size is what the decoder passed to Begin.
  if (*format != PictureFormat::Jpeg) {
    picture.width = sink.width();
    picture.height = sink.height();
  }
  // Finish can still fail when a decoder reported success but delivered rows out of order or too
  // few.
  auto cell = sink.Finish();
  if (!cell) return std::nullopt;
  picture.cellWidth = cellWidth;
  picture.cellHeight = cellHeight;
  picture.pixels = std::move(cell->pixels);
  return picture;
}

}  // namespace sellmeter
