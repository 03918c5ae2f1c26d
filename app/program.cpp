#include "app/program.h"

#include "query/run_query.h"
#include "skin/skin_setup.h"
#include "skin/skin_startup.h"

namespace sellmeter {

MainWindowEvents ProgramWindowEvents() {
  MainWindowEvents events;
  // Where no engine was loaded (every host but Windows) the set-up skips its calls and the
  // window stays unskinned.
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
