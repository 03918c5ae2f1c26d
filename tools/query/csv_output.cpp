// CSV as spreadsheet programs open it: the byte-order mark makes them read UTF-8 (Chinese
// intact), fields are quoted as RFC 4180 says and lines end with CRLF.
#include <array>
#include <string>

#include "query/plain_text.h"
#include "tools/query/query_output.h"

namespace sellmeter {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The columns of the window's list; the picture column carries the picture's address, and the
// title's words follow the title.
constexpr std::array<std::string_view, 9> kRowTitles = {"序号", "图片", "标题", "标题文本", "一口价",
                                                        "优惠价", "月销数量", "评论数", "月销售额"};
// FormatCsvSummary fills these seven in order: the seller's nickname, the four summary texts, the
// number of rows read and the status.
constexpr std::array<std::string_view, 7> kSummaryTitles = {"旺旺名", "销售金额", "平均客单价", "月销售数量",
                                                            "在线商品数", "商品数", "结果"};
// This is the same heading as the summary's first column. It goes in front of the row titles when
// the rows of several sellers share one sheet.
constexpr std::string_view kSellerTitle = "旺旺名";

// Fields may be any iterable of string-like values, such as the fixed title arrays, a row's nine
// strings or a vector. Each value passes through CsvField, so the titles are quoted by the same
// rule as the data.
template <typename Fields>
void AppendLine(std::string& out, const Fields& fields) {
  bool first = true;
  for (const auto& field : fields) {
    if (!first) out += ',';
    first = false;
    out += CsvField(field);
  }
  out += "\r\n";
}

// These are the nine fields in kRowTitles' order. Only the number is formatted here; the other
// fields are copied as they stand.
std::array<std::string, 9> RowFields(const OutputRow& r) {
  return {std::to_string(r.number), r.pictureUrl,   r.title,       r.titleText,      r.fixedPrice,
          r.discountPrice,          r.monthlySales, r.reviewCount, r.monthlyTurnover};
}

}  // namespace

// The text is made valid UTF-8 first, then quoted only if it holds a comma, quote, CR or LF.
// Inside the quotes each quote is doubled, so a"b becomes "a""b".
std::string CsvField(std::string_view utf8) {
  const std::string text = ValidUtf8(utf8);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string FormatCsvRows(const QueryResult& result) {
  std::string out(kByteOrderMark);
  AppendLine(out, kRowTitles);
  for (const OutputRow& r : result.rows) AppendLine(out, RowFields(r));
  return out;
}

// In this one sheet for many sellers, each row gets its seller's nickname as an extra first
// column. A seller with no rows adds no line at all.
std::string FormatCsvRows(const std::vector<SellerResult>& sellers) {
  std::string out(kByteOrderMark);
  std::vector<std::string_view> titles = {kSellerTitle};
  titles.insert(titles.end(), kRowTitles.begin(), kRowTitles.end());
  AppendLine(out, titles);
  for (const SellerResult& seller : sellers) {
    for (const OutputRow& r : seller.result.rows) {
      std::vector<std::string> fields = {seller.nickname};
      for (std::string& field : RowFields(r)) fields.push_back(std::move(field));
      AppendLine(out, fields);
    }
  }
  return out;
}

// A seller without a summary gets empty cells for the four figures but still shows its row count
// and its status.
std::string FormatCsvSummary(const std::vector<SellerResult>& sellers) {
  std::string out(kByteOrderMark);
  AppendLine(out, kSummaryTitles);
  for (const SellerResult& seller : sellers) {
    const std::optional<OutputSummary>& s = seller.result.summary;
    AppendLine(out, std::array<std::string, 7>{
                        seller.nickname, s ? s->salesAmount : "", s ? s->averageOrderValue : "",
                        s ? s->monthlySalesCount : "", s ? s->itemsOnSale : "",
                        std::to_string(seller.result.rows.size()), seller.status});
  }
  return out;
}

}  // namespace sellmeter
