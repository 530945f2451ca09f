// The drawing surface the grid symbols draw on: a current font size, text measurement, text
// output and stretched bitmaps. Free of any toolkit, so that a test can record the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Text.h"

// A rectangle in pixels: Left and Top inside, Right and Bottom just outside.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

// Text formats of TCanvas::DrawText, with the values of the Win32 DT_ flags.
enum : unsigned {
  DT_LEFT = 0x0000,
  DT_CENTER = 0x0001,
  DT_RIGHT = 0x0002,
  DT_WORDBREAK = 0x0010,
  DT_NOPREFIX = 0x0800,
  DT_EDITCONTROL = 0x2000,
};

// A true-colour picture: Width × Height pixels, row by row from the top, each 0xRRGGBB.
class TBitmap {
 public:
  TBitmap() = default;
  // A white picture of the given size (both at least 0).
  TBitmap(int width, int height);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  // The pixel at (x, y); both must lie inside the picture.
  std::uint32_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, std::uint32_t rgb);

 private:
  // Where the pixel at (x, y) is in FPixels; raises EAssertionFailed outside the picture.
  std::size_t PixelIndex(int x, int y) const;

  int FWidth = 0;
  int FHeight = 0;
  std::vector<std::uint32_t> FPixels;
};

// A surface with a current font. Texts are UTF-8; positions and sizes are in pixels.
class TCanvas {
 public:
  virtual ~TCanvas();

  // The current font size in points; SetFontSize requires a size of at least 1.
  virtual int FontSize() const = 0;
  virtual void SetFontSize(int points) = 0;

  // Extent of the text in the current font: its advance width and the font's line height.
  virtual int TextWidth(const Text& text) = 0;
  virtual int TextHeight(const Text& text) = 0;

  // Draws the text as one line with its top-left corner at (x, y); the background stays.
  virtual void TextOut(int x, int y, const Text& text) = 0;

  // Draws the text into the rectangle, clipped to it. `format` is DT_WORDBREAK | DT_NOPREFIX
  // | DT_EDITCONTROL with DT_LEFT, DT_CENTER or DT_RIGHT: lines break at CR LF, CR or LF and
  // between words (inside a word wider than the rectangle), and a line that would reach below
  // the bottom is left out unless it is the first. Any other format raises EAssertionFailed.
  virtual void DrawText(const TRect& rect, const Text& text, unsigned format) = 0;

  // Copies the bitmap into the rectangle, stretched (nearest pixel) and opaque. An empty
  // bitmap or rectangle draws nothing.
  virtual void StretchDraw(const TRect& rect, const TBitmap& bitmap) = 0;
};

// True for a format TCanvas::DrawText accepts.
bool IsSupportedTextFormat(unsigned format);
