#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "tools/query/console.h"

namespace sellmeter {

// The wide command line: a Chinese nickname typed in a console arrives whole, whatever the
// console's code page, where argv would hold it in the ANSI code page, or as "?".
std::vector<std::u16string> ConsoleArguments(int, char**) {
  std::vector<std::u16string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(reinterpret_cast<const char16_t*>(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void PrepareConsoleOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
}

bool ErrorsGoToConsole() { return _isatty(_fileno(stderr)) != 0; }

// The console knows no erase sequence everywhere; blanks over the line do the same.
void EraseConsoleLine() {
  std::fprintf(stderr, "\r%*s\r", 60, "");
}

}  // namespace sellmeter
