/*
 * Runs the Win32 program's life in call order. Initialise registers the common controls and window
 * classes. CreateMainWindow builds the main window, centres it, shows and paints it, then calls
 * the started hook before any message is pumped. RunMessageLoop pumps the thread's queue until
 * WM_QUIT, runs the exit handlers in reverse order and destroys the window.
 */
#include "app/win32/win32_framework.h"

#include <commctrl.h>

#include "app/main_layout.h"

namespace sellmeter {

void CentreOnWorkArea(HWND window, int outerWidth, int outerHeight) {
  RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // Half the spare space goes on each side. For example, a work area 1920 wide and a window 400
  // wide give left = (1920 - 400) / 2 = 760.
  const int left = area.left + (area.right - area.left - outerWidth) / 2;
  const int top = area.top + (area.bottom - area.top - outerHeight) / 2;
  ::SetWindowPos(window, nullptr, left, top, outerWidth, outerHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Framework::Initialise() {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&controls);
  Win32MainWindow::RegisterClasses(::GetModuleHandleW(nullptr));
}

void Win32Framework::RegisterExitHandler(std::function<void()> handler) {
  exitHandlers_.push_back(std::move(handler));
}

void Win32Framework::CreateMainWindow(MainWindowEvents events) {
  window_ = std::make_unique<Win32MainWindow>(std::move(events));
  if (HWND window = window_->Handle()) {
    const WindowLayout& layout = MainWindowLayout();
    CentreOnWorkArea(window, layout.outerWidth, layout.outerHeight);
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::UpdateWindow(window);
  }
  if (started_) started_(*window_);
}

int Win32Framework::RunMessageLoop() {
  int code = 0;
  if (window_ && window_->Handle() != nullptr) {
    MSG message;
    BOOL got;
    // GetMessageW returns -1 on failure. The loop stops then too, and code stays 0.
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    // The quit code comes from PostQuitMessage, which WM_DESTROY posts with 0.
    if (got == 0) code = static_cast<int>(message.wParam);
  }
  // Each handler once, the last registered first; the list is emptied before they run.
  std::vector<std::function<void()>> handlers;
  handlers.swap(exitHandlers_);
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)();
  window_.reset();
  return code;
}

AppFramework& PlatformAppFramework() {
  static Win32Framework framework;
  return framework;
}

}  // namespace sellmeter
