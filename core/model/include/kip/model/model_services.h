// Services that the model needs from higher layers (blackboards and facts,
// font windows, document managers, bitmaps, keyboard texts) and the clock.
//
// The model declares them here and the higher libraries install theirs at
// start-up; until then the defaults below run, which are also the test
// doubles: posted facts, window refreshes and 4x4 image matrices are
// recorded and no document manager is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

class ModelServices {
 public:
  virtual ~ModelServices() = default;
  // Posts the value under the fact name (an interned name) on the
  // application's blackboards.
  virtual void PostFact(Obj factName, Obj value) = 0;
  // Refreshes the font window that shows a document or font.
  struct FontWinRefreshParams {
    Obj object = nullptr;
    bool updateTitle = false;
    bool relayout = false;
    bool redraw = false;
    bool childTitles = false;
  };
  virtual void FontWinRefresh(const FontWinRefreshParams& params) = 0;
  // A new document manager for a document, or null when there is none to
  // make (the document keeps a null "DocMan" then).
  virtual Obj NewDocMan(Obj doc) = 0;
  // Gives a background image the 4x4 matrix read with it.
  virtual void BitmapSetMatrix3D(Obj image, const Matrix3D& matrix) = 0;
  // The keyboard text for typing a character code 0..255.
  virtual std::string KeyText(int code) = 0;
  // The name of a new font.
  virtual std::string DefaultFontName() = 0;
  // The documents of the open font windows, in window order (the window
  // layer walks its font windows and answers each one's document).  None
  // until a window layer installs its services.
  virtual std::vector<Obj> FontWindowDocuments() { return {}; }
};

// Installs services (null restores the defaults).  The caller keeps them.
void SetModelServices(ModelServices* services);
ModelServices& GetModelServices();

// The defaults: they record what they were asked.
class DefaultModelServices : public ModelServices {
 public:
  struct Fact {
    std::string name;
    Obj value;
  };
  std::vector<Fact> facts;
  std::vector<FontWinRefreshParams> refreshes;
  std::vector<Obj> matrices3D;
  std::vector<Obj> fontWindowDocuments;  // answered by FontWindowDocuments

  void PostFact(Obj factName, Obj value) override;
  void FontWinRefresh(const FontWinRefreshParams& params) override;
  Obj NewDocMan(Obj doc) override;
  void BitmapSetMatrix3D(Obj image, const Matrix3D& matrix) override;
  std::string KeyText(int code) override;
  std::string DefaultFontName() override;
  std::vector<Obj> FontWindowDocuments() override { return fontWindowDocuments; }
};

// The clock ticks the model's identifiers come from (UniqueID, UniqueTTID,
// bitmapID): 60 per second since start-up by default.  Tests install a fixed
// source so that documents come out the same every run; null restores it.
using ModelClockSource = uint32_t (*)();
void SetModelClock(ModelClockSource source);
uint32_t ModelClockTicks();

}  // namespace kip
