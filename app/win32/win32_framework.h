#pragma once
// The application framework on Win32: common controls, the main window, the thread's message
// loop and the exit handlers. The waitable-timer wait and the message pump of the platform
// layer already serve this thread's queue.
#include <functional>
#include <memory>
#include <vector>

#include "app/program.h"
#include "app/win32/win32_main_window.h"

namespace sellmeter {

class Win32Framework final : public AppFramework {
 public:
  void Initialise() override;
  void RegisterExitHandler(std::function<void()> handler) override;
  void CreateMainWindow(MainWindowEvents events) override;
  int RunMessageLoop() override;

  Win32MainWindow* MainWindow() const { return window_.get(); }
  // Called once the main window has been shown, before the loop starts (companions that
  // drive the window use it).
  void SetStartedHook(std::function<void(Win32MainWindow&)> hook) { started_ = std::move(hook); }

 private:
  std::unique_ptr<Win32MainWindow> window_;
  std::vector<std::function<void()>> exitHandlers_;
  std::function<void(Win32MainWindow&)> started_;
};

// Moves a top-level window of the given outer size to the centre of the work area.
void CentreOnWorkArea(HWND window, int outerWidth, int outerHeight);

}  // namespace sellmeter
