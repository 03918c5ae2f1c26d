/*
 * Builds and runs the Win32 main window from the stored layout, using three registered classes: a
 * main class, a picture box class coloured by its class brush, and a transparent label class.
 * WindowProc routes messages to the Win32MainWindow object stored at WM_NCCREATE. On WM_CREATE
 * that object makes every listed control, sets its font and stacking, then calls the created
 * event. Group boxes and picture boxes pass child notifications up, so the query button's click
 * reaches Handle. QueryClicked tracks a running query so that a close during it only hides the
 * window until the query returns; the remaining methods fill labels and the report list,
 * converting GBK text through UTF-16.
 */
#include "app/win32/win32_main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_layout.h"
#include "text/codepage.h"

namespace sellmeter {
namespace {

constexpr wchar_t kMainClass[] = L"SellmeterMainWindow";
constexpr wchar_t kPictureBoxClass[] = L"SellmeterPictureBox";
constexpr wchar_t kLabelClass[] = L"SellmeterTransparentLabel";
constexpr wchar_t kForwardedProc[] = L"SellmeterForwardedProc";
// Control ids are handed out in layout order from here. Every CreateWindowExW call takes the next
// id, even one that fails.
constexpr int kFirstControlId = 1000;

// Works in two passes: the first call only measures the UTF-16 length, and the second fills a
// buffer of exactly that size. Empty input returns before either call.
std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

COLORREF ToColour(Rgb rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

// Copies every layout field into a zero-filled LOGFONTW. The face name is cut to LF_FACESIZE - 1
// characters, so the last element stays the zero terminator.
HFONT CreateLayoutFont(const FontLayout& layout) {
  LOGFONTW font{};
  font.lfHeight = layout.height;
  font.lfWeight = layout.weight;
  font.lfItalic = layout.italic ? TRUE : FALSE;
  font.lfUnderline = layout.underline ? TRUE : FALSE;
  font.lfStrikeOut = layout.strikeOut ? TRUE : FALSE;
  font.lfCharSet = static_cast<BYTE>(layout.charSet);
  font.lfOutPrecision = static_cast<BYTE>(layout.outPrecision);
  font.lfClipPrecision = static_cast<BYTE>(layout.clipPrecision);
  font.lfQuality = static_cast<BYTE>(layout.quality);
  font.lfPitchAndFamily = static_cast<BYTE>(layout.pitchAndFamily);
  const std::wstring face = Wide(layout.face);
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&font);
}

// A transparent label: its colour, alignment and font; the text is the window's own.
struct LabelData {
  COLORREF colour = RGB(0, 0, 0);
  // This format is used when no label style matches the control's name.
  UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  // Set through WM_SETFONT, and not deleted with the label. When it is null, painting uses
  // DEFAULT_GUI_FONT.
  HFONT font = nullptr;
};

// The brush of what lies under a point of a window's client area: the deepest opaque control
// there, else the first window up the chain with a background brush of its class.
HBRUSH BrushBeneath(HWND label) {
  RECT rect;
  ::GetWindowRect(label, &rect);
  // Only the label's centre is tested, so a label over two backgrounds takes the one under its
  // centre.
  POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  HWND top = ::GetAncestor(label, GA_ROOT);
  // The chain runs from the root window down through each nested child that contains the point.
  std::vector<HWND> chain{top};
  for (HWND at = top;;) {
    POINT local = centre;
    ::ScreenToClient(at, &local);
    HWND below = nullptr;
    // The topmost visible child containing the point, other than the label itself and other
    // labels.
    for (HWND child = ::GetWindow(at, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      // Hidden children and other transparent labels are skipped, since they lay down nothing of
      // their own to show through.
      if (child == label || !::IsWindowVisible(child)) continue;
      wchar_t name[64];
      if (::GetClassNameW(child, name, 64) > 0 && std::wstring_view(name) == kLabelClass) continue;
      RECT childRect;
      ::GetWindowRect(child, &childRect);
      // GW_CHILD followed by GW_HWNDNEXT walks the children from the top of the Z order, so the
      // first hit is the topmost.
      if (::PtInRect(&childRect, centre)) {
        below = child;
        break;
      }
    }
    if (below == nullptr) break;
    chain.push_back(below);
    at = below;
  }
  // The chain is searched deepest first, so the nearest window with a class brush wins.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const auto brush = static_cast<ULONG_PTR>(::GetClassLongPtrW(*it, GCLP_HBRBACKGROUND));
    if (brush == 0) continue;
    // Class brushes may be a system colour's index plus one.
    if (brush <= COLOR_MENUBAR + 1) return ::GetSysColorBrush(static_cast<int>(brush) - 1);
    return reinterpret_cast<HBRUSH>(brush);
  }
  // Reached when no window in the chain has a class brush.
  return ::GetSysColorBrush(COLOR_BTNFACE);
}

// The LabelData comes in as the creation parameter. The window owns it from WM_NCCREATE until
// WM_NCDESTROY deletes it.
LRESULT CALLBACK LabelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read before the switch. It is null for messages before WM_NCCREATE and after WM_NCDESTROY, so
  // every use below checks it.
  auto* data = reinterpret_cast<LabelData*>(::GetWindowLongPtrW(label, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(label, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_NCDESTROY:
      delete data;
      ::SetWindowLongPtrW(label, GWLP_USERDATA, 0);
      break;
    case WM_SETFONT:
      if (data) data->font = reinterpret_cast<HFONT>(wParam);
      // The low word of lParam is the redraw flag. CreateControls passes FALSE, so setting the
      // font at creation paints nothing.
      if (LOWORD(lParam)) ::InvalidateRect(label, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(data ? data->font : nullptr);
    case WM_ERASEBKGND:
      // The parent's background shows through: nothing of the label's own.
      return 1;
    // Mouse input goes to the window beneath, so a label never takes clicks meant for a control
    // under it.
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(label, &paint);
      if (data) {
        RECT rect;
        ::GetClientRect(label, &rect);
        // The buffer is one longer than the text to hold the terminator, then cut back to the
        // text's length.
        const int length = ::GetWindowTextLengthW(label);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        ::GetWindowTextW(label, text.data(), length + 1);
        text.resize(static_cast<std::size_t>(length));
        // Siblings are not drawn in a fixed order, so the label lays down what lies under it
        // (a solid colour throughout this window) before its text.
        ::FillRect(dc, &rect, BrushBeneath(label));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, data->colour);
        // The previous font is selected back before EndPaint.
        HGDIOBJ old = ::SelectObject(
            dc, data->font ? static_cast<HGDIOBJ>(data->font) : ::GetStockObject(DEFAULT_GUI_FONT));
        // Clipped at the label's edges; "&" shown as typed.
        ::DrawTextW(dc, text.c_str(), length, &rect, data->format | DT_NOPREFIX);
        ::SelectObject(dc, old);
      }
      ::EndPaint(label, &paint);
      return 0;
    }
    default:
      break;
  }
  return ::DefWindowProcW(label, message, wParam, lParam);
}

// Notifications of controls inside a group box or picture box reach the main window.
bool IsForwarded(UINT message) {
  // The range WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC covers the control-colour messages, so the
  // main window also answers those for controls nested in boxes.
  return message == WM_COMMAND || message == WM_NOTIFY ||
         (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
}

LRESULT ForwardToParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND parent = ::GetParent(window);
  // Returns 0 when the window has no parent.
  return parent ? ::SendMessageW(parent, message, wParam, lParam) : 0;
}

// Picture boxes have their own class, so forwarding is the only behaviour added to the default
// one.
LRESULT CALLBACK PictureBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsForwarded(message)) return ForwardToParent(box, message, wParam, lParam);
  return ::DefWindowProcW(box, message, wParam, lParam);
}

