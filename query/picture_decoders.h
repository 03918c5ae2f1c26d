#pragma once
// The per-format decoders behind DecodePicture and DecodeCellPicture. Each fails for bytes it
// cannot decode completely, and refuses a declared size beyond kMaxPictureSide /
// kMaxPicturePixels before it allocates pixels.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "query/picture.h"

namespace sellmeter::picture_detail {

// True when a width x height picture is within the decoders' limits.
bool SizeAllowed(std::int64_t width, std::int64_t height);

// Takes a picture's rows as a decoder produces them: Begin once with the picture's size, then
// every row exactly once, top to bottom, width pixels of 0xAARRGGBB each.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Begin(int width, int height) = 0;
  virtual void Row(int y, const std::uint32_t* pixels) = 0;
};

// Keeps every row: the picture at its full size.
class BitmapSink final : public RowSink {
 public:
  void Begin(int width, int height) override;
  void Row(int y, const std::uint32_t* pixels) override;
  Bitmap bitmap;
};

// Masks (optionally) and fits the rows into a cell as they arrive, keeping only the cell's
// accumulators: the same result as ApplyCornerMask and FitIntoCell on the whole bitmap.
// Sums are exact integers, so the order rows arrive in changes nothing.
class CellSink final : public RowSink {
 public:
  CellSink(int cellWidth, int cellHeight, bool mask);
  void Begin(int width, int height) override;
  void Row(int y, const std::uint32_t* pixels) override;
  // The cell, once every row has come; nothing before.
  std::optional<Bitmap> Finish();
  int width() const { return width_; }  // the picture's own size, from Begin
  int height() const { return height_; }

 private:
  // Along one axis, destination sample i spans [i*src, (i+1)*src) and source sample k spans
  // [k*dst, (k+1)*dst): destination i takes source samples first[i]..last[i], the end ones
  // by their overlap, those between wholly (weight dst); every destination's weights sum to
  // src.
  struct Taps {
    std::vector<int> first, last;
    std::vector<std::uint32_t> firstWeight, lastWeight;
  };
  static Taps MakeTaps(int src, int dst);

  int cellWidth_, cellHeight_;
  bool mask_;
  bool keyed_ = false;
  std::uint32_t key_ = 0;
  int width_ = 0, height_ = 0, rows_ = 0;
  int fittedWidth_ = 0, fittedHeight_ = 0, x0_ = 0, y0_ = 0;
  bool copy_ = false;
  Taps across_;
  // For each source row, the destination rows it feeds: from rowFirst_[y], rowCount_[y] of
  // them, with their weights at rowWeight_[rowOffset_[y]..].
  std::vector<int> rowFirst_, rowCount_, rowOffset_;
  std::vector<std::uint32_t> rowWeight_;
  // Exact integer sums of weight*a, weight*a*r, weight*a*g, weight*a*b: one source row reduced
  // across, and every destination row so far.
  std::vector<std::uint64_t> line_, sums_;
  Bitmap cell_;
};

std::optional<DecodedPicture> DecodeJpeg(const std::uint8_t* data, std::size_t size,
                                         int cellWidth, int cellHeight);
// These give the picture's rows to the sink and return false for bytes that do not decode.
bool DecodePng(const std::uint8_t* data, std::size_t size, RowSink& sink);
bool DecodeGif(const std::uint8_t* data, std::size_t size, RowSink& sink);
bool DecodeBmp(const std::uint8_t* data, std::size_t size, RowSink& sink);

}  // namespace sellmeter::picture_detail
