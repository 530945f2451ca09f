// Unit and steel-bar grade symbols, and their manager.
#include "Shared/DrawSymbol.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "Platform/Exceptions.h"
#include "Platform/QtText.h"
#include "Shared/TarvoQtCanvas.h"

// The pictures live in the Qt resources of this library; a static library must register them
// itself. Outside any namespace, as Qt requires.
static void InitDrawSymbolResources() { Q_INIT_RESOURCE(DrawSymbol); }

namespace {

// Inside TMeterDrawSymbol the two units are single bytes that UTF-8 never uses, so they cannot
// collide with a character of the text.
constexpr char kSquareMetre = '\xF8';
constexpr char kCubicMetre = '\xF9';

void CheckAlignment(int alignment) {
  Assert(alignment == taLeftJustify || alignment == taRightJustify || alignment == taCenter);
}

// Ceiling of a / b for b > 0.
int CeilDiv(int a, int b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); }

// Win32 MulDiv: a × b / c rounded to the nearest, halves away from zero; -1 when c is 0 or the
// result does not fit.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t magnitude =
      ((product < 0 ? -product : product) + (c < 0 ? -c : c) / 2) / (c < 0 ? -c : c);
  const std::int64_t result = (product < 0) != (c < 0) ? -magnitude : magnitude;
  if (result < INT32_MIN || result > INT32_MAX) return -1;
  return static_cast<int>(result);
}

// Byte length of the character at `i`: a complete UTF-8 sequence, otherwise the one byte.
size_t CharLength(const Text& text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (i + length > text.size()) return 1;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

bool IsUnitCode(const Text& character) {
  return character.size() == 1 && (character[0] == kSquareMetre || character[0] == kCubicMetre);
}

// Sets the canvas font size for the lifetime of the scope.
class TFontSizeScope {
 public:
  TFontSizeScope(TCanvas& canvas, int points) : FCanvas(canvas), FSaved(canvas.FontSize()) {
    FCanvas.SetFontSize(points);
  }
  ~TFontSizeScope() { FCanvas.SetFontSize(FSaved); }
  TFontSizeScope(const TFontSizeScope&) = delete;
  TFontSizeScope& operator=(const TFontSizeScope&) = delete;

 private:
  TCanvas& FCanvas;
  int FSaved;
};

int SuperscriptSize(const TCanvas& canvas) { return CeilDiv(canvas.FontSize(), 2); }  // ceil(size × 0.5)
int HashSize(const TCanvas& canvas) { return CeilDiv(canvas.FontSize() * 7, 10); }    // ceil(size × 0.7)

// "m" at the current size followed by "3" at the superscript size.
int UnitGlyphWidth(TCanvas& canvas) {
  const int width = canvas.TextWidth("m");
  const TFontSizeScope small(canvas, SuperscriptSize(canvas));
  return width + canvas.TextWidth("3");
}

int CharWidth(TCanvas& canvas, const Text& character) {
  return IsUnitCode(character) ? UnitGlyphWidth(canvas) : canvas.TextWidth(character);
}

struct TLineFit {
  size_t Bytes;  // bytes of the text that form the line (0: nothing fits)
  int Used;      // width of the characters taken into it
};

TLineFit FitLine(TCanvas& canvas, const Text& text, int width) {
  int remaining = width;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return {i + 2, width - remaining};
    const size_t length = CharLength(text, i);
    const int charWidth = CharWidth(canvas, text.substr(i, length));
    if (charWidth > remaining) return {i, width - remaining};
    remaining -= charWidth;
    i += length;
  }
  return {text.size(), width - remaining};
}

// Draws one line with its top at y, character by character; gives the line's height.
int DrawLine(TCanvas& canvas, const Text& line, int x, int y) {
  int pen = x;
  int height = 0;
  for (size_t i = 0; i < line.size();) {
    const Text character = line.substr(i, CharLength(line, i));
    i += character.size();
    // The advance is the width FitLine measured; the raised digit and the hash are drawn smaller.
    const int advance = CharWidth(canvas, character);
    if (IsUnitCode(character)) {
      const int mWidth = canvas.TextWidth("m");
      canvas.TextOut(pen, y, "m");
      height = std::max(height, canvas.TextHeight("m"));
      const TFontSizeScope small(canvas, SuperscriptSize(canvas));
      canvas.TextOut(pen + mWidth, y, character[0] == kSquareMetre ? "2" : "3");
    } else if (character == "#") {
      height = std::max(height, canvas.TextHeight("#"));
      const TFontSizeScope small(canvas, HashSize(canvas));
      canvas.TextOut(pen, y, "#");
    } else {
      canvas.TextOut(pen, y, character);
      height = std::max(height, canvas.TextHeight(character));
    }
    pen += advance;
  }
  return height;
}

struct TGrade {
  const char* Prefix;  // Φ (U+03A6) and the grade letter: three bytes
  const char* Bitmap;
};

constexpr TGrade kGrades[] = {
    {"ΦA", "SDIAA"}, {"ΦB", "SDIAB"}, {"ΦC", "SDIAC"}, {"ΦD", "SDIAD"}, {"ΦL", "SDIAL"}, {"ΦN", "SDIAN"},
};

const TGrade* FindGrade(const Text& text) {
  for (const TGrade& grade : kGrades) {
    if (text.starts_with(grade.Prefix)) return &grade;
  }
  return nullptr;
}

constexpr unsigned kGradeTextFormat = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL;

