// Unit and steel-bar grade symbols drawn inside grid texts ("m2" with a raised 2, "ΦB" as the
// grade picture), and the manager the symbol classes register with when the library loads.
#pragma once

#include <memory>
#include <vector>

#include "Platform/Text.h"
#include "Shared/TarvoCanvas.h"

class TCustomDrawSymbol;

// A symbol class (a class reference): its name and how to make a symbol of its kind.
struct TDrawSymbolClassInfo {
  const char* ClassName;
  std::unique_ptr<TCustomDrawSymbol> (*Create)();
};
using TDrawSymbolClass = const TDrawSymbolClassInfo*;

// Alignments of Draw: the platform's text alignment order.
enum : int { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

// A kind of symbol. Symbols keep no state between calls.
class TCustomDrawSymbol {
 public:
  virtual ~TCustomDrawSymbol();
  // Draws the text into `rect` at `scale` percent (100 = natural size) with the alignment;
  // the canvas font size is changed only while drawing. The base class draws nothing.
  virtual void Draw(TCanvas& canvas, int scale, const TRect& rect, int alignment, const Text& text) const;
  // True when this kind of symbol can draw the text.
  virtual bool CanDraw(const Text& text) const = 0;
};

// Units: "m2", "M2" as m with a raised small 2, "m3", "M3" with a raised 3, "#" smaller. The
// text is laid out in lines within the rectangle's width from its top, and may run on below
// its bottom. Ignores the scale. An alignment other than 0, 1, 2 raises EAssertionFailed.
class TMeterDrawSymbol : public TCustomDrawSymbol {
 public:
  static TDrawSymbolClass ClassType();
  void Draw(TCanvas& canvas, int scale, const TRect& rect, int alignment, const Text& text) const override;
  // True when the text holds "m2", "m3", "M2", "M3" or "#" (exact case).
  bool CanDraw(const Text& text) const override;
};

// Steel-bar grades: a text beginning with "ΦA", "ΦB", "ΦC", "ΦD", "ΦL" or "ΦN" is drawn as the
// grade picture, scaled, followed by the rest of the text word-wrapped beside it. Draws
// nothing when the picture cannot be loaded. An alignment other than 0, 1, 2 raises
// EAssertionFailed.
class TDiaDrawSymbol : public TCustomDrawSymbol {
 public:
  static TDrawSymbolClass ClassType();
  void Draw(TCanvas& canvas, int scale, const TRect& rect, int alignment, const Text& text) const override;
  // True when the text begins with one of the six grade prefixes.
  bool CanDraw(const Text& text) const override;
};

// The registered symbol classes, in the order of first registration.
class TDrawSymbolManager {
 public:
  // Appends the class unless the list holds it already; the class must be given.
  void Register(TDrawSymbolClass symbolClass);
  const std::vector<TDrawSymbolClass>& SymbolClasses() const { return FSymbolClasses; }

 private:
  std::vector<TDrawSymbolClass> FSymbolClasses;
};

// The library's one manager, or nullptr outside CreateDrawSymbolManager ... DestroyDrawSymbolManager.
TDrawSymbolManager* DrawSymbolManager();
// Library start: creates the manager unless it exists, then registers TMeterDrawSymbol and
// TDiaDrawSymbol, in this order.
void CreateDrawSymbolManager();
// Library stop: destroys the manager (nothing when there is none).
void DestroyDrawSymbolManager() noexcept;

// Loads the library's picture resource of that name ("SDIAA"); false, leaving `bitmap` as it
// was, when there is no such resource or it cannot be read.
bool LoadBitmapResource(const Text& name, TBitmap& bitmap);
