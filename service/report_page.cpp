/*
 * Makes up the service's answers. A nickname's GBK bytes are hashed into a seed that drives a Dice
 * stream, and MakeReport draws each product's picture size, title, link flag and figures from it
 * in a fixed order, so one nickname always gives the same report. RenderReportPage writes that
 * report as HTML in UTF-8 and converts it to GBK unless the options ask for UTF-8. Each picture is
 * named by a path that ParsePicturePath turns back into its PictureSpec, from which PictureFails
 * and MakePicture derive their answers. NicknameFromForm recovers the GBK nickname from a posted
 * form.
 */
#include "service/report_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "service/picture_maker.h"

namespace sellmeter::service {

namespace {

// Scrambles all 32 bits with alternating xor-shifts and multiplications. Equal inputs give equal
// outputs, which every deterministic choice in this file relies on.
std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x21F0AAADu;
  x ^= x >> 15;
  x *= 0x735A2D97u;
  x ^= x >> 15;
  return x;
}

// Deterministic stream of numbers for one seller.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : state_(seed) {}
  // Adds a fixed step to the state and scrambles the result, so the n-th number depends only on
  // the seed and n.
  std::uint32_t Next() { return Mix(state_ += 0x9E3779B9u); }
  // Picks from lo..hi inclusive by remainder: Between(3, 12) takes Next() % 10 and adds 3. Callers
  // pass hi >= lo.
  int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint32_t>(hi - lo + 1)); }

 private:
  std::uint32_t state_;
};

std::string Money(long long cents) {
  char buffer[32];
  // Cents as units and two decimals: 12345 gives 123.45, and 5 gives 0.05.
  std::snprintf(buffer, sizeof buffer, "%lld.%02lld", cents / 100, cents % 100);
  return buffer;
}

// Returns the input unchanged when iconv cannot open this pair of charsets.
std::string Convert(std::string_view in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  char buffer[4096];
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    // Output goes through a 4 KB buffer. E2BIG only means the buffer filled, so the loop appends
    // what was written and goes on.
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {  // unconvertible or cut short
      out.push_back('?');
      // After a failed sequence, one '?' stands for it. In UTF-8 the input skips as many bytes as
      // the lead byte announces (0xE4 counts for three), in other charsets one byte, and never
      // past the end.
      const std::size_t skip = std::string_view(from) == "UTF-8"
                                   ? 1 + (static_cast<unsigned char>(*src) >= 0xC0) +
                                         (static_cast<unsigned char>(*src) >= 0xE0) +
                                         (static_cast<unsigned char>(*src) >= 0xF0)
                                   : 1;
      const std::size_t n = std::min(skip, left);
      src += n;
      left -= n;
    }
  }
  iconv_close(cd);
  return out;
}

// MakeReport picks from these lists by draw, so changing their order or length changes the titles
// of every made-up report.
constexpr const char* kKinds[] = {"连衣裙", "运动鞋", "保温杯", "蓝牙耳机", "双肩包", "羊毛围巾",
                                  "机械键盘", "陶瓷茶具", "儿童积木", "护手霜", "折叠伞", "真皮钱包"};
constexpr const char* kTraits[] = {"新款", "加厚", "包邮", "正品", "特价", "韩版", "手工", "大容量"};
constexpr const char* kSeasons[] = {"春季", "夏季", "秋冬", "2026"};

// ParsePicturePath compares extensions against these same strings, so a path built here always
// parses back.
const char* Extension(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg: return "jpg";
    case PictureFormat::Png: return "png";
    case PictureFormat::Gif: return "gif";
    case PictureFormat::Bmp: return "bmp";
  }
  return "jpg";
}

struct Size { int w, h; };
// MakeReport draws from these sizes when the options give no size.
constexpr Size kSizes[] = {{60, 60}, {80, 80}, {120, 90}, {200, 200}, {310, 310}, {90, 160}, {400, 300}, {800, 800}};

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) { return Convert(utf8, "GBK", "UTF-8"); }
std::string GbkToUtf8Text(std::string_view gbk) { return Convert(gbk, "UTF-8", "GBK"); }

std::string PicturePath(const PictureSpec& shape) {
  char buffer[96];
  // The seed is written as eight zero-padded hex digits: seed 0xA1B2C3, product 4, 60x60 JPEG
  // gives /pictures/00a1b2c3-4-60x60.jpg.
  std::snprintf(buffer, sizeof buffer, "/pictures/%08x-%d-%dx%d.%s", shape.seed, shape.index, shape.width,
                shape.height, Extension(shape.format));
  return buffer;
}

