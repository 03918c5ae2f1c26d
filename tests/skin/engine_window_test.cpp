// The engine on a real window under a display: a top-level window with a push button, a group
// box, an edit box and a report list is drawn, then skinned by the set-up. The skin's colours
// are checked at named points, and no control moves.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "skin/skin_format.h"
#include "skin/skin_setup.h"
#include "skin/skin_startup.h"
#include "skin/stored_skin.h"

namespace sellmeter {
namespace {

// Drains the message queue in 20 rounds with 10 ms sleeps, about 200 ms in all. Paints and posted
// messages from creation, skinning and redraw are handled before any pixel is read.
void Pump() {
  for (int round = 0; round < 20; ++round) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

// Gives the child's window rectangle in its parent's client coordinates; the RECT is passed as its
// two corner POINTs.
RECT InParent(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Uses the window DC, so the coordinates include the non-client area such as the caption and
// borders.
COLORREF PixelOfWindow(HWND window, int x, int y) {
  HDC dc = GetWindowDC(window);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return c;
}

// Uses the client DC, so (0,0) is the client area's top-left corner.
COLORREF PixelOfClient(HWND window, int x, int y) {
  HDC dc = GetDC(window);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return c;
}

TEST(EngineWindowTest, TheSetUpDrawsTheWindowInTheSkinWithoutMovingAControl) {
  // The list-view and standard control classes are registered before WC_LISTVIEWW windows are
  // created.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSW kind = {};
  kind.lpfnWndProc = DefWindowProcW;
  kind.hInstance = GetModuleHandleW(nullptr);
  kind.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  kind.lpszClassName = L"SkinTestWindow";
  RegisterClassW(&kind);
  // Created without WS_VISIBLE; it is shown only after all children and columns exist.
  HWND top = CreateWindowExW(0, L"SkinTestWindow", L"Skin test",
                             WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 40, 40,
                             420, 330, nullptr, nullptr, kind.hInstance, nullptr);
  // CreateWindowExW returning null is taken as no display being present, and the test stops here.
  ASSERT_NE(top, nullptr) << "no display: " << GetLastError();
  const DWORD child = WS_CHILD | WS_VISIBLE;
  HWND button = CreateWindowExW(0, L"Button", L"Query", child | BS_PUSHBUTTON, 20, 20, 100, 30,
                                top, nullptr, nullptr, nullptr);
  HWND group = CreateWindowExW(0, L"Button", L"Figures", child | BS_GROUPBOX, 20, 70, 200, 100,
                               top, nullptr, nullptr, nullptr);
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", L"nick", child, 240, 20, 140, 24, top,
                              nullptr, nullptr, nullptr);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", child | LVS_REPORT, 20, 190, 360, 90, top,
                              nullptr, nullptr, nullptr);
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 120;
  column.pszText = const_cast<wchar_t*>(L"Title");
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  column.pszText = const_cast<wchar_t*>(L"Price");
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  ShowWindow(top, SW_SHOW);
  SetForegroundWindow(top);
  UpdateWindow(top);
  Pump();
  // The report list's column header is a separate child window, so its face is sampled through its
  // own DC.
  const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);

  std::vector<HWND> children = {button, group, edit, list};
  std::vector<RECT> before;
  // Positions are recorded before skinning so that any move or resize by the set-up shows up
  // later.
  for (HWND c : children) before.push_back(InParent(c));
  RECT clientBefore;
  GetClientRect(top, &clientBefore);

  SkinLook look;
  // The stored skin is parsed here only to learn the colours the checks expect.
  ASSERT_EQ(ParseSkin(StoredSkin().data(), StoredSkin().size(), &look), SkinError::kNone);
  // Named points: the caption bar, the button's face, the list header's face.
  POINT clientOrigin = {0, 0};
  ClientToScreen(top, &clientOrigin);
  RECT outer;
  GetWindowRect(top, &outer);
  // Samples the middle of the band between the window top and the client top, plus one. For
  // example, a 31 px band gives 15 + 1 = 16.
  const int captionY = (clientOrigin.y - outer.top) / 2 + 1;
  const POINT captionPoint = {30, captionY};
  const POINT buttonPoint = {4, 15};
  RECT headerItem;
  SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&headerItem));
  const POINT headerPoint = {headerItem.left + 2, headerItem.top + 2};
  // Before skinning these pixels must differ from the skin's colours, so the equality checks after
  // SetUpSkin prove the skin drew them.
  EXPECT_NE(PixelOfClient(button, buttonPoint.x, buttonPoint.y), look.button.face);
  EXPECT_NE(PixelOfClient(header, headerPoint.x, headerPoint.y), look.listHeader.face);

  std::vector<std::function<void()>> exitHandlers;
  // SkinStartup hands over exit handlers; they are kept and run at the end, after the window is
  // gone.
  SkinStartup([&](std::function<void()> handler) { exitHandlers.push_back(handler); });
  ASSERT_NE(SkinModule()->GetBase(), 0u);
  SetUpSkin();
  // Invalidating the frame and all children with RDW_UPDATENOW repaints the caption and every
  // control before the pump.
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN |
                                          RDW_UPDATENOW);
  Pump();

  // The expected caption colour depends on activation, because SetForegroundWindow may not make
  // the window active.
  const bool active = GetActiveWindow() == top;
  // A band of 8 px or less is treated as no caption to sample, which fails the test instead of
  // silently passing it.
  if (clientOrigin.y - outer.top > 8) {
    EXPECT_EQ(PixelOfWindow(top, captionPoint.x, captionPoint.y),
              active ? look.caption.active : look.caption.inactive);
  } else {
    ADD_FAILURE() << "the window has no caption area to check";
  }
  EXPECT_EQ(PixelOfClient(button, buttonPoint.x, buttonPoint.y), look.button.face);
  EXPECT_EQ(PixelOfClient(header, headerPoint.x, headerPoint.y), look.listHeader.face);
  const COLORREF editBorder = PixelOfWindow(edit, 0, 0);
  // The edit may or may not hold focus, so either border colour is accepted.
  EXPECT_TRUE(editBorder == look.editBorder.normal || editBorder == look.editBorder.focused);

  // Each control must keep its exact rectangle, and the client area its size.
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_TRUE(SameRect(InParent(children[i]), before[i])) << "control " << i;
  }
  RECT clientAfter;
  GetClientRect(top, &clientAfter);
  EXPECT_TRUE(SameRect(clientAfter, clientBefore));

  // The window is destroyed first; then the skin's exit handlers run.
  DestroyWindow(top);
  for (auto& handler : exitHandlers) handler();
}

}  // namespace
}  // namespace sellmeter
