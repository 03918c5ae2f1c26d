// The skin engine: a 32-bit DLL the program carries and maps from memory. It is built without
// a C runtime (no TLS directory, imports from system DLLs only) and keeps its state in plain
// statics, so it needs nothing from a loader beyond bound imports and the attach call.
//
// Once a skin is attached, every window of the calling thread, existing and later ones, is
// subclassed: top-level windows get their caption and frame painted in the skin (with their
// own minimize and close buttons), push buttons, group boxes, edit borders and list headers are
// painted in its colours. No window is moved or resized.
#include <windows.h>
#include <commctrl.h>

#include "skin/skin_format.h"

using sellmeter::SkinLook;

extern "C" {
// The compiler may emit these for copies and clears; there is no C runtime to supply them.
void* memcpy(void* to, const void* from, size_t size) {
  // Copies one byte at a time from the lowest address upward and returns the destination pointer,
  // as the standard function does.
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  while (size-- > 0) *t++ = *f++;
  return to;
}
// Only the low byte of value is stored in each byte, matching the standard memset.
void* memset(void* to, int value, size_t size) {
  auto* t = static_cast<unsigned char*>(to);
  while (size-- > 0) *t++ = static_cast<unsigned char>(value);
  return to;
}
}

namespace {

// This id is passed with every subclass procedure. SetWindowSubclass identifies a subclass by
// procedure and id, so skinning the same window again with the same procedure updates it instead
// of stacking a second layer.
constexpr UINT_PTR kSubclassId = 0x5348;
// Pixels between the caption bar's edges and each square button, and between the two buttons.
constexpr int kButtonGap = 2;

// These values are stored in CaptionState::hover and pressed. kNone (0) means the mouse is over no
// button, or holds none down.
enum CaptionButton { kNone = 0, kMinimize = 1, kClose = 2 };

// Holds the state shared by the exports and every subclass procedure. The fonts belong to the
// engine and are replaced on each attach. An opacity of 255 means no layering.
struct Engine {
  bool attached = false;
  SkinLook look;
  HHOOK hook = nullptr;
  BYTE opacity = 255;
  int shadowSize = 0;
  bool shadowOn = false;
  HFONT captionFont = nullptr, buttonFont = nullptr, groupFont = nullptr, headerFont = nullptr;
};
Engine engine;

// Per top-level window: which caption button the mouse is over or holds down.
struct CaptionState {
  HWND window;
  int hover;
  int pressed;
  bool active;
};
// A fixed table of 64 slots, where a null window marks a free slot. Once every slot holds another
// window, StateOf gives null for new windows, so their frame is not painted and their caption
// buttons are not tracked.
CaptionState captions[64];

// Returns the window's slot, or claims the first free one with hover and pressed cleared and
// active set. Because of this, any look-up, even one made while painting, registers the window.
CaptionState* StateOf(HWND window) {
  CaptionState* free = nullptr;
  for (CaptionState& s : captions) {
    if (s.window == window) return &s;
    if (s.window == nullptr && free == nullptr) free = &s;
  }
  if (free != nullptr) *free = CaptionState{window, kNone, kNone, true};
  return free;
}

// Clears every slot holding the window. A later window that reuses the handle then starts from a
// fresh state.
void Forget(HWND window) {
  for (CaptionState& s : captions) {
    if (s.window == window) s.window = nullptr;
  }
}

// The negative height asks GDI for that character height rather than cell height. A width of 0
// lets GDI pick one. The caller owns the returned font.
HFONT MakeFont(const sellmeter::SkinFont& font) {
  return CreateFontA(-static_cast<int>(font.height), 0, 0, 0, font.weight, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH, font.name);
}

// Uses the stock DC brush with its colour set for each call, so no brush is created or deleted.
// The DC keeps the new brush colour afterwards.
void Fill(HDC dc, const RECT& r, COLORREF colour) {
  SetDCBrushColor(dc, colour);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// Draws a one-pixel frame along the inside of r.
void Outline(HDC dc, const RECT& r, COLORREF colour) {
  SetDCBrushColor(dc, colour);
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// A new pen is made for each line and deleted only after the previous pen is selected back in.
// LineTo leaves out the end point, which is why callers add 1 to reach a last pixel.
void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Any window without WS_CHILD counts, including popups and dialogs.
bool IsTopLevel(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0; }

// The non-client geometry in window coordinates: the whole window, the client area, the
// caption bar (between the top border and the client area) and its two buttons.
struct Frame {
  // All rectangles are relative to the window's top-left corner, not the screen.
  RECT window, client, caption, minimize, close;
};

// The client origin is converted to screen coordinates and then offset by the window's screen
// origin. The left border width is taken as the border on every side. Example: a 300×200 window at
// screen (100,100) with its client origin at (104,127) gives client {4,27,…} and caption
// {4,4,296,27}.
Frame FrameOf(HWND hwnd) {
  Frame f{};
  RECT screen;
  GetWindowRect(hwnd, &screen);
  f.window = {0, 0, screen.right - screen.left, screen.bottom - screen.top};
  RECT client;
  GetClientRect(hwnd, &client);
  POINT origin = {0, 0};
  ClientToScreen(hwnd, &origin);
  f.client = {origin.x - screen.left, origin.y - screen.top, origin.x - screen.left + client.right,
              origin.y - screen.top + client.bottom};
  const int border = f.client.left;
  f.caption = {border, border, f.window.right - border, f.client.top};
  // The buttons are squares as tall as the caption minus both gaps. For a caption of 23 pixels,
  // size is 19, close is {275,6,294,25} and minimize is {254,6,273,25}.
  const int size = (f.caption.bottom - f.caption.top) - 2 * kButtonGap;
  f.close = {f.caption.right - kButtonGap - size, f.caption.top + kButtonGap,
             f.caption.right - kButtonGap, f.caption.bottom - kButtonGap};
  f.minimize = {f.close.left - kButtonGap - size, f.close.top, f.close.left - kButtonGap,
                f.close.bottom};
  return f;
}

// A pressed button takes precedence over a hovered one. Close draws two diagonals, and minimize
// draws a bar along the glyph's bottom.
void PaintCaptionButton(HDC dc, const RECT& r, int which, const CaptionState& s) {
  const SkinLook& k = engine.look;
  const COLORREF face = s.pressed == which ? k.caption.buttonPressed
                        : s.hover == which ? k.caption.buttonHover
                                           : k.caption.buttonFace;
  Fill(dc, r, face);
  const int inset = (r.bottom - r.top) / 4;
  // The inset is a quarter of the button height. For a height of 19 it is 4, so the glyph spans
  // left+4 to right−5.
  const int l = r.left + inset, t = r.top + inset, rr = r.right - inset - 1, b = r.bottom - inset - 1;
  if (which == kClose) {
    Line(dc, l, t, rr + 1, b + 1, k.caption.glyph);
    Line(dc, rr, t, l - 1, b + 1, k.caption.glyph);
  } else {
    Line(dc, l, b, rr + 1, b, k.caption.glyph);
  }
}

// Paints the whole frame through the window DC. It returns without drawing when the window has no
// state slot or no DC is had.
void PaintFrame(HWND hwnd) {
  CaptionState* s = StateOf(hwnd);
  if (s == nullptr) return;
  const SkinLook& k = engine.look;
  const Frame f = FrameOf(hwnd);
  HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) return;
  // Without this exclusion, filling f.window would paint over the client area's content.
  ExcludeClipRect(dc, f.client.left, f.client.top, f.client.right, f.client.bottom);
  Fill(dc, f.window, s->active ? k.frame.active : k.frame.inactive);
  // A window without a caption bar gets only the frame colour.
  if (f.caption.bottom > f.caption.top) {
    Fill(dc, f.caption, s->active ? k.caption.active : k.caption.inactive);
    char title[256];
    const int length = GetWindowTextA(hwnd, title, sizeof title);
    RECT text = f.caption;
    text.left += 6;
    // The title ends before the minimize button and is cut with an ellipsis if it is too long.
    text.right = f.minimize.left - kButtonGap;
    HGDIOBJ old = SelectObject(dc, engine.captionFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, k.caption.text);
    DrawTextA(dc, title, length, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    PaintCaptionButton(dc, f.minimize, kMinimize, *s);
    PaintCaptionButton(dc, f.close, kClose, *s);
  }
  ReleaseDC(hwnd, dc);
}

// The low and high words hold signed screen coordinates. The cast to short keeps positions left of
// or above the primary monitor negative before they are moved into window coordinates.
int CaptionButtonAt(HWND hwnd, LPARAM screenPoint) {
  RECT screen;
  GetWindowRect(hwnd, &screen);
  const POINT p = {static_cast<short>(LOWORD(screenPoint)) - screen.left,
                   static_cast<short>(HIWORD(screenPoint)) - screen.top};
  const Frame f = FrameOf(hwnd);
  if (PtInRect(&f.close, p)) return kClose;
  if (PtInRect(&f.minimize, p)) return kMinimize;
  return kNone;
}

LRESULT CALLBACK TopLevelProc(HWND hwnd, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  CaptionState* s = StateOf(hwnd);
  switch (message) {
    // Returning without calling the default handler stops the standard frame from being drawn over
    // the skin.
    case WM_NCPAINT:
      PaintFrame(hwnd);
      return 0;
    // Returning TRUE lets the activation change go ahead. The default handler is skipped so it
    // does not draw its own caption.
    case WM_NCACTIVATE:
      if (s != nullptr) s->active = w != FALSE;
      PaintFrame(hwnd);
      return TRUE;
    case WM_SETTEXT: {
      // The default handler paints the caption itself.
      const LRESULT r = DefWindowProcA(hwnd, message, w, l);
      PaintFrame(hwnd);
      return r;
    }
    // Only the two skinned buttons are overridden. Every other point keeps the default hit-test
    // code, so moving and sizing still work.
    case WM_NCHITTEST: {
      const int button = CaptionButtonAt(hwnd, l);
      if (button == kClose) return HTCLOSE;
      if (button == kMinimize) return HTMINBUTTON;
      break;
    }
    // w holds the hit-test code. The frame is repainted only when the hovered button changes.
    // Tracking is asked for again on each move so that WM_NCMOUSELEAVE follows.
    case WM_NCMOUSEMOVE:
      if (s != nullptr) {
        const int hover = w == HTCLOSE ? kClose : w == HTMINBUTTON ? kMinimize : kNone;
        if (hover != s->hover) {
          s->hover = hover;
          PaintFrame(hwnd);
        }
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE | TME_NONCLIENT, hwnd, 0};
        TrackMouseEvent(&track);
      }
      break;
    // Clearing pressed means a button released after the mouse has left passes to the default
    // handler without sending a command.
    case WM_NCMOUSELEAVE:
      if (s != nullptr) {
        s->hover = kNone;
        s->pressed = kNone;
        PaintFrame(hwnd);
      }
      break;
    // Consuming the press keeps the default handler from starting its own button tracking for
    // these areas.
    case WM_NCLBUTTONDOWN:
      if ((w == HTCLOSE || w == HTMINBUTTON) && s != nullptr) {
        s->pressed = w == HTCLOSE ? kClose : kMinimize;
        PaintFrame(hwnd);
        return 0;
      }
      break;
    // The command is sent only when the release lands on the pressed button. It is posted, so it
    // runs after this message returns. A release elsewhere just cancels the press.
    case WM_NCLBUTTONUP:
      if (s != nullptr && s->pressed != kNone) {
        const int released = w == HTCLOSE ? kClose : w == HTMINBUTTON ? kMinimize : kNone;
        const int pressed = s->pressed;
        s->pressed = kNone;
        PaintFrame(hwnd);
        if (released == pressed) {
          PostMessageA(hwnd, WM_SYSCOMMAND, pressed == kClose ? SC_CLOSE : SC_MINIMIZE, 0);
        }
        return 0;
      }
      break;
    case WM_NCDESTROY:
      Forget(hwnd);
      break;
  }
  return DefSubclassProc(hwnd, message, w, l);
}

// The face colour depends only on the pushed and hot bits of BM_GETSTATE. Up to 255 characters of
// text are drawn centred on the face.
void PaintPushButton(HWND hwnd, HDC dc) {
  const SkinLook& k = engine.look;
  RECT r;
  GetClientRect(hwnd, &r);
  const LRESULT state = SendMessageA(hwnd, BM_GETSTATE, 0, 0);
  const COLORREF face = (state & BST_PUSHED) ? k.button.pressed
                        : (state & BST_HOT)  ? k.button.hover
                                             : k.button.face;
  Fill(dc, r, face);
  Outline(dc, r, k.button.border);
  wchar_t text[256];
  const int length = GetWindowTextW(hwnd, text, 256);
  HGDIOBJ old = SelectObject(dc, engine.buttonFont);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, k.button.text);
  DrawTextW(dc, text, length, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  SelectObject(dc, old);
}

// The box line runs at half the label height, through the text. The label area is filled with the
// window face to cut a gap in the line. Example: a 16-pixel high label puts the line at top+8, and
// the text at left+10 leaves 2 pixels on each side.
void PaintGroupBox(HWND hwnd, HDC dc) {
  const SkinLook& k = engine.look;
  RECT r;
  GetClientRect(hwnd, &r);
  wchar_t text[256];
  const int length = GetWindowTextW(hwnd, text, 256);
  HGDIOBJ old = SelectObject(dc, engine.groupFont);
  SIZE extent = {0, 0};
  GetTextExtentPoint32W(dc, text, length, &extent);
  const int lineY = r.top + extent.cy / 2;
  RECT box = {r.left, lineY, r.right, r.bottom};
  Outline(dc, box, k.groupBox.line);
  if (length > 0) {
    RECT label = {r.left + 8, r.top, r.left + 12 + extent.cx, r.top + extent.cy};
    Fill(dc, label, k.window.face);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, k.groupBox.text);
    TextOutW(dc, r.left + 10, r.top, text, length);
  }
  SelectObject(dc, old);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  // The style is read on every message, so a button whose style changes away from push or group
  // box is passed through untouched.
  const LONG kind = GetWindowLongA(hwnd, GWL_STYLE) & BS_TYPEMASK;
  const bool push = kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
  const bool group = kind == BS_GROUPBOX;
  if (!push && !group) return DefSubclassProc(hwnd, message, w, l);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (push) PaintPushButton(hwnd, dc); else PaintGroupBox(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Erasing is skipped because painting fills the whole client area or draws over it.
    case WM_ERASEBKGND:
      return 1;
    // These messages can change the pushed or hot state, the text or the enabled state. The
    // default runs first, then the button is invalidated without erasing so it repaints in its new
    // state.
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case BM_SETSTATE:
    case WM_SETTEXT:
    case WM_ENABLE: {
      const LRESULT r = DefSubclassProc(hwnd, message, w, l);
      InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
  }
  return DefSubclassProc(hwnd, message, w, l);
}

// The edit paints itself first, then its border is overdrawn. This happens only for edits with a
// client edge or a plain border.
LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  const LRESULT r = DefSubclassProc(hwnd, message, w, l);
  if (message == WM_NCPAINT || message == WM_SETFOCUS || message == WM_KILLFOCUS) {
    // Only the border changes: it is painted over what the edit drew outside its client area.
    if ((GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0 ||
        (GetWindowLongA(hwnd, GWL_STYLE) & WS_BORDER) != 0) {
      HDC dc = GetWindowDC(hwnd);
      RECT screen;
      GetWindowRect(hwnd, &screen);
      RECT all = {0, 0, screen.right - screen.left, screen.bottom - screen.top};
      const COLORREF colour = GetFocus() == hwnd ? engine.look.editBorder.focused
                                                 : engine.look.editBorder.normal;
      // The outer ring shows focus. The inner ring, in the window face colour, covers the second
      // pixel of a sunken client edge.
      Outline(dc, all, colour);
      InflateRect(&all, -1, -1);
      Outline(dc, all, engine.look.window.face);
      ReleaseDC(hwnd, dc);
    }
  }
  return r;
}

// Takes over all header painting: a background fill, then each item's text, with a divider on its
// right edge.
LRESULT CALLBACK HeaderProc(HWND hwnd, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT) return DefSubclassProc(hwnd, message, w, l);
  const SkinLook& k = engine.look;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT all;
  GetClientRect(hwnd, &all);
  Fill(dc, all, k.listHeader.face);
  HGDIOBJ old = SelectObject(dc, engine.headerFont);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, k.listHeader.text);
  const int count = static_cast<int>(SendMessageW(hwnd, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT r;
    // An item whose rectangle cannot be read is skipped, and nothing is drawn for it.
    if (!SendMessageW(hwnd, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r))) continue;
    wchar_t text[128] = {};
    HDITEMW item = {};
    item.mask = HDI_TEXT | HDI_FORMAT;
    item.pszText = text;
    item.cchTextMax = 128;
    // The text is cut to 127 characters and always ends in a NUL because the buffer starts zeroed.
    SendMessageW(hwnd, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    RECT label = r;
    // Leaves 6 pixels of padding on each side of the text.
    InflateRect(&label, -6, 0);
    const UINT align = (item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER  ? DT_CENTER
                       : (item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT ? DT_RIGHT
                                                                    : DT_LEFT;
    DrawTextW(dc, text, -1, &label, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | align);
    Line(dc, r.right - 1, r.top + 2, r.right - 1, r.bottom - 2, k.listHeader.divider);
  }
  Line(dc, all.left, all.bottom - 1, all.right, all.bottom - 1, k.listHeader.divider);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
  return 0;
}

// At full opacity the layered style is removed so the window is drawn normally. Otherwise the
// style is set first, as SetLayeredWindowAttributes works only on layered windows.
void ApplyLayering(HWND hwnd) {
  LONG ex = GetWindowLongA(hwnd, GWL_EXSTYLE);
  if (engine.opacity == 255) {
    if (ex & WS_EX_LAYERED) SetWindowLongA(hwnd, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
  } else {
    if (!(ex & WS_EX_LAYERED)) SetWindowLongA(hwnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    SetLayeredWindowAttributes(hwnd, 0, engine.opacity, LWA_ALPHA);
  }
}

// CS_DROPSHADOW is a class style, so it changes every window of that class. shadowSize is only
// tested against 0. The class is written only when the style actually changes.
void ApplyShadow(HWND hwnd) {
  const ULONG_PTR style = GetClassLongPtrA(hwnd, GCL_STYLE);
  const bool want = engine.shadowOn && engine.shadowSize > 0;
  const ULONG_PTR next = want ? (style | CS_DROPSHADOW) : (style & ~ULONG_PTR{CS_DROPSHADOW});
  if (next != style) SetClassLongPtrA(hwnd, GCL_STYLE, next);
}

// The top-level test comes first, so a top-level window of any class gets the frame procedure.
// Windows of other child classes are left alone. Class names are compared without case.
void Skin(HWND hwnd) {
  // A class name longer than 31 characters is cut off and so matches none of the names.
  char kind[32] = {};
  GetClassNameA(hwnd, kind, sizeof kind);
  SUBCLASSPROC proc = nullptr;
  if (IsTopLevel(hwnd)) {
    proc = TopLevelProc;
  } else if (lstrcmpiA(kind, "Button") == 0) {
    proc = ButtonProc;
  } else if (lstrcmpiA(kind, "Edit") == 0) {
    proc = EditProc;
  } else if (lstrcmpiA(kind, WC_HEADERA) == 0) {
    proc = HeaderProc;
  }
  if (proc == nullptr) return;
  SetWindowSubclass(hwnd, proc, kSubclassId, 0);
  if (proc == TopLevelProc) {
    StateOf(hwnd);
    ApplyLayering(hwnd);
    ApplyShadow(hwnd);
    // SWP_FRAMECHANGED makes the system recompute and repaint the non-client area at once.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

BOOL CALLBACK SkinChild(HWND hwnd, LPARAM) {
  Skin(hwnd);
  return TRUE;
}

// EnumChildWindows visits every descendant, not just direct children, so nested controls are
// skinned as well.
BOOL CALLBACK SkinTopLevel(HWND hwnd, LPARAM) {
  Skin(hwnd);
  EnumChildWindows(hwnd, SkinChild, 0);
  return TRUE;
}

// For HCBT_CREATEWND, w is the window about to be created, so it is subclassed before its first
// paint. Every event is passed on down the hook chain.
LRESULT CALLBACK CreationHook(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_CREATEWND) Skin(reinterpret_cast<HWND>(w));
  return CallNextHookEx(engine.hook, code, w, l);
}

// EnumThreadWindows gives only top-level windows, so child controls are never layered.
BOOL CALLBACK Relayer(HWND hwnd, LPARAM) {
  ApplyLayering(hwnd);
  ApplyShadow(hwnd);
  return TRUE;
}

// The previous font is deleted before it is replaced. Windows pick up the new font at their next
// paint.
void ReplaceFont(HFONT* font, const sellmeter::SkinFont& with) {
  if (*font != nullptr) DeleteObject(*font);
  *font = MakeFont(with);
}

}  // namespace

extern "C" {

// Attaches the skin block to the windows of the calling thread. 1 when the block was taken;
// 0, with nothing changed, when it was refused. text, a, b and c are not used.
__declspec(dllexport) int WINAPI SkinH_AttachRes(const unsigned char* skin, int length,
                                                const char*, int, int, int) {
  // The skin is parsed into a local first, so a refused block leaves the engine's look and fonts
  // as they were. A negative length is refused before the size_t cast.
  SkinLook look;
  if (length < 0 ||
      sellmeter::ParseSkin(skin, static_cast<size_t>(length), &look) != sellmeter::SkinError::kNone) {
    return 0;
  }
  engine.look = look;
  ReplaceFont(&engine.captionFont, look.caption.font);
  ReplaceFont(&engine.buttonFont, look.button.font);
  ReplaceFont(&engine.groupFont, look.groupBox.font);
  ReplaceFont(&engine.headerFont, look.listHeader.font);
  engine.attached = true;
  // The hook is installed only once. It is bound to this thread, so only windows this thread
  // creates are skinned on creation.
  if (engine.hook == nullptr) {
    engine.hook = SetWindowsHookExA(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
  }
  // Skins the thread's existing windows, which the creation hook never sees.
  EnumThreadWindows(GetCurrentThreadId(), SkinTopLevel, 0);
  return 1;
}

// opacity 0 (invisible) to 255 (opaque) for the skinned top-level windows; shadowSize 0 for no
// shadow, above 0 for the system drop shadow while SkinH_SetAero has it on. The other
// arguments are not used. 1 when taken, 0 for values out of range.
__declspec(dllexport) int WINAPI SkinH_AdjustAero(int opacity, int, int, int shadowSize, int, int,
                                                 int, int, int) {
  if (opacity < 0 || opacity > 255 || shadowSize < 0) return 0;
  engine.opacity = static_cast<BYTE>(opacity);
  engine.shadowSize = shadowSize;
  // Before any attach, the values are only stored, and Skin applies them later.
  if (engine.attached) EnumThreadWindows(GetCurrentThreadId(), Relayer, 0);
  return 1;
}

// 1 turns the shadow on, 0 off.
__declspec(dllexport) int WINAPI SkinH_SetAero(int on) {
  // Any non-zero value turns the shadow on.
  engine.shadowOn = on != 0;
  if (engine.attached) EnumThreadWindows(GetCurrentThreadId(), Relayer, 0);
  return 1;
}

// Returns TRUE for every reason code, so a loader's process attach succeeds. It does no work of
// its own.
BOOL WINAPI EngineEntry(HINSTANCE, DWORD, LPVOID) { return TRUE; }

}  // extern "C"
