// Unit and steel-bar grade symbols on a canvas that records what is drawn, and the symbol
// manager.
#include <gtest/gtest.h>

#include <QImage>

#include "Platform/Exceptions.h"
#include "Shared/DrawSymbol.h"
#include "Shared/TarvoQtCanvas.h"
#include "support/TestSupport.h"

namespace {

// A canvas with a made-up font: at size s a character is w × s / 10 pixels wide, with w 10 for
// "m", 8 for "#", 4 for a blank, 12 for a character of more than one byte and 6 otherwise; a
// text of several characters is the sum. A text is s + 2 pixels high, s + 4 when it holds a
// character of more than one byte.
class TRecordingCanvas : public TCanvas {
 public:
  struct TTextOut {
    int X, Y;
    Text Chars;
    int Size;
    bool operator==(const TTextOut&) const = default;
  };
  struct TDrawText {
    TRect Rect;
    Text Chars;
    unsigned Format;
    bool operator==(const TDrawText&) const = default;
  };
  struct TStretchDraw {
    TRect Rect;
    int Width, Height;
    bool operator==(const TStretchDraw&) const = default;
  };

  explicit TRecordingCanvas(int size) : FSize(size) {}

  int FontSize() const override { return FSize; }
  void SetFontSize(int points) override {
    ASSERT_GE(points, 1);
    FSize = points;
  }
  int TextWidth(const Text& text) override {
    int width = 0;
    for (size_t i = 0; i < text.size();) {
      const size_t length = CharBytes(text, i);
      width += CharWidth(text.substr(i, length));
      i += length;
    }
    return width;
  }
  int TextHeight(const Text& text) override {
    for (size_t i = 0; i < text.size(); i += CharBytes(text, i)) {
      if (CharBytes(text, i) > 1) return FSize + 4;
    }
    return FSize + 2;
  }
  void TextOut(int x, int y, const Text& text) override {
    TextOuts.push_back(TTextOut{x, y, text, FSize});
    Calls += 'T';
  }
  void DrawText(const TRect& rect, const Text& text, unsigned format) override {
    DrawTexts.push_back(TDrawText{rect, text, format});
    Calls += 'D';
  }
  void StretchDraw(const TRect& rect, const TBitmap& bitmap) override {
    StretchDraws.push_back(TStretchDraw{rect, bitmap.Width(), bitmap.Height()});
    LastBitmap = bitmap;
    Calls += 'S';
  }

  Text Calls;  // the order of the calls: T TextOut, D DrawText, S StretchDraw
  std::vector<TTextOut> TextOuts;
  std::vector<TDrawText> DrawTexts;
  std::vector<TStretchDraw> StretchDraws;
  TBitmap LastBitmap;

 private:
  // The test's own idea of a character: a lead byte and the continuation bytes after it.
  static size_t CharBytes(const Text& text, size_t i) {
    size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80 &&
           static_cast<unsigned char>(text[i]) >= 0xC0) {
      ++length;
    }
    return length;
  }
  int CharWidth(const Text& c) const {
    int w = 6;
    if (c == "m") w = 10;
    if (c == "#") w = 8;
    if (c == " ") w = 4;
    if (c.size() > 1) w = 12;
    return w * FSize / 10;
  }
  int FSize;
};

using TOut = TRecordingCanvas::TTextOut;

std::vector<TOut> DrawMeter(const Text& text, int alignment, TRect rect = {100, 50, 300, 200},
                            int size = 10) {
  TRecordingCanvas canvas(size);
  TMeterDrawSymbol().Draw(canvas, 100, rect, alignment, text);
  EXPECT_EQ(canvas.FontSize(), size) << "the font size is restored";
  EXPECT_EQ(canvas.Calls, Text(canvas.TextOuts.size(), 'T')) << "units draw only with TextOut";
  return canvas.TextOuts;
}

TBitmap BitmapFile(const Text& name) {
  QImage image;
  EXPECT_TRUE(image.load(QString::fromStdString(SourceDir() + "/Shared/Resources/" + name + ".bmp")));
  return ImageToBitmap(image);
}

