#pragma once
// GetLastError's numbers as the WinHTTP- and WinInet-shaped interfaces report them. The two
// stacks share the 12000 range (ERROR_WINHTTP_* and ERROR_INTERNET_* are the same numbers), so
// both interfaces take their names from here and can be used side by side.
#include <cstdint>

namespace sellmeter {

inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;

// WinHTTP's names.
inline constexpr std::uint32_t kErrorWinHttpTimeout = 12002;
inline constexpr std::uint32_t kErrorWinHttpInternalError = 12004;
inline constexpr std::uint32_t kErrorWinHttpInvalidUrl = 12005;
inline constexpr std::uint32_t kErrorWinHttpUnrecognizedScheme = 12006;
inline constexpr std::uint32_t kErrorWinHttpNameNotResolved = 12007;
inline constexpr std::uint32_t kErrorWinHttpInvalidOption = 12009;
inline constexpr std::uint32_t kErrorWinHttpIncorrectHandleType = 12018;
inline constexpr std::uint32_t kErrorWinHttpIncorrectHandleState = 12019;
inline constexpr std::uint32_t kErrorWinHttpCannotConnect = 12029;
inline constexpr std::uint32_t kErrorWinHttpConnectionError = 12030;
inline constexpr std::uint32_t kErrorWinHttpHeaderNotFound = 12150;
inline constexpr std::uint32_t kErrorWinHttpInvalidServerResponse = 12152;
inline constexpr std::uint32_t kErrorWinHttpInvalidHeader = 12153;
inline constexpr std::uint32_t kErrorWinHttpRedirectFailed = 12156;
inline constexpr std::uint32_t kErrorWinHttpSecureFailure = 12175;

// WinInet's names for the numbers the picture download meets.
inline constexpr std::uint32_t kErrorInternetTimeout = 12002;
inline constexpr std::uint32_t kErrorInternetNameNotResolved = 12007;
inline constexpr std::uint32_t kErrorInternetIncorrectHandleType = 12018;
inline constexpr std::uint32_t kErrorInternetIncorrectHandleState = 12019;
inline constexpr std::uint32_t kErrorInternetCannotConnect = 12029;
inline constexpr std::uint32_t kErrorInternetConnectionAborted = 12030;
inline constexpr std::uint32_t kErrorHttpHeaderNotFound = 12150;

}  // namespace sellmeter
