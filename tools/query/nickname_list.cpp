/*
 * Reads a nickname file or standard input whole, up to the size cap, and only then splits it into
 * lines. A read error or an oversized input yields nullopt with a reason and no partial list.
 */
#include "tools/query/nickname_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sellmeter {

std::vector<std::string> ParseNicknameList(std::string_view content) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  std::vector<std::string> nicknames;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // A last line without an LF is taken whole: with end at npos, substr already took all of it
    // and all of it is dropped from content.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') continue;
    // The first non-blank position bounds the last, so the length is never negative. For example,
    // "  ab \r" gives "ab".
    line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    nicknames.emplace_back(line);
  }
  return nicknames;
}

std::optional<std::vector<std::string>> ReadNicknameFile(const std::string& path, std::string& why) {
  const bool standardInput = path == "-";
  std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    why = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string content;
  char buffer[65536];
  std::size_t n;
  // Reading stops once content passes the cap. At most one buffer beyond it is read, and the size
  // check below still sees the overflow.
  while (content.size() <= kMaxNicknameFileBytes && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    content.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  // Standard input stays open for the rest of the program.
  if (!standardInput) std::fclose(file);
  if (failed) {
    why = "cannot read " + path;
    return std::nullopt;
  }
  if (content.size() > kMaxNicknameFileBytes) {
    why = path + " is larger than " + std::to_string(kMaxNicknameFileBytes >> 20) + " MiB";
    return std::nullopt;
  }
  return ParseNicknameList(content);
}

}  // namespace sellmeter