// CreateControls installs this procedure over the system BUTTON procedure and keeps the original
// in a window property. Every message that is not forwarded goes to that original.
LRESULT CALLBACK GroupBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsForwarded(message)) return ForwardToParent(box, message, wParam, lParam);
  auto original = reinterpret_cast<WNDPROC>(::GetPropW(box, kForwardedProc));
  // The property is removed and the original procedure restored before the final call, so nothing
  // points at this subclass once the window is gone.
  if (message == WM_NCDESTROY) {
    ::RemovePropW(box, kForwardedProc);
    ::SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  }
  return ::CallWindowProcW(original, box, message, wParam, lParam);
}

}  // namespace

// Answers only for windows of the transparent label class that still have their data attached. Any
// other window, or a label past WM_NCDESTROY, gives nullopt.
std::optional<COLORREF> TransparentLabelColour(HWND label) {
  wchar_t name[64];
  if (::GetClassNameW(label, name, 64) == 0 || std::wstring_view(name) != kLabelClass) {
    return std::nullopt;
  }
  const auto* data = reinterpret_cast<const LabelData*>(::GetWindowLongPtrW(label, GWLP_USERDATA));
  if (data == nullptr) return std::nullopt;
  return data->colour;
}

// Converts GBK text through UTF-16. wchar_t is 16 bits on Windows, so each unit copies across
// unchanged; GbkText below is the reverse.
std::wstring WideText(const Text& gbk) {
  const std::u16string wide = TextToU16(gbk, kCpGbk);
  return std::wstring(wide.begin(), wide.end());
}

