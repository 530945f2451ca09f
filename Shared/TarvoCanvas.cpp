// The toolkit-free parts of the drawing surface: bitmaps and the accepted text formats.
#include "Shared/TarvoCanvas.h"

#include "Platform/Exceptions.h"

// Stores a picture's pixels row by row in one vector behind a range-checked index, and decides
// which format words are accepted for drawing text.
TBitmap::TBitmap(int width, int height) {
  Assert(width >= 0 && height >= 0);
  FWidth = width;
  FHeight = height;
  FPixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFFu);
}

std::size_t TBitmap::PixelIndex(int x, int y) const {
  Assert(x >= 0 && x < FWidth && y >= 0 && y < FHeight);
  // Row-major order: with a width of 10, pixel (3, 2) is at 2 * 10 + 3 = 23.
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth) + static_cast<std::size_t>(x);
}

std::uint32_t TBitmap::Pixel(int x, int y) const { return FPixels[PixelIndex(x, y)]; }

// The mask drops the top byte, so a stored pixel is plain 0xRRGGBB.
void TBitmap::SetPixel(int x, int y, std::uint32_t rgb) { FPixels[PixelIndex(x, y)] = rgb & 0xFFFFFF; }

TCanvas::~TCanvas() = default;

bool IsSupportedTextFormat(unsigned format) {
  constexpr unsigned kRequired = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL;
  if ((format & kRequired) != kRequired) return false;
  const unsigned alignment = format & ~kRequired;
  // Exact comparison refuses combined alignments such as DT_CENTER | DT_RIGHT (3).
  return alignment == DT_LEFT || alignment == DT_CENTER || alignment == DT_RIGHT;
}
