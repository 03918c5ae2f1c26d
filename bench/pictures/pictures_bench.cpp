// Decoding and fitting product pictures into 60 x 60 cells: 800 x 800 JPEGs against the
// library's own decode of the same files at scale 1/8 and at full size; 400 x 400 PNG, GIF and
// BMP against their libraries' own plain decode and against decoding whole, then fitting.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "query/picture.h"
#include "service/picture_maker.h"

namespace {

using sellmeter::ByteArray;

// Sixteen 800 x 800 JPEGs at quality 85, one per seed from 1 to 16. They are encoded once, on
// first use, by the lambda that initialises the static.
const std::vector<ByteArray>& Pictures() {
  static const std::vector<ByteArray> pictures = [] {
    std::vector<ByteArray> out;
    for (std::uint32_t seed = 1; seed <= 16; ++seed)
      out.push_back(sellmeter::service::EncodeJpeg(sellmeter::service::MakeProductBitmap(seed, 800, 800), 85));
    return out;
  }();
  return pictures;
}

// The plain library decode: RGB out, default settings, the given scale.
std::size_t LibraryDecode(const ByteArray& bytes, unsigned scaleNum, std::vector<JSAMPLE>& buffer) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // The scale is scaleNum / 8. For 800 x 800, a scaleNum of 1 gives a 100 x 100 output and 8 gives
  // the full size.
  cinfo.scale_num = scaleNum;
  cinfo.scale_denom = 8;
  jpeg_start_decompress(&cinfo);
  // The stride comes from the output size after jpeg_start_decompress, so it already reflects the
  // scale. The buffer belongs to the caller and is reused across calls, so its allocation is paid
  // mostly once.
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
  buffer.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = buffer.data() + stride * cinfo.output_scanline;
    // One scanline per call, each written at its own row offset in the buffer.
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return buffer.size();
}

void Label(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const auto& p : Pictures()) bytes += p.size();
  state.SetItemsProcessed(state.iterations());
  // The label gives the average compressed size of the sixteen files, in whole KB.
  state.SetLabel("800x800, " + std::to_string(bytes / Pictures().size() / 1024) + " KB average");
}

void BM_DecodeCellPicture(benchmark::State& state) {
  const auto& pictures = Pictures();
  std::size_t i = 0;
  for (auto _ : state) {
    // The index cycles through the sixteen pictures, so consecutive iterations decode different
    // files.
    auto cell = sellmeter::DecodeCellPicture(pictures[i++ % pictures.size()]);
    if (!cell) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(cell);
  }
  Label(state);
}

void BM_LibraryDecodeScale1of8(benchmark::State& state) {
  const auto& pictures = Pictures();
  std::vector<JSAMPLE> buffer;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(LibraryDecode(pictures[i++ % pictures.size()], 1, buffer));
  Label(state);
}

void BM_LibraryDecodeFullSize(benchmark::State& state) {
  const auto& pictures = Pictures();
  std::vector<JSAMPLE> buffer;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(LibraryDecode(pictures[i++ % pictures.size()], 8, buffer));
  Label(state);
}

// 400 x 400 pictures of the other formats, made from the same product pictures.
const std::vector<ByteArray>& Others(sellmeter::PictureFormat format) {
  // Four lists indexed by the format's enum value. Each list is filled on its first request. Png
  // and Gif have their own encoders; every other format is encoded as BMP.
  static std::vector<ByteArray> made[4];
  auto& out = made[static_cast<int>(format)];
  if (out.empty())
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
      const auto bitmap = sellmeter::service::MakeProductBitmap(seed, 400, 400);
      switch (format) {
        case sellmeter::PictureFormat::Png: out.push_back(sellmeter::service::EncodePng(bitmap)); break;
        case sellmeter::PictureFormat::Gif: out.push_back(sellmeter::service::EncodeGif(bitmap)); break;
        default: out.push_back(sellmeter::service::EncodeBmp(bitmap)); break;
      }
    }
  return out;
}

