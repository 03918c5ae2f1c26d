// sellmeter-screenshot OUTPUT.png [NICKNAME]: a companion for machines without a screen. It
// starts the program exactly as sellmeter does, presses the query button once, saves the
// window's picture as PNG, prints its path and closes the window.
#include <windows.h>

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_layout.h"
#include "app/program.h"
#include "app/win32/win32_framework.h"
#include "platform/platform.h"

namespace {

// The window as the screen shows it, frame included.
bool SaveWindowPicture(HWND window, const char* path) {
  RECT rect;
  if (!::GetWindowRect(window, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool saved = false;
  if (bitmap != nullptr) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ::GdiFlush();
    ::SelectObject(memory, old);
    // The screen leaves the fourth byte undefined: the picture is opaque.
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < width * height; ++i) pixels[i] |= 0xFF000000u;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;
    saved = png_image_write_to_file(&image, path, 0, bits, width * 4, nullptr) != 0;
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [NICKNAME]\n", argv[0]);
    return 2;
  }
  const char* output = argv[1];
  std::wstring nickname;
  if (argc == 3) {
    const int size = ::MultiByteToWideChar(CP_ACP, 0, argv[2], -1, nullptr, 0);
    nickname.resize(static_cast<std::size_t>(size > 0 ? size : 1));
    ::MultiByteToWideChar(CP_ACP, 0, argv[2], -1, nickname.data(), size);
    nickname.resize(nickname.size() - 1);
  }
  bool saved = false;

  sellmeter::InstallPlatformLayer();
  sellmeter::Win32Framework framework;
  framework.SetStartedHook([&](sellmeter::Win32MainWindow& window) {
    if (!nickname.empty()) ::SetWindowTextW(window.Control(sellmeter::kNicknameEdit), nickname.c_str());
    HWND button = window.Control(sellmeter::kQueryButton);
    // The click runs the whole query before it returns.
    ::SendMessageW(window.Handle(), WM_COMMAND,
                   MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::RedrawWindow(window.Handle(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    saved = SaveWindowPicture(window.Handle(), output);
    ::PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
  });
  sellmeter::RunProgram(framework);
  if (!saved) {
    std::fprintf(stderr, "could not save %s\n", output);
    return 1;
  }
  std::printf("%s\n", output);
  return 0;
}
