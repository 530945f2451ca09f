// The drawing surface on a QPainter.
#include "Shared/TarvoQtCanvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "Platform/Exceptions.h"
#include "Platform/QtText.h"

namespace {
// CR LF, a lone CR and a lone LF each end a line of DrawText.
QString WithLineSeparators(QString text) {
  // CR LF goes first; otherwise its CR and LF would each become a separator and add an empty line.
  // QTextLayout breaks lines at this separator, not at a raw LF.
  text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  text.replace(QLatin1Char('\r'), QChar::LineSeparator);
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

QRect ToQRect(const TRect& rect) { return QRect(rect.Left, rect.Top, rect.Width(), rect.Height()); }

// The metrics of the painter's current font on its device.
QFontMetrics MetricsOf(const QPainter& painter) { return QFontMetrics(painter.font(), painter.device()); }

Qt::Alignment HorizontalAlignment(unsigned format) {
  if (format & DT_RIGHT) return Qt::AlignRight;
  if (format & DT_CENTER) return Qt::AlignHCenter;
  return Qt::AlignLeft;
}
}  // namespace

TQtCanvas::TQtCanvas(QPainter& painter) : FPainter(painter) {}

int TQtCanvas::FontSize() const {
  const QFont& font = FPainter.font();
  // Qt reports -1 here for a font sized in pixels.
  if (font.pointSize() > 0) return font.pointSize();
  // A font sized in pixels: its size in points on this device, at least 1.
  const int dpi = FPainter.device() ? FPainter.device()->logicalDpiY() : 96;
  // 16 pixels at 96 dpi give 16 * 72 / 96 = 12 points.
  return std::max(1, qRound(font.pixelSize() * 72.0 / (dpi > 0 ? dpi : 96)));
}

void TQtCanvas::SetFontSize(int points) {
  Assert(points >= 1, "Font size out of range");
  QFont font = FPainter.font();
  font.setPointSize(points);
  FPainter.setFont(font);
}

int TQtCanvas::TextWidth(const Text& text) { return MetricsOf(FPainter).horizontalAdvance(ToQString(text)); }

// Depends on the font alone: the height of one line, whatever the text holds.
int TQtCanvas::TextHeight(const Text& text) { return MetricsOf(FPainter).height(); }

void TQtCanvas::TextOut(int x, int y, const Text& text) {
  // QPainter places text by its baseline; adding the ascent makes y the top of the line.
  FPainter.drawText(QPoint(x, y + MetricsOf(FPainter).ascent()), ToQString(text));
}

void TQtCanvas::DrawText(const TRect& rect, const Text& text, unsigned format) {
  Assert(IsSupportedTextFormat(format), "Unsupported text format");
  if (rect.Width() <= 0 || rect.Height() <= 0 || text.empty()) return;

  QTextLayout layout(WithLineSeparators(ToQString(text)), FPainter.font(), FPainter.device());
  QTextOption option(HorizontalAlignment(format));
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  // createLine gives an invalid line once the text is used up. The width must be set before the
  // height is read, since it decides where the line breaks.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(rect.Width());
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();

  FPainter.save();
  // Intersecting keeps a clip the caller has set; restore() below puts it back.
  FPainter.setClipRect(ToQRect(rect), Qt::IntersectClip);
  const QPointF origin(rect.Left, rect.Top);
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    // As in an edit control, a partly visible last line is not shown.
    if (i > 0 && line.y() + line.height() > rect.Height()) break;
    line.draw(&FPainter, origin);
  }
  FPainter.restore();
}

void TQtCanvas::StretchDraw(const TRect& rect, const TBitmap& bitmap) {
  if (bitmap.Empty() || rect.Width() <= 0 || rect.Height() <= 0) return;
  FPainter.save();
  // Without smoothing, enlarged pixels keep hard edges; Source mode overwrites what lies below
  // instead of blending.
  FPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  FPainter.setCompositionMode(QPainter::CompositionMode_Source);
  FPainter.drawImage(ToQRect(rect), BitmapToImage(bitmap));
  FPainter.restore();
}

QImage BitmapToImage(const TBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.Height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Format_RGB32 expects the top byte to be 0xFF.
    for (int x = 0; x < bitmap.Width(); ++x) line[x] = 0xFF000000u | bitmap.Pixel(x, y);
  }
  return image;
}

TBitmap ImageToBitmap(const QImage& image) {
  // Converting first makes each pixel one QRgb, which the cast in the loop relies on; the mask
  // then drops the top byte.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  TBitmap bitmap(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) bitmap.SetPixel(x, y, line[x] & 0xFFFFFFu);
  }
  return bitmap;
}