std::optional<PictureSpec> ParsePicturePath(std::string_view path) {
  constexpr std::string_view kPrefix = "/pictures/";
  if (path.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  path.remove_prefix(kPrefix.size());
  PictureSpec shape;
  const char* p = path.data();
  const char* end = p + path.size();
  // Reads one number in the given base and requires the stop character right after it, then steps
  // past it. A missing stop, including reaching the end of the text, fails the whole path.
  auto number = [&](auto& value, int base, char stop) {
    auto [next, ec] = std::from_chars(p, end, value, base);
    if (ec != std::errc() || next == end || *next != stop) return false;
    p = next + 1;
    return true;
  };
  // from_chars accepts a minus sign for the int fields, so a negative index parses here and the
  // range check below turns it away.
  if (!number(shape.seed, 16, '-') || !number(shape.index, 10, '-') || !number(shape.width, 10, 'x') ||
      !number(shape.height, 10, '.'))
    return std::nullopt;
  const std::string_view ext(p, static_cast<std::size_t>(end - p));
  bool known = false;
  for (PictureFormat f : {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Gif, PictureFormat::Bmp})
    if (ext == Extension(f)) shape.format = f, known = true;
  // The extension must be exactly one of the four strings with nothing after it, and the size
  // limits match those of --picture-size, so every path the report links parses back to its spec.
  if (!known || shape.index < 0 || shape.width < 1 || shape.height < 1 || shape.width > 2000 || shape.height > 2000)
    return std::nullopt;
  return shape;
}

bool PictureFails(const PictureSpec& shape, int failPercent) {
  if (failPercent <= 0) return false;
  // Hashes the seed with index + 1, an input different from MakePicture's, and fails the picture
  // when the result mod 100 is below the percentage. A percentage of 100 turns every picture away,
  // and a given URL always gets the same answer.
  return static_cast<int>(Mix(shape.seed ^ Mix(static_cast<std::uint32_t>(shape.index) + 1)) % 100) < failPercent;
}

ByteArray MakePicture(const PictureSpec& shape) {
  // The pixels depend only on seed, index and size, so a given path always yields the same image.
  const Bitmap bitmap = MakeProductBitmap(shape.seed ^ Mix(static_cast<std::uint32_t>(shape.index)), shape.width, shape.height);
  switch (shape.format) {
    case PictureFormat::Jpeg: return EncodeJpeg(bitmap, 85);
    case PictureFormat::Png: return EncodePng(bitmap);
    case PictureFormat::Gif: return EncodeGif(bitmap);
    case PictureFormat::Bmp: return EncodeBmp(bitmap);
  }
  return {};
}

std::uint32_t NicknameSeed(std::string_view gbkNickname) {
  std::uint32_t hash = 2166136261u;
  // Xors in each byte and multiplies, over the GBK bytes as sent, so the same nickname in another
  // encoding gives another seed and another report.
  for (unsigned char c : gbkNickname) hash = (hash ^ c) * 16777619u;
  return hash;
}

SellerReport MakeReport(std::string_view gbkNickname, const ServiceOptions& options) {
  const std::uint32_t seed = NicknameSeed(gbkNickname);
  Dice dice(seed);
  SellerReport report;
  // With products < 0 the count takes the first draw, 3 to 12. A set count skips that draw, so
  // every later draw shifts compared with the unset case.
  const int count = options.products >= 0 ? options.products : dice.Between(3, 12);
  long long turnoverCents = 0, sold = 0;
  for (int i = 0; i < count; ++i) {
    ProductEntry product;
    product.picture.seed = seed;
    product.picture.index = i;
    // The size draw is made even when a size is set, so the draws after it stay the same either
    // way.
    const Size size = kSizes[dice.Next() % std::size(kSizes)];
    product.picture.width = options.pictureWidth > 0 ? options.pictureWidth : size.w;
    product.picture.height = options.pictureHeight > 0 ? options.pictureHeight : size.h;
    // With no format chosen, (seed + i) % 4 is cast to PictureFormat, so consecutive products step
    // through the enum values 0 to 3.
    product.picture.format =
        options.pictureFormat.value_or(static_cast<PictureFormat>((seed + static_cast<std::uint32_t>(i)) % 4));
    product.title = std::string(kSeasons[dice.Next() % std::size(kSeasons)]) + kTraits[dice.Next() % std::size(kTraits)] +
                    kKinds[dice.Next() % std::size(kKinds)] + " " + std::to_string(100 + i);
    product.linked = dice.Next() % 3 != 0;
    // Test titles replace the drawn title and drop the link. The title and link draws above were
    // still made, so the prices match a run without test titles.
    if (static_cast<std::size_t>(i) < options.titles.size()) {
      product.title = options.titles[static_cast<std::size_t>(i)];
      product.linked = false;
    }
    const long long fixed = dice.Between(990, 59900);
    // The discount price is 60 to 100 percent of the fixed price, truncated: 1000 cents at 75
    // gives 750.
    const long long discount = fixed * dice.Between(60, 100) / 100;
    const int monthly = dice.Between(0, 3000);
    product.fixedPrice = Money(fixed);
    product.discountPrice = Money(discount);
    product.monthlySales = std::to_string(monthly);
    // Reviews range from 0 to twice the monthly sales plus 5, so a product with no sales can still
    // show up to 5.
    product.reviewCount = std::to_string(dice.Between(0, monthly * 2 + 5));
    product.monthlyTurnover = Money(discount * monthly);
    turnoverCents += discount * monthly;
    sold += monthly;
    report.products.push_back(std::move(product));
  }
  report.salesAmount = Money(turnoverCents);
  // Turnover per unit sold, truncated to whole cents, and 0 when nothing was sold instead of
  // dividing by zero.
  report.averageOrderValue = Money(sold > 0 ? turnoverCents / sold : 0);
  report.monthlySalesCount = std::to_string(sold);
  report.itemsOnSale = std::to_string(count);
  return report;
}

std::string RenderReportPage(std::string_view gbkNickname, const SellerReport& report,
                             std::string_view pictureBase, const ServiceOptions& options) {
  // The nickname is the user's text: escaped, so that it cannot add markup the two patterns
  // would read as figures or rows.
  std::string nick;
  // Escaping runs over the UTF-8 bytes. The bytes of multi-byte characters are all 0x80 or above,
  // so none is taken for one of the four signs.
  for (char c : GbkToUtf8Text(gbkNickname)) {
    switch (c) {
      case '<': nick += "&lt;"; break;
      case '>': nick += "&gt;"; break;
      case '&': nick += "&amp;"; break;
      case '"': nick += "&quot;"; break;
      default: nick += c;
    }
  }
  std::string page;
  page.reserve(1024 + report.products.size() * 400);
  page += "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
  // The declared charset follows options.utf8, the same flag that decides the conversion on the
  // return line.
  page += options.utf8 ? "utf-8" : "gb2312";
  page += "\">\n<title>淘宝卖家月销量查询</title>\n</head>\n<body>\n";
  page += "<form method=\"post\" action=\"/yeji/\">旺旺昵称：<input name=\"nick\" value=\"\">"
          "<input type=\"submit\" name=\"B1\" value=\"查询业绩\"></form>\n";
  page += "<h2>卖家 " + nick + " 的月销售业绩</h2>\n<div class=\"summary\">\n";
  page += "<p>销售金额：<span class=\"data\">" + report.salesAmount + "</span> 元</p>\n";
  page += "<p>平均客单价：<span class=\"data\">" + report.averageOrderValue + "</span> 元</p>\n";
  page += "<p>月销售数量：<span class=\"data\">" + report.monthlySalesCount + "</span> 件</p>\n";
  page += "<p>在线商品数：<span class=\"data\">" + report.itemsOnSale + "</span> 个</p>\n</div>\n";
  page += "<table class=\"products\" border=\"1\">\n"
          "<tr><th>图片</th><th>标题</th><th>一口价</th><th>优惠价</th><th>月销数量</th><th>评论数</th><th>月销售额</th></tr>\n";
  for (const ProductEntry& p : report.products) {
    page += "<tr>\n<td class=\"pic\"><img src=\"";
    page += pictureBase;
    page += PicturePath(p.picture);
    // Every img is declared 60 by 60, whatever size its path names.
    page += "\" width=\"60\" height=\"60\"></td>\n<td>";
    if (p.linked) {
      // The link id comes from seed and index: seed 1234567, product 2 gives 34567 * 100 + 2 =
      // 3456702.
      page += "<a href=\"http://item.taobao.com/item.htm?id=" + std::to_string(p.picture.seed % 100000 * 100 + static_cast<std::uint32_t>(p.picture.index)) +
              "\" target=\"_blank\">" + p.title + "</a>";
    } else {
      // Titles are written as they stand, unescaped, so test titles can carry markup.
      page += p.title;
    }
    page += "</td>\n<td>" + p.fixedPrice + "</td>\n<td>" + p.discountPrice + "</td>\n<td>" + p.monthlySales +
            "</td>\n<td>" + p.reviewCount + "</td>\n<td>" + p.monthlyTurnover + "</td>\n</tr>\n";
  }
  page += "</table>\n</body>\n</html>\n";
  // The page is built in UTF-8 throughout and converted in one pass at the end.
  return options.utf8 ? page : Utf8ToGbk(page);
}

// Fields are split at & and all but nick are skipped: nick=%C0%EE+a&B1=x gives the bytes C0 EE 20
// 61, and a body without nick gives an empty string.
std::string NicknameFromForm(std::string_view body) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    std::string_view field = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (field.substr(0, 5) != "nick=") continue;
    field.remove_prefix(5);
    std::string out;
    // A % is decoded only when two hex digits follow it. Otherwise it is kept as a literal %, like
    // every other byte except +.
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '+') {
        out.push_back(' ');
      } else if (field[i] == '%' && i + 2 < field.size() && hex(field[i + 1]) >= 0 && hex(field[i + 2]) >= 0) {
        out.push_back(static_cast<char>(hex(field[i + 1]) * 16 + hex(field[i + 2])));
        i += 2;
      } else {
        out.push_back(field[i]);
      }
    }
    // Only the first nick field counts, and later ones are never read.
    return out;
  }
  return {};
}

}  // namespace sellmeter::service