bool SameBitmap(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    }
  }
  return true;
}

}  // namespace

// ---- TMeterDrawSymbol ------------------------------------------------------------------------

TEST(MeterDrawSymbol, CanDrawWhenTheTextHoldsAUnitOrHash) {
  const struct {
    Text Chars;
    bool Expected;
  } cases[] = {
      {"m2", true},     {"12.5m3", true}, {"M2", true},  {"立方M3", true}, {"#", true},
      {"3#钢筋", true}, {"m", false},     {"2m", false}, {"m 2", false},   {"", false},
      {"m4", false},    {"㎡", false},    {"mm", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TMeterDrawSymbol().CanDraw(c.Chars), c.Expected) << c.Chars;
}

TEST(MeterDrawSymbol, DrawsTheUnitAsMWithARaisedDigit) {
  // 12.5m2: four characters of 6, then m, then the small 2 right after the m.
  EXPECT_EQ(DrawMeter("12.5m2", taLeftJustify), (std::vector<TOut>{{100, 50, "1", 10},
                                                                   {106, 50, "2", 10},
                                                                   {112, 50, ".", 10},
                                                                   {118, 50, "5", 10},
                                                                   {124, 50, "m", 10},
                                                                   {134, 50, "2", 5}}));
  // A capital M3 still draws a lower-case m; at size 9 the digit has size ceil(4.5) = 5.
  EXPECT_EQ(DrawMeter("M3", taLeftJustify, {0, 0, 100, 100}, 9),
            (std::vector<TOut>{{0, 0, "m", 9}, {9, 0, "3", 5}}));
  // m23 is the square metre followed by 3; the unit advances by m plus a small "3" (10 + 3).
  EXPECT_EQ(DrawMeter("m23", taLeftJustify),
            (std::vector<TOut>{{100, 50, "m", 10}, {110, 50, "2", 5}, {113, 50, "3", 10}}));
  // M2 and m3 side by side.
  EXPECT_EQ(
      DrawMeter("M2m3", taLeftJustify),
      (std::vector<TOut>{{100, 50, "m", 10}, {110, 50, "2", 5}, {113, 50, "m", 10}, {123, 50, "3", 5}}));
}

TEST(MeterDrawSymbol, DrawsTheHashSmallerButAdvancesByItsFullWidth) {
  // At size 10 the hash is drawn at ceil(7.0) = 7, at size 9 at ceil(6.3) = 7, at 20 at 14.
  EXPECT_EQ(DrawMeter("5#6", taLeftJustify),
            (std::vector<TOut>{{100, 50, "5", 10}, {106, 50, "#", 7}, {114, 50, "6", 10}}));
  EXPECT_EQ(DrawMeter("#", taLeftJustify, {0, 0, 100, 100}, 9), (std::vector<TOut>{{0, 0, "#", 7}}));
  EXPECT_EQ(DrawMeter("#", taLeftJustify, {0, 0, 100, 100}, 20), (std::vector<TOut>{{0, 0, "#", 14}}));
}

TEST(MeterDrawSymbol, AlignsEachLineWithinTheWidth) {
  // "ab m2" is 6 + 6 + 4 + 13 = 29 wide in a width of 200.
  EXPECT_EQ(DrawMeter("ab m2", taRightJustify)[0], (TOut{271, 50, "a", 10}));
  EXPECT_EQ(DrawMeter("ab m2", taCenter)[0], (TOut{185, 50, "a", 10}));  // 100 + 171 / 2
  // Centring halves the spare width, dropping the odd pixel.
  EXPECT_EQ(DrawMeter("a", taCenter, {0, 0, 9, 50})[0], (TOut{1, 0, "a", 10}));
  EXPECT_EQ(DrawMeter("ab", taCenter, {0, 0, 13, 50})[0], (TOut{0, 0, "a", 10}));
}

TEST(MeterDrawSymbol, TrailingBlanksCountForTheRightAlignmentButAreNotDrawn) {
  // "ab" and two blanks: 20 wide, so the line starts at 300 - 20 and its ink ends at 292.
  EXPECT_EQ(DrawMeter("ab  ", taRightJustify), (std::vector<TOut>{{280, 50, "a", 10}, {286, 50, "b", 10}}));
  // Blanks inside the line are drawn.
  EXPECT_EQ(DrawMeter("a b", taLeftJustify),
            (std::vector<TOut>{{100, 50, "a", 10}, {106, 50, " ", 10}, {110, 50, "b", 10}}));
}

TEST(MeterDrawSymbol, BreaksLinesAtCrLfAndAtTheWidth) {
  // CR LF ends a line; the next starts one line height lower.
  EXPECT_EQ(
      DrawMeter("ab\r\ncd", taLeftJustify),
      (std::vector<TOut>{{100, 50, "a", 10}, {106, 50, "b", 10}, {100, 62, "c", 10}, {106, 62, "d", 10}}));
  // A lone CR or LF is an ordinary character of width 6.
  EXPECT_EQ(DrawMeter("a\rb", taLeftJustify),
            (std::vector<TOut>{{100, 50, "a", 10}, {106, 50, "\r", 10}, {112, 50, "b", 10}}));
  EXPECT_EQ(DrawMeter("a\nb", taLeftJustify),
            (std::vector<TOut>{{100, 50, "a", 10}, {106, 50, "\n", 10}, {112, 50, "b", 10}}));
  // In a width of 20, "abcd" gives "abc" (18) and "d"; lines run on below the bottom.
  EXPECT_EQ(DrawMeter("abcd", taLeftJustify, {0, 0, 20, 5}),
            (std::vector<TOut>{{0, 0, "a", 10}, {6, 0, "b", 10}, {12, 0, "c", 10}, {0, 12, "d", 10}}));
  // Each line is aligned with its own width: right alignment in 20.
  EXPECT_EQ(DrawMeter("abcd", taRightJustify, {0, 0, 20, 5}),
            (std::vector<TOut>{{2, 0, "a", 10}, {8, 0, "b", 10}, {14, 0, "c", 10}, {14, 12, "d", 10}}));
  // A text that fits is one line.
  EXPECT_EQ(DrawMeter("abc", taLeftJustify, {0, 0, 18, 5}).back(), (TOut{12, 0, "c", 10}));
}

TEST(MeterDrawSymbol, TheLineHeightIsTheTallestCharacterOfTheLine) {
  // "中" is 14 high at size 10, other characters 12.
  EXPECT_EQ(
      DrawMeter("中a\r\nb\r\nc", taLeftJustify),
      (std::vector<TOut>{{100, 50, "中", 10}, {112, 50, "a", 10}, {100, 64, "b", 10}, {100, 76, "c", 10}}));
  // An empty line has no characters and so no height.
  EXPECT_EQ(DrawMeter("a\r\n\r\nb", taLeftJustify),
            (std::vector<TOut>{{100, 50, "a", 10}, {100, 62, "b", 10}}));
}

TEST(MeterDrawSymbol, ACharacterIsOneUtf8Sequence) {
  // Two- and three-byte characters are measured and drawn whole; a byte that starts no
  // complete sequence is a character of its own.
  EXPECT_EQ(
      DrawMeter("Φ钢m2", taLeftJustify),
      (std::vector<TOut>{{100, 50, "Φ", 10}, {112, 50, "钢", 10}, {124, 50, "m", 10}, {134, 50, "2", 5}}));
  EXPECT_EQ(DrawMeter("\xE9\x92x", taLeftJustify),
            (std::vector<TOut>{{100, 50, "\xE9", 10}, {106, 50, "\x92", 10}, {112, 50, "x", 10}}));
}

TEST(MeterDrawSymbol, ACharacterWiderThanTheRectangleEndsTheLayout) {
  // Width 11: "a" fits, "中" (12) does not even fit a line of its own: it and the rest stay undrawn.
  EXPECT_EQ(DrawMeter("a中b\r\nc", taLeftJustify, {0, 0, 11, 50}), (std::vector<TOut>{{0, 0, "a", 10}}));
  EXPECT_TRUE(DrawMeter("m2", taLeftJustify, {0, 0, 12, 50}).empty());  // the unit is 13 wide
  EXPECT_TRUE(DrawMeter("ab", taLeftJustify, {10, 0, 5, 50}).empty());  // a negative width
  EXPECT_TRUE(DrawMeter("", taRightJustify).empty());
}

TEST(MeterDrawSymbol, AnUnknownAlignmentIsAnAssertion) {
  TRecordingCanvas canvas(10);
  for (int alignment : {-1, 3, 100}) {
    EXPECT_THROW(TMeterDrawSymbol().Draw(canvas, 100, {0, 0, 100, 20}, alignment, "m2"), EAssertionFailed);
  }
  EXPECT_TRUE(canvas.Calls.empty());
  EXPECT_EQ(canvas.FontSize(), 10);
}

// ---- TDiaDrawSymbol --------------------------------------------------------------------------

TEST(DiaDrawSymbol, CanDrawATextBeginningWithAGradePrefix) {
  const struct {
    Text Chars;
    bool Expected;
  } cases[] = {
      {"ΦA", true},
      {"ΦB20", true},
      {"ΦC12@200", true},
      {"ΦD", true},
      {"ΦL8", true},
      {"ΦN", true},
      {"ΦE", false},
      {"Φb", false},
      {"Φ", false},
      {"", false},
      {"AΦB", false},
      {" ΦB", false},
      {"φB", false},  // small phi, U+03C6
      {"\xA6\xB5"
       "B",
       false},  // the double-byte code page's Φ is no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(TDiaDrawSymbol().CanDraw(c.Chars), c.Expected) << c.Chars;
}

TEST(DiaDrawSymbol, DrawsThePictureAndTheRestBesideIt) {
  using TDraw = TRecordingCanvas::TDrawText;
  using TStretch = TRecordingCanvas::TStretchDraw;
  const struct {
    int Alignment, Scale;
    TRect Rect;
    TStretch Picture;
    TDraw Rest;
  } cases[] = {
      {taLeftJustify, 100, {10, 20, 110, 40}, {{10, 20, 23, 33}, 13, 13}, {{23, 20, 110, 40}, "20", 0x2810}},
      {taLeftJustify, 200, {10, 20, 110, 40}, {{10, 20, 36, 46}, 13, 13}, {{36, 20, 110, 40}, "20", 0x2810}},
      {taRightJustify, 100, {10, 20, 110, 40}, {{97, 20, 110, 33}, 13, 13}, {{10, 20, 97, 40}, "20", 0x2812}},
      // The picture's place uses the unscaled width; the scaled picture runs past the right.
      {taRightJustify, 200, {10, 20, 110, 40}, {{97, 20, 123, 46}, 13, 13}, {{10, 20, 97, 40}, "20", 0x2812}},
      {taCenter, 100, {10, 20, 110, 40}, {{53, 20, 66, 33}, 13, 13}, {{66, 20, 110, 40}, "20", 0x2810}},
      // MulDiv rounds halves away from zero: 13 × 1.5 = 19.5 gives 20, 13 × 0.5 = 6.5 gives 7.
      {taLeftJustify, 150, {0, 0, 100, 30}, {{0, 0, 20, 20}, 13, 13}, {{20, 0, 100, 30}, "20", 0x2810}},
      {taLeftJustify, 50, {0, 0, 100, 30}, {{0, 0, 7, 7}, 13, 13}, {{7, 0, 100, 30}, "20", 0x2810}},
      // (-20 - 1 - 13) / 2 = -17 and (-20 - 2 - 13) / 2 = -17.5, truncated to -17.
      {taCenter, 100, {-20, 0, -1, 10}, {{-17, 0, -4, 13}, 13, 13}, {{-4, 0, -1, 10}, "20", 0x2810}},
      {taCenter, 100, {-20, 0, -2, 10}, {{-17, 0, -4, 13}, 13, 13}, {{-4, 0, -2, 10}, "20", 0x2810}},
  };
  for (const auto& c : cases) {
    TRecordingCanvas canvas(10);
    TDiaDrawSymbol().Draw(canvas, c.Scale, c.Rect, c.Alignment, "ΦB20");
    ASSERT_EQ(canvas.Calls, "SD") << c.Alignment << " " << c.Scale;
    EXPECT_EQ(canvas.StretchDraws[0], c.Picture) << c.Alignment << " " << c.Scale;
    EXPECT_EQ(canvas.DrawTexts[0], c.Rest) << c.Alignment << " " << c.Scale;
    EXPECT_TRUE(SameBitmap(canvas.LastBitmap, BitmapFile("SDIAB")));
    EXPECT_EQ(canvas.FontSize(), 10);
  }
}

TEST(DiaDrawSymbol, EachPrefixDrawsItsOwnPicture) {
  const struct {
    Text Chars;
    Text Bitmap;
    Text Rest;
  } cases[] = {
      {"ΦA", "SDIAA", ""},     {"ΦB12", "SDIAB", "12"},         {"ΦC 16@200", "SDIAC", " 16@200"},
      {"ΦD钢", "SDIAD", "钢"}, {"ΦL8\r\n9", "SDIAL", "8\r\n9"}, {"ΦNΦA", "SDIAN", "ΦA"},
  };
  for (const auto& c : cases) {
    TRecordingCanvas canvas(10);
    TDiaDrawSymbol().Draw(canvas, 100, {0, 0, 100, 20}, taLeftJustify, c.Chars);
    ASSERT_FALSE(canvas.Calls.empty()) << c.Chars;
    EXPECT_TRUE(SameBitmap(canvas.LastBitmap, BitmapFile(c.Bitmap))) << c.Chars;
    if (c.Rest.empty()) {
      EXPECT_EQ(canvas.Calls, "S") << "nothing after the picture for " << c.Chars;
    } else {
      ASSERT_EQ(canvas.Calls, "SD") << c.Chars;
      EXPECT_EQ(canvas.DrawTexts[0].Chars, c.Rest);
    }
  }
}

TEST(DiaDrawSymbol, DrawsNothingWithoutAPrefixOrItsPicture) {
  TRecordingCanvas canvas(10);
  for (const char* text : {"ΦE", "Φ", "", "B20", "φB20"}) {
    TDiaDrawSymbol().Draw(canvas, 100, {0, 0, 100, 20}, taLeftJustify, text);
  }
  EXPECT_TRUE(canvas.Calls.empty());

  // Without the library's resources the grade text draws nothing at all, not even its rest.
  TBitmap loaded;
  ASSERT_TRUE(LoadBitmapResource("SDIAB", loaded));
  Q_CLEANUP_RESOURCE(DrawSymbol);
  TBitmap untouched(2, 3);
  EXPECT_FALSE(LoadBitmapResource("SDIAB", untouched));
  EXPECT_EQ(untouched.Width(), 2);
  TDiaDrawSymbol().Draw(canvas, 100, {0, 0, 100, 20}, taLeftJustify, "ΦB20");
  EXPECT_TRUE(canvas.Calls.empty());
  Q_INIT_RESOURCE(DrawSymbol);
  TDiaDrawSymbol().Draw(canvas, 100, {0, 0, 100, 20}, taLeftJustify, "ΦB20");
  EXPECT_EQ(canvas.Calls, "SD");
}

TEST(DiaDrawSymbol, AnUnknownAlignmentIsAnAssertion) {
  TRecordingCanvas canvas(10);
  for (int alignment : {-1, 3}) {
    EXPECT_THROW(TDiaDrawSymbol().Draw(canvas, 100, {0, 0, 100, 20}, alignment, "ΦB20"), EAssertionFailed);
  }
  EXPECT_TRUE(canvas.Calls.empty());
}

TEST(DiaDrawSymbol, ThePicturesAreBlackOnWhite13By13And24BitsPerPixel) {
  const char* names[] = {"SDIAA", "SDIAB", "SDIAC", "SDIAD", "SDIAL", "SDIAN"};
  std::vector<TBitmap> seen;
  for (const char* name : names) {
    TBitmap bitmap;
    ASSERT_TRUE(LoadBitmapResource(name, bitmap)) << name;
    EXPECT_TRUE(SameBitmap(bitmap, BitmapFile(name))) << name << ": the resource is the project's file";
    ASSERT_EQ(bitmap.Width(), 13);
    ASSERT_EQ(bitmap.Height(), 13);
    int black = 0;
    for (int y = 0; y < 13; ++y) {
      for (int x = 0; x < 13; ++x) {
        const std::uint32_t pixel = bitmap.Pixel(x, y);
        EXPECT_TRUE(pixel == 0 || pixel == 0xFFFFFF) << name;
        black += pixel == 0;
      }
    }
    EXPECT_GT(black, 20) << name;
    EXPECT_LT(black, 13 * 13 / 2) << name;
    for (const TBitmap& other : seen)
      EXPECT_FALSE(SameBitmap(bitmap, other)) << name << " is a picture of its own";
    seen.push_back(bitmap);
    const Text file = ReadFileBytes(SourceDir() + "/Shared/Resources/" + name + ".bmp");
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(file[28]), 24) << name << ": bits per pixel";
  }
  TBitmap missing;
  EXPECT_FALSE(LoadBitmapResource("SDIAZ", missing));
  EXPECT_FALSE(LoadBitmapResource("", missing));
  EXPECT_TRUE(missing.Empty());
}

// ---- the manager -----------------------------------------------------------------------------

TEST(DrawSymbolManager, ListsEachClassOnceInTheOrderOfFirstRegistration) {
  TDrawSymbolManager manager;
  manager.Register(TDiaDrawSymbol::ClassType());
  manager.Register(TMeterDrawSymbol::ClassType());
  manager.Register(TDiaDrawSymbol::ClassType());
  EXPECT_EQ(manager.SymbolClasses(),
            (std::vector<TDrawSymbolClass>{TDiaDrawSymbol::ClassType(), TMeterDrawSymbol::ClassType()}));
  EXPECT_THROW(manager.Register(nullptr), EAssertionFailed);
  EXPECT_EQ(manager.SymbolClasses().size(), 2u);
}

TEST(DrawSymbolManager, LibraryStartRegistersBothClassesAndStopDestroysIt) {
  EXPECT_EQ(DrawSymbolManager(), nullptr);
  CreateDrawSymbolManager();
  TDrawSymbolManager* manager = DrawSymbolManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->SymbolClasses(),
            (std::vector<TDrawSymbolClass>{TMeterDrawSymbol::ClassType(), TDiaDrawSymbol::ClassType()}));
  CreateDrawSymbolManager();  // an existing manager stays, and lists nothing twice
  EXPECT_EQ(DrawSymbolManager(), manager);
  EXPECT_EQ(manager->SymbolClasses().size(), 2u);

  // The classes make symbols of their own kind.
  const auto meter = manager->SymbolClasses()[0]->Create();
  const auto dia = manager->SymbolClasses()[1]->Create();
  EXPECT_STREQ(manager->SymbolClasses()[0]->ClassName, "TMeterDrawSymbol");
  EXPECT_STREQ(manager->SymbolClasses()[1]->ClassName, "TDiaDrawSymbol");
  EXPECT_TRUE(meter->CanDraw("m2"));
  EXPECT_FALSE(meter->CanDraw("ΦB"));
  EXPECT_TRUE(dia->CanDraw("ΦB"));
  EXPECT_FALSE(dia->CanDraw("m2"));

  DestroyDrawSymbolManager();
  EXPECT_EQ(DrawSymbolManager(), nullptr);
  DestroyDrawSymbolManager();
}

TEST(CustomDrawSymbol, TheBaseClassDrawsNothing) {
  struct TPlain : TCustomDrawSymbol {
    bool CanDraw(const Text&) const override { return true; }
  };
  TRecordingCanvas canvas(10);
  TPlain().Draw(canvas, 100, {0, 0, 100, 20}, 7, "m2");
  EXPECT_TRUE(canvas.Calls.empty());
}