Text GbkText(const std::wstring& text) {
  const std::u16string wide(text.begin(), text.end());
  return U16ToText(wide, kCpGbk);
}

// Stops with false at the first class that fails for any reason other than already existing. That
// lets Initialise and the constructor both call it and succeed.
bool Win32MainWindow::RegisterClasses(HINSTANCE instance) {
  WNDCLASSEXW main{};
  main.cbSize = sizeof main;
  main.lpfnWndProc = &Win32MainWindow::WindowProc;
  main.hInstance = instance;
  main.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  main.hIconSm = main.hIcon;
  main.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // This is a system colour index plus one, the form that BrushBeneath maps back.
  main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  main.lpszClassName = kMainClass;

  WNDCLASSEXW box{};
  box.cbSize = sizeof box;
  box.lpfnWndProc = &PictureBoxProc;
  box.hInstance = instance;
  box.hCursor = main.hCursor;
  // Picture boxes are painted in the layout's colour by this class brush, which BrushBeneath also
  // finds for labels lying over them.
  box.hbrBackground = ::CreateSolidBrush(ToColour(MainWindowLayout().pictureBoxColour));
  box.lpszClassName = kPictureBoxClass;

  WNDCLASSEXW label{};
  label.cbSize = sizeof label;
  label.lpfnWndProc = &LabelProc;
  label.hInstance = instance;
  label.hCursor = main.hCursor;
  // There is no background brush, because labels paint what lies beneath them themselves.
  label.lpszClassName = kLabelClass;

  for (const WNDCLASSEXW* windowClass : {&main, &box, &label}) {
    if (::RegisterClassExW(windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return false;
    }
  }
  return true;
}

// Passing this as the creation parameter lets WindowProc attach the object at WM_NCCREATE.
// WM_CREATE, and with it every control and the created event, runs inside CreateWindowExW. A
// failed creation leaves Handle() null, which the framework checks.
Win32MainWindow::Win32MainWindow(MainWindowEvents events) : events_(std::move(events)) {
  const WindowLayout& layout = MainWindowLayout();
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterClasses(instance);
  // A fixed frame: caption, system menu and minimize box; no maximize box, no sizing border.
  window_ = ::CreateWindowExW(0, kMainClass, Wide(layout.title).c_str(),
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              layout.storedLeft, layout.storedTop, layout.outerWidth,
                              layout.outerHeight, nullptr, nullptr, instance, this);
}

// The user data is cleared first, so the messages sent during DestroyWindow reach DefWindowProcW
// rather than this object being destroyed.
Win32MainWindow::~Win32MainWindow() {
  if (window_ != nullptr) {
    HWND window = window_;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    window_ = nullptr;
    ::DestroyWindow(window);
  }
  if (figureFont_) ::DeleteObject(figureFont_);
}

// A linear search in creation order. An unknown name, or a control whose creation failed, gives
// null.
HWND Win32MainWindow::Control(std::string_view name) const {
  for (const auto& [controlName, control] : controls_) {
    if (controlName == name) return control;
  }
  return nullptr;
}

// Runs from WM_CREATE. Controls are made in MainWindowControls order, so a parent must come before
// its children.
void Win32MainWindow::CreateControls() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  HGDIOBJ guiFont = ::GetStockObject(DEFAULT_GUI_FONT);
  figureFont_ = CreateLayoutFont(FigureFont());
  int id = kFirstControlId;
  for (const ControlLayout& control : MainWindowControls()) {
    HWND parent = control.parent.empty() ? window_ : Control(control.parent);
    // An unknown parent, or one whose creation failed, falls back to the main window.
    if (parent == nullptr) parent = window_;
    const std::wstring text = Wide(control.text);
    const wchar_t* className = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    void* createParam = nullptr;
    switch (control.kind) {
      case ControlKind::GroupBox:
        className = L"BUTTON";
        // Kept off the labels that lie over it, which draw that part themselves.
        style |= BS_GROUPBOX | WS_CLIPSIBLINGS;
        break;
      case ControlKind::TransparentLabel: {
        className = kLabelClass;
        // Ownership passes to the label window through the creation parameter. It is freed here
        // only if creation fails.
        auto* data = new LabelData;
        if (const LabelStyle* labelStyle = FindLabelStyle(control.name)) {
          data->colour = ToColour(labelStyle->textColour);
          // For example, a style with Left, Top and singleLine false gives DT_LEFT | DT_TOP |
          // DT_WORDBREAK.
          data->format = (labelStyle->horizontal == HorizontalAlign::Left ? DT_LEFT : DT_CENTER) |
                         (labelStyle->vertical == VerticalAlign::Top ? DT_TOP : DT_VCENTER) |
                         (labelStyle->singleLine ? DT_SINGLELINE : DT_WORDBREAK);
        }
        createParam = data;
        break;
      }
      case ControlKind::EditBox:
        className = L"EDIT";
        style |= WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::PushButton:
        className = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
      case ControlKind::PictureBox:
        className = kPictureBoxClass;
        break;
      case ControlKind::ListView:
        className = WC_LISTVIEWW;
        // Report view with clickable header buttons, single selection, no label editing and
        // no sorting.
        style |= WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
    }
    HWND handle = ::CreateWindowExW(exStyle, className, text.c_str(), style, control.left,
                                    control.top, control.width, control.height, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance,
                                    createParam);
    if (handle == nullptr) {
      if (control.kind == ControlKind::TransparentLabel) delete static_cast<LabelData*>(createParam);
      continue;
    }
    // Controls whose label style asks for a font get the figure font; every other control gets the
    // default GUI font.
    const LabelStyle* labelStyle = FindLabelStyle(control.name);
    ::SendMessageW(handle, WM_SETFONT,
                   reinterpret_cast<WPARAM>(labelStyle && labelStyle->font ? figureFont_ : guiFont),
                   FALSE);
    // The original procedure is stored as a property before the swap, since GroupBoxProc reads it
    // on every message.
    if (control.kind == ControlKind::GroupBox) {
      ::SetPropW(handle, kForwardedProc,
                 reinterpret_cast<HANDLE>(::GetWindowLongPtrW(handle, GWLP_WNDPROC)));
      ::SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GroupBoxProc));
    }
    if (control.kind == ControlKind::ListView) {
      ::SendMessageW(handle, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_SUBITEMIMAGES | LVS_EX_INFOTIP,
                     LVS_EX_SUBITEMIMAGES | LVS_EX_INFOTIP);
      int index = 0;
      for (const ColumnLayout& column : ReportListColumns()) {
        std::wstring title = Wide(column.title);
        LVCOLUMNW item{};
        item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        item.fmt = column.align == HorizontalAlign::Left ? LVCFMT_LEFT : LVCFMT_CENTER;
        item.cx = column.width;
        item.pszText = title.data();
        item.iSubItem = index;
        ::SendMessageW(handle, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(&item));
        ++index;
      }
    }
    controls_.emplace_back(control.name, handle);
  }
  // Later controls lie above earlier ones, as in the stored order (透明标签8 and 9 over the
  // third and fourth boxes).
  for (auto& [name, handle] : controls_) {
    ::SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// Messages arriving before WM_NCCREATE, and after WM_NCDESTROY clears the user data, go straight
// to DefWindowProcW.
LRESULT CALLBACK Win32MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  // Setting window_ here lets Handle and CreateControls use it during creation, before
  // CreateWindowExW returns.
  if (message == WM_NCCREATE) self->window_ = window;
  return self->Handle(message, wParam, lParam);
}

