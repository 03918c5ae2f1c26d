/*
 * Runs one seller's query through RunQuery over a ConsoleWindow and copies what the window holds
 * into a UTF-8 SellerResult. The picture callbacks record each row's picture URL and report
 * progress while the query runs. Afterwards the window's labels and rows are read and converted
 * from GBK. When the request fails, only the nickname, status and failed flag are filled.
 */
#include "tools/query/seller_query.h"

#include <charconv>
#include <vector>

#include "query/plain_text.h"
#include "query/run_query.h"
#include "text/codepage.h"
#include "tools/query/console_window.h"

namespace sellmeter {

SellerResult QuerySeller(const std::string& nickname, const Text& reportUrl,
                         const std::function<void(int done, int total)>& progress) {
  // The terminal speaks UTF-8; the service reads the nickname's GBK bytes.
  ConsoleWindow window(U16ToText(TextToU16(nickname, kCpUtf8), kCpGbk));
  QueryOptions options;
  options.reportUrl = reportUrl;
  std::vector<std::string> pictureUrls;
  options.pictureStarting = [&](int row, const Text& url) {
    // Rows count from one: row 3 resizes to three entries and fills index 2, so rows skipped
    // before it keep empty URLs.
    pictureUrls.resize(static_cast<std::size_t>(row));
    pictureUrls.back() = GbkToUtf8(url);
  };
  options.pictureDone = [&](int row, int rows, const CellPicture*) {
    if (progress) progress(row, rows);
  };
  const QueryOutcome outcome = RunQuery(window, options);

  SellerResult seller;
  seller.nickname = nickname;
  seller.status = GbkToUtf8(outcome.status);
  seller.failed = outcome.requestFailed;
  // A failed request leaves the result with no summary and no rows.
  if (seller.failed) return seller;

  QueryResult& result = seller.result;
  const auto& labels = window.Labels();
  // The summary is set only when all four labels are present.
  if (labels[0] && labels[1] && labels[2] && labels[3])
    result.summary = OutputSummary{GbkToUtf8(*labels[0]), GbkToUtf8(*labels[1]), GbkToUtf8(*labels[2]),
                                   GbkToUtf8(*labels[3])};
  const auto& rows = window.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ConsoleRow& row = rows[i];
    OutputRow out;
    // A cell that does not start with digits leaves number at 0.
    std::from_chars(row.cells[0].data(), row.cells[0].data() + row.cells[0].size(), out.number);
    // Rows past the last recorded picture start get an empty URL.
    out.pictureUrl = i < pictureUrls.size() ? pictureUrls[i] : std::string();
    out.title = GbkToUtf8(row.cells[2]);
    out.titleText = PlainText(out.title);
    out.fixedPrice = GbkToUtf8(row.cells[3]);
    out.discountPrice = GbkToUtf8(row.cells[4]);
    out.monthlySales = GbkToUtf8(row.cells[5]);
    out.reviewCount = GbkToUtf8(row.cells[6]);
    out.monthlyTurnover = GbkToUtf8(row.cells[7]);
    // The picture the row shows, with the format and own size the decoder found.
    if (const CellPicture* picture = row.picture ? window.Pictures().At(*row.picture) : nullptr)
      out.picture = OutputPicture{picture->format, picture->width, picture->height};
    result.rows.push_back(std::move(out));
  }
  return seller;
}

}  // namespace sellmeter
