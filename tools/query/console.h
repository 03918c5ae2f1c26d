#pragma once
// The console sellmeter-query runs in, as each platform offers it.
#include <string>
#include <vector>

namespace sellmeter {

// The arguments after the program name, as UTF-16: decoded from the terminal's UTF-8, or the
// wide command line itself where the system keeps one.
std::vector<std::u16string> ConsoleArguments(int argc, char** argv);

// Standard output takes the bytes written as they are (UTF-8, "\n" line ends) and a console
// shows them as UTF-8.
void PrepareConsoleOutput();

// Whether standard error is a console a progress line may be redrawn in.
bool ErrorsGoToConsole();

// Wipes the line the cursor is on, for a redrawn progress line.
void EraseConsoleLine();

}  // namespace sellmeter
