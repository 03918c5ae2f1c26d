#include "app/program.h"

#include "query/run_query.h"
#include "skin/skin_setup.h"
#include "skin/skin_startup.h"

namespace sellmeter {

MainWindowEvents ProgramWindowEvents() {
  MainWindowEvents events;
  // Where the platform carries no engine, SkinModule holds none and the set-up calls nothing.
  events.created = [] { SetUpSkin(); };
  events.queryClicked = [](QueryWindow& window) { RunQuery(window); };
  return events;
}

int RunProgram(AppFramework& framework) {
  framework.Initialise();
  SkinStartup([&framework](std::function<void()> handler) {
    framework.RegisterExitHandler(std::move(handler));
  });
  framework.CreateMainWindow(ProgramWindowEvents());
  return framework.RunMessageLoop();
}

}  // namespace sellmeter