// libpng's simplified reader, straight to RGBA.
std::size_t LibraryPng(const ByteArray& bytes, std::vector<std::uint8_t>& buffer) {
  png_image image;
  // The simplified reader requires a zeroed png_image with its version set before the header read.
  // The format is set after that read, because PNG_IMAGE_SIZE computes the buffer size from width,
  // height and format.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return 0;
  image.format = PNG_FORMAT_RGBA;
  buffer.resize(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr);
  return buffer.size();
}

struct GifSource {
  const ByteArray* bytes;
  std::size_t at = 0;
};

// Copies at most what remains of the source. For example, with 100 bytes left and 256 asked for,
// it copies 100 and advances the cursor by 100.
int ReadGif(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), source->bytes->size() - source->at);
  std::memcpy(out, source->bytes->data() + source->at, n);
  source->at += n;
  return static_cast<int>(n);
}

// giflib's whole-file read (indices only, no colour conversion).
std::size_t LibraryGif(const ByteArray& bytes) {
  GifSource source{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadGif, &error);
  if (!gif) return 0;
  // Reads the whole file into memory. The figure returned is the image count, or 0 when the open
  // fails.
  DGifSlurp(gif);
  const std::size_t n = gif->ImageCount;
  DGifCloseFile(gif, &error);
  return n;
}

void LabelOthers(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("400x400");
}

// The same cell decode as BM_DecodeCellPicture, over the sixteen 400 x 400 pictures of one format.
void BM_CellPicture(benchmark::State& state, sellmeter::PictureFormat format) {
  const auto& pictures = Others(format);
  std::size_t i = 0;
  for (auto _ : state) {
    auto cell = sellmeter::DecodeCellPicture(pictures[i++ % pictures.size()]);
    if (!cell) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(cell);
  }
  LabelOthers(state);
}

// What the cell cost before rows went straight into it: the whole picture, masked, fitted.
void BM_WholeThenFit(benchmark::State& state, sellmeter::PictureFormat format) {
  const auto& pictures = Others(format);
  std::size_t i = 0;
  for (auto _ : state) {
    auto whole = sellmeter::DecodePicture(pictures[i++ % pictures.size()]);
    if (!whole) state.SkipWithError("did not decode");
    sellmeter::ApplyCornerMask(whole->bitmap);
    benchmark::DoNotOptimize(sellmeter::FitIntoCell(whole->bitmap, 60, 60));
  }
  LabelOthers(state);
}

void BM_LibraryPng(benchmark::State& state) {
  const auto& pictures = Others(sellmeter::PictureFormat::Png);
  std::vector<std::uint8_t> buffer;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(LibraryPng(pictures[i++ % pictures.size()], buffer));
  LabelOthers(state);
}

void BM_LibraryGif(benchmark::State& state) {
  const auto& pictures = Others(sellmeter::PictureFormat::Gif);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(LibraryGif(pictures[i++ % pictures.size()]));
  LabelOthers(state);
}

// Registration order is output order. Each format's cell decode is listed next to its library
// decode and its whole-then-fit cost.
BENCHMARK(BM_DecodeCellPicture)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_CellPicture, png, sellmeter::PictureFormat::Png)->MinTime(1.0);
BENCHMARK(BM_LibraryPng)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_WholeThenFit, png, sellmeter::PictureFormat::Png)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_CellPicture, gif, sellmeter::PictureFormat::Gif)->MinTime(1.0);
BENCHMARK(BM_LibraryGif)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_WholeThenFit, gif, sellmeter::PictureFormat::Gif)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_CellPicture, bmp, sellmeter::PictureFormat::Bmp)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_WholeThenFit, bmp, sellmeter::PictureFormat::Bmp)->MinTime(1.0);
BENCHMARK(BM_LibraryDecodeScale1of8)->MinTime(2.0);
BENCHMARK(BM_LibraryDecodeFullSize)->MinTime(2.0);

}  // namespace
