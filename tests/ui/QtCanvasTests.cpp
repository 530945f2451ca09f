// The drawing surface on a real QPainter and QImage, and the symbols drawn on it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <functional>

#include "Platform/Exceptions.h"
#include "Shared/DrawSymbol.h"
#include "Shared/TarvoQtCanvas.h"

namespace {

// QImage::pixel() returns alpha in the top byte and Format_RGB32 reports it as 0xFF, so white must
// be written opaque for the comparison in Ink() to hold.
constexpr QRgb kWhite = 0xFFFFFFFF;

// Paints on a white image with a font that has no Chinese characters of its own.
QImage Paint(int width, int height, const std::function<void(TCanvas&)>& draw, int points = 10) {
  // Every test starts from a fresh opaque image, so any pixel that is no longer white was drawn by
  // the callback.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kWhite);
  QPainter painter(&image);
  QFont font("DejaVu Sans");
  font.setPointSize(points);
  // The font is set before the canvas is built; FontSizeAndMeasures expects the canvas to report
  // these points, 10 by default.
  painter.setFont(font);
  painter.setPen(Qt::black);
  TQtCanvas canvas(painter);
  draw(canvas);
  return image;
}

// Antialiased greys count as ink too, so the bounds taken from it include the soft edges of
// glyphs. The position must lie inside the image.
bool Ink(const QImage& image, int x, int y) { return image.pixel(x, y) != kWhite; }

// The smallest rectangle around the ink inside `area`, empty when there is none.
QRect InkBounds(const QImage& image, QRect area = {}) {
  // The default argument is a null rectangle and means the whole image. A caller passing zero
  // width and zero height gets the whole image as well, not an empty search.
  if (area.isNull()) area = image.rect();
  area &= image.rect();
  // Uniting with a null QRect yields the other operand, so the first ink pixel becomes the bounds
  // and later ones widen them. QRect's right and bottom are inclusive, hence the <= in both loops.
  QRect bounds;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (Ink(image, x, y)) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

// Runs of rows holding ink: the lines of text.
int InkBands(const QImage& image) {
  int bands = 0;
  bool previous = false;
  for (int y = 0; y < image.height(); ++y) {
    bool row = false;
    for (int x = 0; x < image.width() && !row; ++x) row = Ink(image, x, y);
    // Only a step from a blank row to an inked one counts: blank, ink, ink, blank, ink gives 2. A
    // detached dot, as on an "i", would count as a band of its own, so the sample texts avoid such
    // letters.
    if (row && !previous) ++bands;
    previous = row;
  }
  return bands;
}

TBitmap Picture(const char* name) {
  TBitmap bitmap;
  // A failed load is recorded but does not stop the caller, which then compares against whatever
  // the bitmap holds.
  EXPECT_TRUE(LoadBitmapResource(name, bitmap));
  return bitmap;
}

}  // namespace

TEST(QtCanvas, GradePicturesLandAtTheirPlaceAtScale100And200) {
  const TBitmap picture = Picture("SDIAB");
  const TRect rect{10, 5, 190, 55};
  for (int scale : {100, 200}) {
    for (int alignment : {taLeftJustify, taRightJustify, taCenter}) {
      const QImage image = Paint(
          200, 60, [&](TCanvas& canvas) { TDiaDrawSymbol().Draw(canvas, scale, rect, alignment, "ΦB20"); });
      // The picture grows with the scale, 13 pixels at 100 and 26 at 200, while the expected left
      // edge is worked out from 13 at both: 10, 177 or 93 for left, right and centre.
      const int size = 13 * scale / 100;
      const int left = alignment == taLeftJustify    ? 10
                       : alignment == taRightJustify ? 190 - 13
                                                     : (10 + 190 - 13) / 2;
      SCOPED_TRACE(testing::Message() << "scale " << scale << ", alignment " << alignment);
      for (int y = 0; y < size; ++y) {
        // Right-aligned at scale 200 the picture would span columns 177 to 202 of a 200-pixel
        // image, so columns past the edge are not compared.
        for (int x = 0; x < size && left + x < image.width(); ++x) {
          // Maps each drawn pixel back to its source by integer division: at scale 200 columns 0
          // and 1 both read source column 0, and column 25 reads 12.
          const QRgb expected = 0xFF000000u | picture.Pixel(x * 100 / scale, y * 100 / scale);
          ASSERT_EQ(image.pixel(left + x, 5 + y), expected) << x << "," << y;
        }
      }
      // The rest is drawn beside the picture, inside the rectangle, and nowhere else.
      const QRect text = alignment == taRightJustify ? QRect(10, 5, left - 10, 50)
                                                     : QRect(left + size, 5, 190 - left - size, 50);
      EXPECT_FALSE(InkBounds(image, text).isEmpty());
      QImage elsewhere = image;
      // Whites out the two permitted areas on a copy, so leftover ink is stray. Each temporary
      // painter ends with its statement, which lets the next one open the same image.
      QPainter(&elsewhere).fillRect(text, Qt::white);
      QPainter(&elsewhere).fillRect(QRect(left, 5, size, size), Qt::white);
      EXPECT_TRUE(InkBounds(elsewhere).isEmpty())
          << "ink at " << InkBounds(elsewhere).x() << "," << InkBounds(elsewhere).y();
    }
  }
}

TEST(QtCanvas, TheUnitDigitStandsRaisedAndSmaller) {
  const TRect rect{10, 10, 190, 60};
  int mWidth = 0;
  const QImage unit = Paint(
      200, 70,
      [&](TCanvas& canvas) {
        // Measured inside the first Paint call because the width depends on the 20-point font. The
        // later drawings and search areas use it, so this call has to come first.
        mWidth = canvas.TextWidth("m");
        TMeterDrawSymbol().Draw(canvas, 100, rect, taLeftJustify, "m2");
      },
      20);
  const QImage plain = Paint(
      200, 70, [&](TCanvas& canvas) { canvas.TextOut(10 + mWidth, 10, "2"); }, 20);
  const QImage letter = Paint(
      200, 70, [&](TCanvas& canvas) { canvas.TextOut(10, 10, "m"); }, 20);

  const QRect m = InkBounds(letter);
  // The search starts where the m's advance ends, so only the digit is measured.
  const QRect small = InkBounds(unit, QRect(10 + mWidth, 0, 100, 70));
  const QRect full = InkBounds(plain);
  ASSERT_FALSE(small.isEmpty());
  EXPECT_LT(small.height(), full.height() * 3 / 4);
  // With an m 15 pixels high, the digit's lowest row must lie more than 5 rows above the m's
  // lowest.
  EXPECT_LT(small.bottom(), m.bottom() - m.height() / 3) << "the digit's foot stands well above the line";
  EXPECT_GE(small.top(), 10);
  // The m itself is the plain m.
  EXPECT_EQ(InkBounds(unit, QRect(0, 0, 10 + mWidth, 70)), m);
}

TEST(QtCanvas, FontSizeAndMeasures) {
  Paint(10, 10, [](TCanvas& canvas) {
    EXPECT_EQ(canvas.FontSize(), 10);
    const int width10 = canvas.TextWidth("m2");
    const int height10 = canvas.TextHeight("m2");
    canvas.SetFontSize(20);
    EXPECT_EQ(canvas.FontSize(), 20);
    // Doubling the points should about double the measures; asking for more than 1.5 times leaves
    // room for rounding and hinting.
    EXPECT_GT(canvas.TextWidth("m2"), width10 * 3 / 2);
    EXPECT_GT(canvas.TextHeight("m2"), height10 * 3 / 2);
    EXPECT_EQ(canvas.TextWidth(""), 0);
    EXPECT_GT(canvas.TextWidth("钢筋"), canvas.TextWidth("钢"));
    EXPECT_THROW(canvas.SetFontSize(0), EAssertionFailed);
    // A refused size must leave the current font as it was.
    EXPECT_EQ(canvas.FontSize(), 20);
  });
}

TEST(QtCanvas, AFontSizedInPixelsReportsItsSizeInPoints) {
  QImage image(10, 10, QImage::Format_RGB32);
  image.setDotsPerMeterX(3780);  // 96 dots per inch
  image.setDotsPerMeterY(3780);
  QPainter painter(&image);
  QFont font("DejaVu Sans");
  // QFont::pointSize() gives -1 for a font sized in pixels, so the size has to come from the
  // device resolution: 16 * 72 / 96 = 12.
  font.setPixelSize(16);
  painter.setFont(font);
  TQtCanvas canvas(painter);
  EXPECT_EQ(canvas.FontSize(), 12);
  canvas.SetFontSize(6);
  EXPECT_EQ(canvas.FontSize(), 6);
}

TEST(QtCanvas, TextOutPutsTheTopLeftCornerAtThePosition) {
  const QImage image = Paint(100, 60, [](TCanvas& canvas) { canvas.TextOut(20, 15, "HH"); });
  const QRect ink = InkBounds(image);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GE(ink.left(), 20);
  // The few pixels of slack allow for the glyph's side bearing, and below for the gap between the
  // top of the line and the capitals. Text placed by its baseline would have ink above row 15 and
  // fail.
  EXPECT_LE(ink.left(), 23);
  EXPECT_GE(ink.top(), 15);
  EXPECT_LE(ink.top(), 15 + 8);
}

TEST(QtCanvas, ChineseCharactersDrawAsGlyphsNotBoxes) {
  // A missing glyph draws the same box for every character; real glyphs differ.
  const QImage steel = Paint(60, 40, [](TCanvas& canvas) { canvas.TextOut(5, 5, "钢"); });
  // Same position, font and image size as the first drawing, so two identical boxes would make the
  // images equal.
  const QImage bar = Paint(60, 40, [](TCanvas& canvas) { canvas.TextOut(5, 5, "筋"); });
  EXPECT_FALSE(InkBounds(steel).isEmpty());
  EXPECT_NE(steel, bar);
}

TEST(QtCanvas, DrawTextBreaksLinesAndClipsToTheRectangle) {
  const unsigned left = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL;
  int lineHeight = 0;
  // Only a measurement is wanted, so the image can be a single pixel; the font matches the one
  // used by the draw helper below.
  Paint(1, 1, [&](TCanvas& canvas) { lineHeight = canvas.TextHeight("x"); });
  const auto draw = [&](const TRect& rect, const Text& text, unsigned format) {
    return Paint(200, 200, [&](TCanvas& canvas) { canvas.DrawText(rect, text, format); });
  };
  // CR LF, a lone CR and a lone LF each break the line.
  EXPECT_EQ(InkBands(draw({0, 0, 200, 200}, "ab\r\ncd\ref\nhk", left)), 4);
  // Between words, and inside a word wider than the rectangle.
  EXPECT_EQ(InkBands(draw({0, 0, 200, 200}, "ab hk", left)), 1);
  int abWidth = 0;
  Paint(1, 1, [&](TCanvas& canvas) { abWidth = canvas.TextWidth("ab "); });
  // The rectangle holds "ab " with 2 pixels to spare, too little for "hk", so the break falls at
  // the space.
  EXPECT_EQ(InkBands(draw({0, 0, abWidth + 2, 200}, "ab hk", left)), 2);
  EXPECT_GE(InkBands(draw({0, 0, 20, 200}, "mmmmmmmmmm", left)), 3);
  // A partly visible last line is left out; a partly visible first line is drawn, clipped.
  EXPECT_EQ(InkBands(draw({0, 0, 200, lineHeight * 5 / 2}, "ab\r\ncd\r\nhk", left)), 2);
  // Half a line high: with a line of 16 pixels the rectangle ends at 8, and the last inked row may
  // be 7 at most.
  const QImage clipped = draw({0, 0, 200, lineHeight / 2}, "Hk", left);
  EXPECT_EQ(InkBands(clipped), 1);
  EXPECT_LT(InkBounds(clipped).bottom(), lineHeight / 2);
  // Nothing outside the rectangle.
  const QImage inside = draw({30, 40, 60, 200}, "mmmmmmmm mmmm", left);
  // The same rectangle as position and size: 30 wide and 160 high. QRect::contains() is false for
  // a null rectangle, so drawing nothing fails too.
  EXPECT_TRUE(QRect(30, 40, 30, 160).contains(InkBounds(inside)));
  // Right alignment ends the line at the right edge.
  const QRect right = InkBounds(draw({0, 0, 150, 50}, "ab", left | DT_RIGHT));
  EXPECT_GE(right.right(), 150 - 4);
  EXPECT_LE(right.right(), 149);
  // Left-aligned ink would start near column 0; this demands that it starts within the text's
  // width of the right edge.
  EXPECT_GT(right.left(), 150 - abWidth);
  // "&" is an ordinary character, not a mnemonic prefix.
  EXPECT_GT(InkBounds(draw({0, 0, 150, 50}, "&a", left)).width(),
            InkBounds(draw({0, 0, 150, 50}, "a", left)).width() + 3);
  // An empty rectangle draws nothing.
  EXPECT_TRUE(InkBounds(draw({0, 0, 0, 50}, "ab", left)).isEmpty());
  EXPECT_TRUE(InkBounds(draw({0, 0, 50, 0}, "ab", left)).isEmpty());
}

TEST(QtCanvas, DrawTextRefusesFormatsItDoesNotImplement) {
  Paint(10, 10, [](TCanvas& canvas) {
    // Among these are values lacking a bit that the accepted ones share, such as 0x2800, and
    // values with an extra one, such as 0x2814 or 0xA810.
    for (unsigned format : {0u, 0x0010u, 0x2800u, 0x2813u, 0x2814u, 0x2830u, 0xA810u}) {
      EXPECT_THROW(canvas.DrawText({0, 0, 10, 10}, "a", format), EAssertionFailed) << format;
    }
    for (unsigned format : {0x2810u, 0x2811u, 0x2812u}) {
      EXPECT_NO_THROW(canvas.DrawText({0, 0, 10, 10}, "a", format)) << format;
    }
  });
}

TEST(QtCanvas, StretchDrawIsOpaqueAndTakesTheNearestPixel) {
  TBitmap checker(2, 2);
  checker.SetPixel(0, 0, 0x000000);
  checker.SetPixel(1, 1, 0x0000FF);
  QImage image(10, 10, QImage::Format_RGB32);
  image.fill(0xFFFF0000);  // red, so that white pixels show that they were drawn
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    // Two source pixels stretch over four, so each becomes a 2 by 2 block; the two left unset are
    // expected to cover the red with white.
    canvas.StretchDraw({2, 2, 6, 6}, checker);
    canvas.StretchDraw({8, 8, 8, 10}, checker);  // empty
    canvas.StretchDraw({0, 0, 5, 5}, TBitmap());
  }
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      QRgb expected = 0xFFFF0000;
      if (x >= 2 && x < 6 && y >= 2 && y < 6)
        expected = 0xFF000000u | checker.Pixel((x - 2) / 2, (y - 2) / 2);
      ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
    }
  }
}