std::unique_ptr<TDrawSymbolManager>& ManagerInstance() {
  static std::unique_ptr<TDrawSymbolManager> manager;
  return manager;
}

}  // namespace

// ---- TCustomDrawSymbol ------------------------------------------------------------------------

TCustomDrawSymbol::~TCustomDrawSymbol() = default;

void TCustomDrawSymbol::Draw(TCanvas& canvas, int scale, const TRect& rect, int alignment,
                             const Text& text) const {}

// ---- TMeterDrawSymbol -------------------------------------------------------------------------

TDrawSymbolClass TMeterDrawSymbol::ClassType() {
  static const TDrawSymbolClassInfo info{
      "TMeterDrawSymbol", [] { return std::unique_ptr<TCustomDrawSymbol>(new TMeterDrawSymbol()); }};
  return &info;
}

bool TMeterDrawSymbol::CanDraw(const Text& text) const {
  for (const char* unit : {"m2", "m3", "M2", "M3", "#"}) {
    if (text.find(unit) != Text::npos) return true;
  }
  return false;
}

void TMeterDrawSymbol::Draw(TCanvas& canvas, int scale, const TRect& rect, int alignment,
                            const Text& text) const {
  CheckAlignment(alignment);
  // In this order, so that m23 becomes the square metre followed by 3.
  Text rest = StringReplaceAll(text, "m2", Text(1, kSquareMetre));
  rest = StringReplaceAll(rest, "M2", Text(1, kSquareMetre));
  rest = StringReplaceAll(rest, "m3", Text(1, kCubicMetre));
  rest = StringReplaceAll(rest, "M3", Text(1, kCubicMetre));

  const int width = rect.Width();
  int y = rect.Top;
  int height = 0;
  for (TLineFit fit = FitLine(canvas, rest, width); fit.Bytes != 0; fit = FitLine(canvas, rest, width)) {
    int x = rect.Left;
    if (alignment == taRightJustify) {
      x = rect.Left + width - fit.Used;
    } else if (alignment == taCenter) {
      x = rect.Left + (width - fit.Used) / 2;
    }
    y += height;
    // Trailing blanks count for the position but are not drawn.
    height = DrawLine(canvas, TrimRight(std::string_view(rest).substr(0, fit.Bytes)), x, y);
    rest.erase(0, fit.Bytes);
  }
}

// ---- TDiaDrawSymbol ---------------------------------------------------------------------------

TDrawSymbolClass TDiaDrawSymbol::ClassType() {
  static const TDrawSymbolClassInfo info{
      "TDiaDrawSymbol", [] { return std::unique_ptr<TCustomDrawSymbol>(new TDiaDrawSymbol()); }};
  return &info;
}

bool TDiaDrawSymbol::CanDraw(const Text& text) const { return FindGrade(text) != nullptr; }

void TDiaDrawSymbol::Draw(TCanvas& canvas, int scale, const TRect& rect, int alignment,
                          const Text& text) const {
  CheckAlignment(alignment);
  const TGrade* grade = FindGrade(text);
  if (!grade) return;
  TBitmap bitmap;
  if (!LoadBitmapResource(grade->Bitmap, bitmap)) return;

  TRect picture;
  if (alignment == taLeftJustify) {
    picture.Left = rect.Left;
  } else if (alignment == taRightJustify) {
    picture.Left = rect.Right - bitmap.Width();
  } else {
    picture.Left = (rect.Left + rect.Right - bitmap.Width()) / 2;
  }
  picture.Top = rect.Top;
  picture.Right = picture.Left + MulDiv(bitmap.Width(), scale, 100);
  picture.Bottom = picture.Top + MulDiv(bitmap.Height(), scale, 100);
  canvas.StretchDraw(picture, bitmap);

  const Text rest = text.substr(Text(grade->Prefix).size());
  if (rest.empty()) return;
  if (alignment == taRightJustify) {
    canvas.DrawText({rect.Left, rect.Top, picture.Left, rect.Bottom}, rest, kGradeTextFormat | DT_RIGHT);
  } else {
    canvas.DrawText({picture.Right, rect.Top, rect.Right, rect.Bottom}, rest, kGradeTextFormat);
  }
}

// ---- TDrawSymbolManager -----------------------------------------------------------------------

void TDrawSymbolManager::Register(TDrawSymbolClass symbolClass) {
  Assert(symbolClass != nullptr);
  if (std::find(FSymbolClasses.begin(), FSymbolClasses.end(), symbolClass) == FSymbolClasses.end()) {
    FSymbolClasses.push_back(symbolClass);
  }
}

TDrawSymbolManager* DrawSymbolManager() { return ManagerInstance().get(); }

void CreateDrawSymbolManager() {
  std::unique_ptr<TDrawSymbolManager>& manager = ManagerInstance();
  if (!manager) manager = std::make_unique<TDrawSymbolManager>();
  manager->Register(TMeterDrawSymbol::ClassType());
  manager->Register(TDiaDrawSymbol::ClassType());
}

void DestroyDrawSymbolManager() noexcept { ManagerInstance().reset(); }

// ---- resources --------------------------------------------------------------------------------

bool LoadBitmapResource(const Text& name, TBitmap& bitmap) {
  static std::once_flag registered;
  std::call_once(registered, InitDrawSymbolResources);
  QImage image;
  if (!image.load(QStringLiteral(":/DrawSymbol/%1.bmp").arg(ToQString(name)))) return false;
  bitmap = ImageToBitmap(image);
  return true;
}
