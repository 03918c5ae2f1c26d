// The Win32 main window against its stored layout, and a click on its query button against the
// stand-in service (its address in SELLMETER_TEST_SERVICE, host:port), through the real
// request engines, the platform's regex engine and the picture decoders.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_layout.h"
#include "app/win32/win32_framework.h"
#include "app/win32/win32_main_window.h"
#include "query/run_query.h"

namespace sellmeter {
namespace {

// Two passes: the first call, with no output buffer, returns the UTF-16 length needed, and the
// second fills a string of exactly that size. Empty input returns early because a zero length
// makes the call fail and return 0.
std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// Reads into a fixed buffer of 512 units, so longer texts come back cut at 511 characters; the
// tests only compare shorter texts.
std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  ::GetWindowTextW(window, text, 512);
  return text;
}

// LVM_GETITEMTEXTW takes the row in wParam and the column in iSubItem, and the control copies the
// cell text into the supplied buffer.
std::wstring CellText(HWND list, int row, int column) {
  wchar_t text[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 512;
  ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

// Only the image index is requested; the tests read a negative index as a cell without a picture.
int CellImage(HWND list, int row, int column) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iSubItem = column;
  ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.iImage;
}

int RowCount(HWND list) { return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// Serves what is waiting, as the message loop would between events.
void Pump() {
  // The two ranges leave out WM_QUIT, so a quit posted by a closing window stays queued for
  // TearDown or the close test to find. The loop stops as soon as nothing is waiting and never
  // blocks.
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, WM_QUIT - 1, PM_REMOVE) ||
         ::PeekMessageW(&message, nullptr, WM_QUIT + 1, 0xFFFFFFFF, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// The pixels of one picture of an image list drawn over a background of the given colour.
std::vector<std::uint32_t> DrawImage(HIMAGELIST list, int index, std::uint32_t background) {
  // A 60 by 60 bitmap with negative height is top-down, so index p is row p / 60 and column p %
  // 60, the same order as the decoded picture's pixels; 3600 is 60 times 60.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 60;
  info.bmiHeader.biHeight = -60;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  auto* pixels = static_cast<std::uint32_t*>(bits);
  // The background is filled first so that any pixel the image list leaves untouched shows it.
  std::fill(pixels, pixels + 3600, background);
  ::ImageList_Draw(list, index, dc, 0, 0, ILD_NORMAL);
  ::GdiFlush();
  // Copied only after GdiFlush, so batched drawing has reached the bits.
  std::vector<std::uint32_t> out(pixels, pixels + 3600);
  // The top byte is cleared so only the colour part is compared with the decoded pixels' low 24
  // bits.
  for (auto& pixel : out) pixel &= 0xFFFFFFu;
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::DeleteObject(bitmap);
  return out;
}

// Tests call Open themselves instead of opening in SetUp, so the query subclass's SetUp can skip a
// test before any window is made.
class Win32WindowTest : public ::testing::Test {
 protected:
  void Open() {
    MainWindowEvents events;
    // reportUrl is read at click time, so a test can change it between two clicks.
    events.queryClicked = [this](QueryWindow& w) {
      QueryOptions options;
      options.reportUrl = reportUrl;
      // The engine reports 1-based rows; they are stored under row - 1 to match list indexes. A
      // failed picture is stored as nullopt, so every reported row has an entry, which
      // ExpectFilled asserts.
      options.pictureDone = [this](int row, int, const CellPicture* picture) {
        if (picture) decoded[row - 1] = *picture;
        else decoded[row - 1] = std::nullopt;
      };
      // The outcome is added only after RunQuery returns, so a click served inside a running query
      // records its outcome before the outer one.
      outcomes.push_back(RunQuery(w, options));
    };
    framework = std::make_unique<Win32Framework>();
    framework->Initialise();
    framework->CreateMainWindow(events);
    window = framework->MainWindow();
    ASSERT_NE(window, nullptr);
    // A null handle here usually means the test runs without a desktop session.
    ASSERT_NE(window->Handle(), nullptr) << "no window: is there a display?";
    // Serves the messages creation left queued before any check reads the window.
    Pump();
  }
  void TearDown() override {
    framework.reset();
    // A window that closed itself asked the loop to end; this thread has no loop to end.
    MSG message;
    // A WM_QUIT left here would be seen by later tests on the same thread, for example by the
    // close test's final check.
    while (::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  void Click() {
    // Cleared on every click so ExpectFilled judges only pictures reported by the latest query.
    decoded.clear();
    ::SendMessageW(window->Control(kQueryButton), BM_CLICK, 0, 0);
    // The click runs the query synchronously; the pump then serves whatever it left posted.
    Pump();
  }
  HWND List() { return window->Control(kReportList); }

  std::unique_ptr<Win32Framework> framework;
  Win32MainWindow* window = nullptr;
  // Empty unless the query fixture's SetUp sets it.
  Text reportUrl;
  std::map<int, std::optional<CellPicture>> decoded;  // by 0-based row
  // One entry per RunQuery call, in the order the calls returned.
  std::vector<QueryOutcome> outcomes;
};

TEST_F(Win32WindowTest, ControlsStandAtTheirPlacesWithTextsFontsAndColours) {
  Open();
  HGDIOBJ guiFont = ::GetStockObject(DEFAULT_GUI_FONT);
  for (const ControlLayout& control : MainWindowControls()) {
    SCOPED_TRACE(std::string(control.name));
    HWND handle = window->Control(control.name);
    ASSERT_NE(handle, nullptr);
    // A control with no parent named in the layout belongs to the main window itself.
    HWND parent = control.parent.empty() ? window->Handle() : window->Control(control.parent);
    EXPECT_EQ(::GetParent(handle), parent);
    RECT rect;
    ::GetWindowRect(handle, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    // MapWindowPoints with two points turns the rectangle's screen corners into the parent's
    // client coordinates, so they compare directly with the layout's offsets.
    EXPECT_EQ(rect.left, control.left);
    EXPECT_EQ(rect.top, control.top);
    EXPECT_EQ(rect.right - rect.left, control.width);
    EXPECT_EQ(rect.bottom - rect.top, control.height);
    if (control.kind != ControlKind::ListView) {
      EXPECT_EQ(WindowText(handle), Wide(control.text));
    }

    // Unstyled controls other than picture boxes must carry the stock GUI font.
    auto font = reinterpret_cast<HFONT>(::SendMessageW(handle, WM_GETFONT, 0, 0));
    const LabelStyle* style = FindLabelStyle(control.name);
    // A label style with a font requires exactly these font values; only such labels are held to
    // them.
    if (style && style->font) {
      LOGFONTW logFont{};
      ASSERT_NE(::GetObjectW(font, sizeof logFont, &logFont), 0);
      EXPECT_EQ(std::wstring(logFont.lfFaceName), L"Georgia");
      EXPECT_EQ(logFont.lfHeight, -21);
      EXPECT_EQ(logFont.lfWeight, 400);
      EXPECT_EQ(logFont.lfQuality, 1);
      EXPECT_EQ(logFont.lfPitchAndFamily, 0x12);
      EXPECT_EQ(logFont.lfOutPrecision, 3);
      EXPECT_EQ(logFont.lfClipPrecision, 2);
    } else if (control.kind != ControlKind::PictureBox) {
      EXPECT_EQ(font, guiFont);
    }
    // Each styled control must report a transparent colour equal to its style's text colour; every
    // other control must report none.
    if (style) {
      const Rgb colour = style->textColour;
      EXPECT_EQ(TransparentLabelColour(handle), RGB(colour.red, colour.green, colour.blue));
    } else {
      EXPECT_FALSE(TransparentLabelColour(handle).has_value());
    }
    // Picture boxes must have the blue class background brush and no border or edge styles.
    if (control.kind == ControlKind::PictureBox) {
      LOGBRUSH brush{};
      ::GetObjectW(reinterpret_cast<HBRUSH>(::GetClassLongPtrW(handle, GCLP_HBRBACKGROUND)),
                   sizeof brush, &brush);
      EXPECT_EQ(brush.lbColor, RGB(0, 136, 255));
      EXPECT_EQ(::GetWindowLongW(handle, GWL_STYLE) & WS_BORDER, 0);
      EXPECT_EQ(::GetWindowLongW(handle, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), 0);
    }
  }
  // At start: the default nickname, empty figures, an empty list without pictures.
  EXPECT_EQ(WindowText(window->Control(kNicknameEdit)), L"shopnick01");
  // Every value label starts empty.
  for (std::string_view label : kValueLabels) EXPECT_EQ(WindowText(window->Control(label)), L"");
  EXPECT_EQ(RowCount(List()), 0);
  // No small image list is attached before the first query.
  EXPECT_EQ(::SendMessageW(List(), LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0);
}

TEST_F(Win32WindowTest, ReportListHasItsEightColumnsAndStyles) {
  Open();
  HWND list = List();
  const auto columns = ReportListColumns();
  HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
  // The header must report exactly eight columns, which the loop below indexes.
  EXPECT_EQ(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 8);
  for (int i = 0; i < 8; ++i) {
    wchar_t title[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = title;
    column.cchTextMax = 64;
    ASSERT_TRUE(::SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(&column)));
    const ColumnLayout& expected = columns[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::wstring(title), Wide(expected.title)) << i;
    EXPECT_EQ(column.cx, expected.width) << i;
    // Only the justification bits are compared; a layout alignment of Left expects LVCFMT_LEFT and
    // any other alignment expects centring.
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK,
              expected.align == HorizontalAlign::Left ? LVCFMT_LEFT : LVCFMT_CENTER)
        << i;
  }
  const LONG style = ::GetWindowLongW(list, GWL_STYLE);
  EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_NE(style & LVS_SINGLESEL, 0);
  // Label editing, sorting, sort-free headers and a hidden header must all be off.
  EXPECT_EQ(style & (LVS_EDITLABELS | LVS_SORTASCENDING | LVS_SORTDESCENDING | LVS_NOSORTHEADER |
                     LVS_NOCOLUMNHEADER),
            0);
  const auto extended = ::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  // Both sub-item images and info tips must be on, since pictures stand in column 1.
  EXPECT_EQ(extended & (LVS_EX_SUBITEMIMAGES | LVS_EX_INFOTIP),
            LVS_EX_SUBITEMIMAGES | LVS_EX_INFOTIP);
  EXPECT_EQ(extended & (LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES), 0);
}

TEST_F(Win32WindowTest, FrameIsFixedCentredAndCannotBeMaximized) {
  Open();
  HWND handle = window->Handle();
  EXPECT_EQ(WindowText(handle), L"Sellmeter");
  const LONG style = ::GetWindowLongW(handle, GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  RECT before;
  ::GetWindowRect(handle, &before);
  EXPECT_EQ(before.right - before.left, 911);
  EXPECT_EQ(before.bottom - before.top, 747);
  RECT area;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // Centred in the work area with integer division: a work area 1920 wide starting at 0 gives left
  // = (1920 - 911) / 2 = 504.
  EXPECT_EQ(before.left, area.left + (area.right - area.left - 911) / 2);
  EXPECT_EQ(before.top, area.top + (area.bottom - area.top - 747) / 2);

  ::SendMessageW(handle, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  // After the maximise request is served, the window must be neither zoomed nor moved or resized.
  Pump();
  RECT after;
  ::GetWindowRect(handle, &after);
  EXPECT_FALSE(::IsZoomed(handle));
  EXPECT_TRUE(::EqualRect(&before, &after));
}

// The service under test; the suite needs the stand-in service started beside it.
std::optional<std::string> ServiceHost() {
  const char* host = std::getenv("SELLMETER_TEST_SERVICE");
  // An unset or empty variable yields nullopt, so the query tests skip.
  if (host == nullptr || *host == '\0') return std::nullopt;
  return std::string(host);
}

class Win32WindowQueryTest : public Win32WindowTest {
 protected:
  // SetUp runs before the test body, so GTEST_SKIP ends the test before Open creates a window.
  void SetUp() override {
    const auto host = ServiceHost();
    if (!host) GTEST_SKIP() << "SELLMETER_TEST_SERVICE names no stand-in service";
    reportUrl = "http://" + *host + "/yeji/";
  }

  // Rows 1..N with their texts; each row's picture is the one decoded for that row, or none.
  void ExpectFilled(const QueryOutcome& outcome) {
    for (std::string_view label : kValueLabels) EXPECT_NE(WindowText(window->Control(label)), L"");
    HWND list = List();
    ASSERT_GT(outcome.rows, 0);
    ASSERT_EQ(RowCount(list), outcome.rows);
    HIMAGELIST pictures = window->Pictures();
    ASSERT_NE(pictures, nullptr);
    // The list's small image list must be the window's own picture list.
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(::SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0)),
              pictures);
    int cx = 0, cy = 0;
    ::ImageList_GetIconSize(pictures, &cx, &cy);
    // 60 by 60, the size DrawImage draws into.
    EXPECT_EQ(cx, 60);
    EXPECT_EQ(cy, 60);
    // One image per decoded picture, as the outcome counts them.
    EXPECT_EQ(::ImageList_GetImageCount(pictures), outcome.pictures);
    for (int row = 0; row < outcome.rows; ++row) {
      SCOPED_TRACE("row " + std::to_string(row + 1));
      // Column 0 holds the 1-based row number, column 1 has no text because it carries the
      // picture, and columns 2 to 7 must all have text.
      EXPECT_EQ(CellText(list, row, 0), std::to_wstring(row + 1));
      EXPECT_EQ(CellText(list, row, 1), L"");
      for (int column = 2; column < 8; ++column) EXPECT_NE(CellText(list, row, column), L"");
      // Only column 1 may carry an image.
      for (int column : {0, 2, 3, 4, 5, 6, 7}) EXPECT_LT(CellImage(list, row, column), 0);
      const int image = CellImage(list, row, 1);
      // Every row must have had a pictureDone report, either a picture or nullopt.
      ASSERT_TRUE(decoded.count(row));
      const std::optional<CellPicture>& picture = decoded[row];
      if (!picture) {
        EXPECT_LT(image, 0);
        continue;
      }
      ASSERT_GE(image, 0);
      ASSERT_LT(image, ::ImageList_GetImageCount(pictures));
      // Its own picture: every opaque pixel as decoded, over two backgrounds.
      for (std::uint32_t background : {0x000000u, 0xFFFFFFu}) {
        const auto drawn = DrawImage(pictures, image, background);
        int compared = 0;
        for (std::size_t p = 0; p < drawn.size(); ++p) {
          const std::uint32_t pixel = picture->pixels[p];
          // Pixels that are not fully opaque, or that share the first pixel's colour, may show the
          // background, so they are left out; every other pixel must come out exactly as decoded
          // over both backgrounds.
          const std::uint32_t key = picture->pixels.front() & 0xFFFFFFu;
          if ((pixel >> 24) != 0xFF || (pixel & 0xFFFFFFu) == key) continue;
          ++compared;
          if (drawn[p] != (pixel & 0xFFFFFFu)) {
            ADD_FAILURE() << "pixel " << p << " drawn " << std::hex << drawn[p] << " decoded "
                          << pixel;
            break;
          }
        }
        // More than 100 of the 3600 pixels must have been compared, so a nearly empty picture
        // cannot pass by comparing nothing.
        EXPECT_GT(compared, 100);
      }
    }
  }
};

TEST_F(Win32WindowQueryTest, ClickFillsLabelsRowsAndPicturesAndASecondClickReplacesThem) {
  Open();
  Click();
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0].ran);
  EXPECT_FALSE(outcomes[0].requestFailed) << outcomes[0].status;
  EXPECT_TRUE(outcomes[0].summaryShown);
  ExpectFilled(outcomes[0]);
  // The service fails some pictures: rows without one stand beside rows with one.
  int failed = 0;
  // Counts the rows whose picture failed; at least one must fail and at least one must succeed.
  for (const auto& [row, picture] : decoded) failed += picture ? 0 : 1;
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, outcomes[0].rows);

  const HIMAGELIST first = window->Pictures();
  Click();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[1].rows, outcomes[0].rows);
  // The second query attaches a new image list rather than reusing the first.
  EXPECT_NE(window->Pictures(), first);
  ExpectFilled(outcomes[1]);
}

TEST_F(Win32WindowQueryTest, DeadServiceLeavesTheLabelsAndEmptiesTheList) {
  Open();
  Click();
  // The first click, against the working service, must have filled the list.
  ASSERT_GT(RowCount(List()), 0);
  std::wstring labels[4];
  for (int i = 0; i < 4; ++i) labels[i] = WindowText(window->Control(kValueLabels[i]));
  // Port 1 on loopback: nothing listens there.
  reportUrl = "http://127.0.0.1:1/yeji/";
  Click();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[1].requestFailed);
  // After the failed request the labels keep their earlier texts while the list is emptied.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(WindowText(window->Control(kValueLabels[i])), labels[i]);
  EXPECT_EQ(RowCount(List()), 0);
}

TEST_F(Win32WindowQueryTest, ClickDuringTheQueryIsDeclinedAndClosingWaitsForTheQuery) {
  Open();
  HWND handle = window->Handle();
  HWND button = window->Control(kQueryButton);
  // Waiting when the click starts, so served inside the query (its request or its pause): a
  // second click, then a close.
  ::PostMessageW(handle, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  ::PostMessageW(handle, WM_CLOSE, 0, 0);
  ::SendMessageW(button, BM_CLICK, 0, 0);
  // Both posted messages were queued before the synchronous BM_CLICK, so the query's pump served
  // them while it ran.
  ASSERT_EQ(outcomes.size(), 2u);
  // The click served inside the query returned first, having done nothing.
  EXPECT_FALSE(outcomes[0].ran);
  EXPECT_TRUE(outcomes[1].ran);
  // Closed during the query: nothing more was filled, and the window went only once the
  // query had returned, asking the loop to end.
  EXPECT_TRUE(decoded.empty());
  EXPECT_FALSE(::IsWindow(handle));
  MSG message;
  EXPECT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
}  // namespace sellmeter
