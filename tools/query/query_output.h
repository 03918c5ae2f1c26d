#pragma once
// What sellmeter-query prints: the summary and the rows of one seller or of several, as a
// table, as JSON or as CSV. Every text is UTF-8 here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/picture.h"

namespace sellmeter {

struct OutputSummary {
  std::string salesAmount, averageOrderValue, monthlySalesCount, itemsOnSale;
};

struct OutputPicture {
  PictureFormat format = PictureFormat::Jpeg;
  int width = 0, height = 0;  // the picture's own size
};

struct OutputRow {
  int number = 0;
  std::string pictureUrl, title, fixedPrice, discountPrice, monthlySales, reviewCount, monthlyTurnover;
  std::string titleText;  // the title's words, without markup (PlainText)
  std::optional<OutputPicture> picture;
};

struct QueryResult {
  std::optional<OutputSummary> summary;
  std::vector<OutputRow> rows;
};

// One seller's query in a run over several.
struct SellerResult {
  std::string nickname;
  // The HTTP status ("200 OK"), or the request's failure text ("7xx ...!") when failed.
  std::string status;
  bool failed = false;
  QueryResult result;
};

std::string FormatJson(const QueryResult& result);
std::string FormatTable(const QueryResult& result);
// Several sellers: a JSON array of one object per seller; a table per seller under its name.
std::string FormatJson(const std::vector<SellerResult>& sellers);
std::string FormatTable(const std::vector<SellerResult>& sellers);

// CSV documents: UTF-8 with a byte-order mark, CRLF line ends, fields quoted as RFC 4180 says.
// The product rows under the column titles of the window's list (plus the title's words).
std::string FormatCsvRows(const QueryResult& result);
// The product rows of several sellers, each line led by the seller's nickname.
std::string FormatCsvRows(const std::vector<SellerResult>& sellers);
// One line per seller: nickname, the four figures, the number of rows, the outcome.
std::string FormatCsvSummary(const std::vector<SellerResult>& sellers);

// A JSON string literal of UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view utf8);
// One CSV field: quoted (quotes doubled) when it holds a comma, a quote, CR or LF.
std::string CsvField(std::string_view utf8);
// Text that is safe to show on a terminal: control characters and bytes that are not UTF-8
// appear as \xNN or \u00NN instead of reaching the terminal.
std::string TerminalText(std::string_view utf8);
// Columns a UTF-8 text takes on a terminal (East Asian wide characters count two).
int DisplayWidth(std::string_view utf8);

}  // namespace sellmeter