LRESULT Win32MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      CreateControls();
      if (events_.created) events_.created();
      return 0;
    case WM_COMMAND:
      // Only clicks carrying the query button's own handle count. lParam is null for menu and
      // accelerator commands.
      if (HIWORD(wParam) == BN_CLICKED && reinterpret_cast<HWND>(lParam) != nullptr &&
          reinterpret_cast<HWND>(lParam) == Control(kQueryButton)) {
        QueryClicked();
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // A fixed frame has no maximized state, whoever asks for it.
      if ((wParam & 0xFFF0) == SC_MAXIMIZE || (wParam & 0xFFF0) == SC_SIZE) return 0;
      break;
    case WM_CLOSE:
      // A query still running keeps a live window to finish on: the window only hides, and
      // goes once that query has returned.
      if (queryRunning_) {
        closed_ = true;
        ::ShowWindow(window_, SW_HIDE);
        return 0;
      }
      closed_ = true;
      ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      break;
    case WM_NCDESTROY: {
      // Cleared before the default call, so the destructor later finds window_ null and does not
      // destroy the window a second time.
      HWND window = window_;
      window_ = nullptr;
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return ::DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

void Win32MainWindow::QueryClicked() {
  if (!events_.queryClicked) return;
  // A click served during a running query's pause reaches the command too, which declines it.
  const bool outer = !queryRunning_;
  queryRunning_ = true;
  events_.queryClicked(*this);
  if (!outer) return;
  queryRunning_ = false;
  // Finishes a close that arrived during the query, when closed_ was set and the window only
  // hidden.
  if (closed_ && window_ != nullptr) ::DestroyWindow(window_);
}

// Reads the edit's text as UTF-16 and converts it to GBK. A missing edit control gives length 0
// and an empty result.
Text Win32MainWindow::Nickname() {
  HWND edit = Control(kNicknameEdit);
  const int length = ::GetWindowTextLengthW(edit);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(edit, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return GbkText(text);
}

void Win32MainWindow::RedrawLabel(HWND label) {
  // The label draws no background: what lies under it is painted again first.
  RECT rect;
  ::GetWindowRect(label, &rect);
  ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&rect), 2);
  ::RedrawWindow(window_, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32MainWindow::SetValueLabel(ValueLabel label, const Text& text) {
  // kValueLabels is indexed by the enum's value, so its order must follow ValueLabel.
  HWND control = Control(kValueLabels[static_cast<int>(label)]);
  if (control == nullptr) return;
  ::SetWindowTextW(control, WideText(text).c_str());
  RedrawLabel(control);
}

void Win32MainWindow::DeleteAllRows() {
  ::SendMessageW(Control(kReportList), LVM_DELETEALLITEMS, 0, 0);
}

// Builds a masked 32-bit image list with one image per picture and hands it to the report list's
// small-image slot. The previous list is destroyed, and the new one is kept in pictures_ for
// SetCellPicture's bounds check.
void Win32MainWindow::SetPictureList(PictureList pictures) {
  HIMAGELIST list = ::ImageList_Create(pictures.CellWidth(), pictures.CellHeight(),
                                       ILC_COLOR32 | ILC_MASK, 0, 1);
  if (list == nullptr) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = pictures.CellWidth();
  info.bmiHeader.biHeight = -pictures.CellHeight();  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  for (int i = 0; i < pictures.Count(); ++i) {
    const CellPicture& picture = *pictures.At(i);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Positions past a picture that cannot be made show none.
    if (bitmap == nullptr) break;
    // The cell's transparent pixels take the top-left pixel's colour, which is the list's
    // mask colour for this picture; an opaque pixel of that very colour is moved off it by
    // its lowest blue bit so that it stays visible.
    const std::uint32_t key = picture.pixels.empty() ? 0 : picture.pixels.front() & 0xFFFFFFu;
    auto* out = static_cast<std::uint32_t*>(bits);
    for (std::size_t p = 0; p < picture.pixels.size(); ++p) {
      const std::uint32_t pixel = picture.pixels[p];
      // Alpha below 0x80 counts as transparent. For example, 0x40FF0000 becomes key, while
      // 0xFF123456 stays 0x123456 with full alpha, or becomes 0x123457 if 0x123456 is the key.
      if ((pixel >> 24) < 0x80) {
        out[p] = key;
      } else {
        const std::uint32_t colour = pixel & 0xFFFFFFu;
        out[p] = 0xFF000000u | (colour == key ? colour ^ 1u : colour);
      }
    }
    // Red is read from bits 16 to 23 and blue from the low byte, as a 32-bit BI_RGB pixel stores
    // them, so the mask matches the bytes written.
    const COLORREF mask = RGB((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF);
    ::ImageList_AddMasked(list, bitmap, mask);
    ::DeleteObject(bitmap);
  }
  auto previous = reinterpret_cast<HIMAGELIST>(::SendMessageW(
      Control(kReportList), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list)));
  // The old list is destroyed only when it is a different list from the new one.
  if (previous != nullptr && previous != list) ::ImageList_Destroy(previous);
  pictures_ = list;
}

// Appends a row with empty text and no image in the first column. Returns the new row's index, or
// the negative result of a failed insert.
int Win32MainWindow::AppendRow() {
  HWND list = Control(kReportList);
  const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  wchar_t empty[] = L"";
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = count;
  item.pszText = empty;
  item.iImage = I_IMAGENONE;
  const int row = static_cast<int>(
      ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return row;
  // No cell shows a picture until one is set for it.
  for (int column = 1; column < static_cast<int>(ReportListColumns().size()); ++column) {
    SetCellPicture(row, column, std::nullopt);
  }
  return row;
}

void Win32MainWindow::SetCellText(int row, int column, const Text& text) {
  HWND list = Control(kReportList);
  // Rows or columns out of range are ignored.
  if (row < 0 || row >= static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) ||
      column < 0 || column >= static_cast<int>(ReportListColumns().size())) {
    return;
  }
  std::wstring wide = WideText(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = wide.data();
  ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void Win32MainWindow::SetCellPicture(int row, int column, std::optional<int> picturePosition) {
  HWND list = Control(kReportList);
  if (row < 0 || row >= static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) ||
      column < 0 || column >= static_cast<int>(ReportListColumns().size())) {
    return;
  }
  const int count = pictures_ ? ::ImageList_GetImageCount(pictures_) : 0;
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iSubItem = column;
  // A missing position, or one outside the current image list, shows no picture. Before any list
  // is set, count is 0, so every position shows none.
  item.iImage = picturePosition && *picturePosition >= 0 && *picturePosition < count
                    ? *picturePosition
                    : I_IMAGENONE;
  ::SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

}  // namespace sellmeter
