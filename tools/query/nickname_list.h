#pragma once
// The nicknames of a --from file: one per line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sellmeter {

// One nickname per line (LF or CRLF), blanks around it dropped; blank lines and lines whose
// first non-blank character is '#' are skipped; a UTF-8 byte-order mark at the start is ignored.
std::vector<std::string> ParseNicknameList(std::string_view content);

// The file's nicknames ("-" reads standard input); nullopt with why set when the file cannot be
// read or is larger than kMaxNicknameFileBytes.
inline constexpr std::size_t kMaxNicknameFileBytes = 4 << 20;
std::optional<std::vector<std::string>> ReadNicknameFile(const std::string& path, std::string& why);

}  // namespace sellmeter
