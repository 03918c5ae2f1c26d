#pragma once
// One seller's query through the window's pipeline, over the console window.
#include <functional>
#include <string>

#include "text/text_types.h"
#include "tools/query/query_output.h"

namespace sellmeter {

// nickname is UTF-8 (as typed or read from a file); reportUrl empty means the built-in host.
// progress is called after each picture download with the rows done and the rows in all.
SellerResult QuerySeller(const std::string& nickname, const Text& reportUrl,
                         const std::function<void(int done, int total)>& progress);

}  // namespace sellmeter
