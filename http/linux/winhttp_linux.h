#pragma once
// Linux layer of the WinHTTP-shaped interface, on the libcurl transport. Sessions, connections
// and requests are handles of this layer; the exchange itself runs, blocking, inside
// WinHttpSendRequest, and ReceiveResponse, QueryDataAvailable, ReadData and QueryHeaders then
// serve what arrived. Limits: a response header block of at most 1 MiB (libcurl itself
// refuses a single header line over 100 KiB); a response body of at most
// WinHttpBodyLimit() bytes (64 MiB unless changed): past it the transfer stops, the first
// bytes up to the limit are delivered and the next QueryDataAvailable fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sellmeter {

// The error of this thread's last failing call, WinHTTP's numbers (http/winhttp_api.h).
std::uint32_t WinHttpLastError();

// Applies a block of header lines to a request's wire lines as WinHttpAddRequestHeaders does
// (ADD, ADD_IF_NEW, REPLACE with WinHTTP's modifier numbers): CR and LF each end a line, empty
// lines are skipped, values go to the ANSI code page. False when a line has no colon or a blank
// in its name (every line is checked first, so nothing is applied), or when ADD_IF_NEW meets a
// header that is there (the lines before it stay applied).
bool ApplyWinHttpHeaders(std::vector<std::string>& headers, std::u16string_view block,
                         std::uint32_t modifiers);

std::size_t WinHttpBodyLimit();
void SetWinHttpBodyLimit(std::size_t bytes);

}  // namespace sellmeter
