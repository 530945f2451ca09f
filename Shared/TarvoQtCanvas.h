// The drawing surface on a QPainter: what the grid symbols draw on in the running system.
#pragma once

#include <QImage>

#include "Shared/TarvoCanvas.h"

class QPainter;

// Draws on a painter that the caller owns and keeps active while this canvas is used. The
// current font is the painter's font; its size is set in points (a font sized in pixels
// reports its size in points on the painter's device).
class TQtCanvas : public TCanvas {
 public:
  explicit TQtCanvas(QPainter& painter);

  int FontSize() const override;
  void SetFontSize(int points) override;
  int TextWidth(const Text& text) override;
  int TextHeight(const Text& text) override;
  void TextOut(int x, int y, const Text& text) override;
  void DrawText(const TRect& rect, const Text& text, unsigned format) override;
  void StretchDraw(const TRect& rect, const TBitmap& bitmap) override;

 private:
  QPainter& FPainter;
};

// The bitmap as an opaque Qt image, and back (alpha is dropped).
QImage BitmapToImage(const TBitmap& bitmap);
TBitmap ImageToBitmap(const QImage& image);
