/*
 * Gives the Linux console: arguments are decoded from UTF-8, output needs no setup, and a progress
 * line is wiped with a carriage return followed by the erase-to-end-of-line escape.
 */
#include <unistd.h>

#include <cstdio>

#include "text/codepage.h"
#include "tools/query/console.h"

namespace sellmeter {

std::vector<std::u16string> ConsoleArguments(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(TextToU16(argv[i], kCpUtf8));
  return arguments;
}

void PrepareConsoleOutput() {}

bool ErrorsGoToConsole() { return isatty(STDERR_FILENO) == 1; }

void EraseConsoleLine() { std::fputs("\r\033[K", stderr); }

}  // namespace sellmeter
