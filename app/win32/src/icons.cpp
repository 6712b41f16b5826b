#include "vadra/win32/icons.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "vadra/look/window_icons.h"

namespace vadra::win32 {

namespace {

COLORREF Ref(icons::Colour c) {
  const uint32_t rgb = icons::kPalette[static_cast<int>(c)];
  // The palette holds red in the high byte, a COLORREF in the low one: 0x123456 becomes 0x563412.
  return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

// A colour no step paints: what is left of it is transparent.
constexpr COLORREF kUntouched = RGB(1, 2, 3);

void Paint(HDC dc, const std::vector<icons::Step>& steps) {
  for (const icons::Step& s : steps) {
    HBRUSH brush = ::CreateSolidBrush(Ref(s.fill));
    if (s.kind == icons::Step::Kind::kFill) {
      const RECT r{s.x, s.y, s.x + s.width, s.y + s.height};
      ::FillRect(dc, &r, brush);
      ::DeleteObject(brush);
      continue;
    }
    std::vector<POINT> points;
    for (const icons::Point& p : s.points) points.push_back({p.x, p.y});
    // Without a pen colour the stock null pen leaves the outline undrawn. Only a pen created here
    // is deleted below.
    HPEN pen = s.pen ? ::CreatePen(PS_SOLID, 1, Ref(*s.pen)) : static_cast<HPEN>(::GetStockObject(NULL_PEN));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, brush);
    ::Polygon(dc, points.data(), static_cast<int>(points.size()));
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    if (s.pen) ::DeleteObject(pen);
    ::DeleteObject(brush);
  }
}

HICON MakeIcon(const std::vector<icons::Step>& steps) {
  constexpr int n = icons::kSize;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = n;
  info.bmiHeader.biHeight = -n;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP colour = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = ::CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  if (colour == nullptr || dc == nullptr) return nullptr;
  HGDIOBJ old = ::SelectObject(dc, colour);
  HBRUSH untouched = ::CreateSolidBrush(kUntouched);
  const RECT all{0, 0, n, n};
  ::FillRect(dc, &all, untouched);
  ::DeleteObject(untouched);
  // GDI may hold drawing calls back in a batch, so the flush that follows has to come before the
  // pixels are read through bits.
  Paint(dc, steps);
  ::GdiFlush();
  ::SelectObject(dc, old);
  ::DeleteDC(dc);

  // Alpha from what was painted; the mask says the same for systems that
  // read it instead.
  auto* pixel = static_cast<uint32_t*>(bits);
  // One bit per pixel, rows packed without padding. CreateBitmap expects rows in whole 16-bit
  // words, so this holds only while n is a multiple of 16.
  std::vector<uint8_t> mask(static_cast<size_t>(n * n / 8), 0);
  // Bitmap pixels have blue in the low byte, the reverse of a COLORREF: RGB(1, 2, 3) is 0x030201
  // there and 0x010203 here.
  const uint32_t key = GetBValue(kUntouched) | GetGValue(kUntouched) << 8 | GetRValue(kUntouched) << 16;
  for (int i = 0; i < n * n; ++i) {
    if ((pixel[i] & 0xFFFFFF) == key) {
      pixel[i] = 0;
      // The leftmost pixel is the highest bit: pixel 10 sets 0x20 in byte 1. A set bit lets the
      // screen show through.
      mask[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
    } else {
      pixel[i] |= 0xFF000000u;
    }
  }
  HBITMAP maskBitmap = ::CreateBitmap(n, n, 1, 1, mask.data());
  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmColor = colour;
  icon.hbmMask = maskBitmap;
  // The icon gets its own copies of both bitmaps, so they can be deleted afterwards.
  HICON made = ::CreateIconIndirect(&icon);
  ::DeleteObject(maskBitmap);
  ::DeleteObject(colour);
  return made;
}

}  // namespace

HICON PortWindowIcon() {
  static const HICON icon = MakeIcon(icons::PortWindowIcon());
  return icon;
}

HICON LoaderWindowIcon() {
  static const HICON icon = MakeIcon(icons::LoaderWindowIcon());
  return icon;
}

void SetWindowIcon(HWND window, HICON icon) {
  if (icon == nullptr) return;
  ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

}  // namespace vadra::win32
