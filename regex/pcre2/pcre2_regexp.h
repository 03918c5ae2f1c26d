#pragma once
// The RegExp dialect on PCRE2 (16-bit code units, UTF, JIT), with limits on every match call.
// The Linux engine, and the Windows engine's guard and fallback.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "regex/regexp_engine.h"

namespace sellmeter {

// Per-match-call limits: a pathological pattern and subject give up instead of running on.
inline constexpr std::uint32_t kRegExpMatchLimit = 10'000'000;
inline constexpr std::uint32_t kRegExpDepthLimit = 10'000;
inline constexpr std::uint32_t kRegExpHeapLimitKiB = 64 * 1024;

// The pattern rewritten into PCRE2 syntax: the escapes PCRE2 reads differently from the dialect
// (\v, \a, \e, \h, \R, \Q ..., unmatched back-references, octal), and "[" inside a class.
// Empty for PCRE2-only syntax the dialect rejects ("(*...", "(?" other than "(?:", "(?=", "(?!").
// With multiline, "^" and "$" become look-arounds for the dialect's line ends.
std::optional<std::u16string> TranslateRegExpPattern(std::u16string_view pattern,
                                                     bool multiline = false);

// A new RegExp object of the dialect, with IgnoreCase, Multiline and Global false.
std::unique_ptr<RegExpObject> CreateDialectRegExp();

// The steps a plain backtracking engine (one without PCRE2's start-of-match and possessive
// shortcuts) takes for the search, counted as pattern items visited; empty when they pass
// `budget`, or the pattern does not compile, or the search cannot be completed.
std::optional<std::uint64_t> PlainBacktrackingSteps(std::u16string_view pattern, bool ignoreCase,
                                                    bool multiline, bool global,
                                                    std::u16string_view subject,
                                                    std::uint64_t budget);

// The PCRE2 compile options of the dialect.
std::uint32_t RegExpCompileOptions(bool ignoreCase, bool multiline);

}  // namespace sellmeter