TEST(QtCanvas, BitmapsConvertToImagesAndBack) {
  TBitmap bitmap(3, 2);
  bitmap.SetPixel(2, 1, 0x123456);
  const QImage image = BitmapToImage(bitmap);
  EXPECT_EQ(image.size(), QSize(3, 2));
  EXPECT_EQ(image.pixel(2, 1), 0xFF123456u);
  EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFFFu);
  const TBitmap back = ImageToBitmap(image);
  EXPECT_EQ(back.Pixel(2, 1), 0x123456u);
  // Column 3 is one past the last of a bitmap 3 wide.
  EXPECT_THROW(back.Pixel(3, 0), EAssertionFailed);
  EXPECT_THROW(TBitmap(-1, 2), EAssertionFailed);
}

TEST(QtCanvas, SampleSheetOfEverySymbol) {
  const char* grades[] = {"ΦA10", "ΦB12", "ΦC16", "ΦD20", "ΦL8", "ΦN6"};
  const char* units[] = {"12.5m2", "M3", "m23", "5#"};
  const QImage sheet = Paint(420, 150, [&](TCanvas& canvas) {
    for (int i = 0; i < 6; ++i) {
      TDiaDrawSymbol().Draw(canvas, 100, {10 + 65 * i, 10, 70 + 65 * i, 30}, taLeftJustify, grades[i]);
      TDiaDrawSymbol().Draw(canvas, 200, {10 + 65 * i, 40, 70 + 65 * i, 80}, taLeftJustify, grades[i]);
    }
    for (int i = 0; i < 4; ++i) {
      TMeterDrawSymbol().Draw(canvas, 100, {10 + 100 * i, 100, 100 + 100 * i, 140}, taLeftJustify, units[i]);
    }
  });
  // The areas begin one pixel after the picture, 13 + 1 and 26 + 1, so the ink found there belongs
  // to the text and not to the picture.
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(InkBounds(sheet, QRect(10 + 65 * i + 14, 10, 45, 20)).isEmpty()) << grades[i];
    EXPECT_FALSE(InkBounds(sheet, QRect(10 + 65 * i + 27, 40, 32, 40)).isEmpty()) << grades[i];
  }
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(InkBounds(sheet, QRect(10 + 100 * i, 100, 90, 40)).isEmpty()) << units[i];
  const char* keep = std::getenv("TARVO_SCREENSHOT_DIR");
  // The sheet is saved only when the variable is set and not empty. The directory must already
  // exist, since save() does not create it and the test then fails.
  if (keep && *keep) {
    ASSERT_TRUE(sheet.save(QString::fromStdString(Text(keep) + "/grid-symbols.png")));
  }
}
