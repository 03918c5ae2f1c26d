#pragma once
// The main window on Win32, built from the stored layout, and the query command's view of it.
#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/program.h"
#include "query/query_window.h"

namespace sellmeter {

class Win32MainWindow final : public QueryWindow {
 public:
  // Registers the window classes; once per process, before the first window.
  static bool RegisterClasses(HINSTANCE instance);

  // Creates the window and its controls, runs events.created, and leaves the window hidden.
  explicit Win32MainWindow(MainWindowEvents events);
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  HWND Handle() const { return window_; }
  // The control of the stored layout with that name, or nullptr.
  HWND Control(std::string_view name) const;
  // The report list's current small-image list (nullptr before the first query).
  HIMAGELIST Pictures() const { return pictures_; }
  bool QueryRunning() const { return queryRunning_; }

  Text Nickname() override;
  void SetValueLabel(ValueLabel label, const Text& text) override;
  void DeleteAllRows() override;
  void SetPictureList(PictureList pictures) override;
  int AppendRow() override;
  void SetCellText(int row, int column, const Text& text) override;
  void SetCellPicture(int row, int column, std::optional<int> picturePosition) override;
  bool Closed() override { return closed_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void QueryClicked();
  void RedrawLabel(HWND label);

  MainWindowEvents events_;
  HWND window_ = nullptr;
  std::vector<std::pair<std::string_view, HWND>> controls_;
  HFONT figureFont_ = nullptr;
  HIMAGELIST pictures_ = nullptr;
  bool queryRunning_ = false;
  bool closed_ = false;
};

// The text colour of a transparent label of the window; nothing for another control.
std::optional<COLORREF> TransparentLabelColour(HWND label);

// UTF-16 of a GBK text and back.
std::wstring WideText(const Text& gbk);
Text GbkText(const std::wstring& text);

}  // namespace sellmeter
