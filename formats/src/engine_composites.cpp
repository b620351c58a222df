// Composite look-ups, the sender's outline walk and vertical kerning text.
#include "kip/formats/engine_composites.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

int32_t ToFontUnits(Fixed v, int32_t userEm, Fixed em) {
  if (em <= 0) return 0;
  return SenderRound(static_cast<double>(v) * userEm / static_cast<double>(em));
}

}  // namespace

int32_t SenderRound(double fontUnits) {
  if (!std::isfinite(fontUnits)) return 0;
  const double r = std::floor(fontUnits + 0.5);
  return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// ---------------------------------------------------------------------------
// Composite look-ups

kip_composite_data_interface::kip_composite_data_interface(Obj font) : font_(font) {
  if (!font) return;
  encoding_ = TagDictGet(font, tag::Encoding);
  em_ = TagDictGetMReal(font, tag::em);
  if (em_ <= 0) em_ = kDefaultEm << 16;
  userEm_ = TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : em_ >> 16;
  if (userEm_ <= 0) userEm_ = em_ >> 16;
  Obj chars = TagDictGet(font, tag::chars);
  if (!chars) return;
  Send<sel::LODictForAll_t>(chars, [](int32_t key, Obj ch, intptr_t a, Obj) {
    auto* self = reinterpret_cast<kip_composite_data_interface*>(a);
    if (!ch || CountCharComps(ch) == 0) return;
    self->byCharNum_[key] = ch;
    const std::string name = self->GlyphName(key);
    if (!name.empty()) self->byName_.emplace(name, key);
  }, reinterpret_cast<intptr_t>(this), false);
}

kip_composite_data_interface::~kip_composite_data_interface() = default;

std::string kip_composite_data_interface::GlyphName(int32_t charNum) const {
  if (!encoding_ || charNum < 0 || charNum >= PsOpLength(encoding_)) return {};
  Obj n = PsOpGet(encoding_, charNum);
  const char* s = n ? MStrText(n) : nullptr;
  return s ? std::string(s) : std::string();
}

int32_t kip_composite_data_interface::FindComposite(const char* glyphName) {
  if (!glyphName) return -1;
  const auto it = byName_.find(glyphName);
  return it == byName_.end() ? -1 : it->second;
}

int32_t kip_composite_data_interface::CountComponents(int32_t charNum) {
  const auto it = byCharNum_.find(charNum);
  return it == byCharNum_.end() ? -1 : CountCharComps(it->second);
}

bool kip_composite_data_interface::GetComponent(int32_t charNum, int32_t component, CompositeComponent* out) {
  const auto it = byCharNum_.find(charNum);
  if (it == byCharNum_.end() || component < 0 || !out) return false;
  // Counts the components walked and keeps the one asked for.
  struct Counter {
    int32_t wanted;
    int32_t seen = 0;
    Obj found = nullptr;
  } counter{component};
  CharEachComponent(it->second, [](Obj comp, void* d) {
    auto* c = static_cast<Counter*>(d);
    if (c->seen++ == c->wanted) c->found = comp;
  }, &counter);
  if (!counter.found) return false;
  Matrix m, inverse;
  Send<sel::GetMatrix_t>(counter.found, &m, &inverse);
  FixPoint origin;
  MatrixTransformPoint(m, 0, 0, &origin);
  out->baseCharNum = Send<sel::GetCharNum_t>(counter.found);
  out->baseName = GlyphName(out->baseCharNum);
  out->dx = ToFontUnits(origin.x, userEm_, em_);
  out->dy = ToFontUnits(origin.y, userEm_, em_);
  out->sx = m.real(kMa);
  out->sy = m.real(kMd);
  return true;
}

// ---------------------------------------------------------------------------
// The sender's outline walk

void SendPathOutline(eng::bv2kip_transfer* sender, Obj path, int32_t userEm, Fixed em) {
  if (!sender || !path) return;
  if (ObjectIsKindOf(path, kClass_CharCompPath)) return;
  if (!ObjectIsKindOf(path, kClass_CubicPath) && ObjectRespondsTo(path, sel::MListSize)) {
    for (int32_t i = 0, n = MListSize(path); i < n; ++i) SendPathOutline(sender, MListAt(path, i), userEm, em);
    return;
  }
  // The walk carries its own sender: two walks never share one.  Points
  // in whole font units go as such; a call with a fractional one (a CFF
  // source's outline, a scaled path) goes as the exact call.
  struct Walk {
    eng::bv2kip_transfer* sender;
    int32_t userEm;
    Fixed em;
    int32_t open;
    // Font units; a value half a unit past a whole one is moved up by a
    // billionth, so the receiver's rounding (half down) gives what
    // SenderRound gives.
    double D(Fixed v) const {
      const double d = em > 0 ? static_cast<double>(v) * userEm / static_cast<double>(em) : 0.0;
      return d - std::floor(d) == 0.5 ? d + 1e-9 : d;
    }
    // True unless a finite value has a fraction (a value that is not a
    // number goes through the whole-unit call, which reads it as 0).
    static bool Whole(std::initializer_list<double> values) {
      for (double v : values)
        if (!std::isfinite(v)) return true;
      for (double v : values)
        if (v != std::floor(v)) return false;
      return true;
    }
    // With the font's em one user unit a 1/65536 (the usual case), a point
    // is a whole unit exactly when its fraction bits are zero, and is then
    // that unit: what D, Whole and SenderRound give, without the division
    // and the roundings.
    bool unitEm() const { return em > 0 && static_cast<int64_t>(em) == int64_t{userEm} << 16; }
    static bool WholeFixed(std::initializer_list<Fixed> values) {
      for (Fixed v : values)
        if ((v & 0xFFFF) != 0) return false;
      return true;
    }
    static int32_t Units(Fixed v) { return v >> 16; }
  } walk{sender, userEm, em, Send<sel::IsClosed_t>(path) ? 0 : 1};
  PathProcs procs;
  PathIterInit(path, &procs, nullptr);
  procs.data = &walk;
  if (walk.unitEm()) {
    procs.move = [](Fixed x, Fixed y, PathProcs* p) {
      auto* w = static_cast<Walk*>(p->data);
      if (Walk::WholeFixed({x, y}))
        w->sender->move_to(Walk::Units(x), Walk::Units(y), w->open);
      else
        w->sender->move_to_exact(w->D(x), w->D(y), w->open);
    };
    procs.line = [](Fixed x, Fixed y, PathProcs* p) {
      auto* w = static_cast<Walk*>(p->data);
      if (Walk::WholeFixed({x, y}))
        w->sender->line_to(Walk::Units(x), Walk::Units(y));
      else
        w->sender->line_to_exact(w->D(x), w->D(y));
    };
    procs.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
      auto* w = static_cast<Walk*>(p->data);
      if (Walk::WholeFixed({x1, y1, x2, y2, x3, y3}))
        w->sender->curve_to(Walk::Units(x1), Walk::Units(y1), Walk::Units(x2), Walk::Units(y2), Walk::Units(x3),
                            Walk::Units(y3));
      else
        w->sender->curve_to_exact(w->D(x1), w->D(y1), w->D(x2), w->D(y2), w->D(x3), w->D(y3));
    };
    procs.close = [](PathProcs*) {};
    Send<sel::PathForAll_t>(path, &procs);
    sender->end_outline();
    return;
  }
  procs.move = [](Fixed x, Fixed y, PathProcs* p) {
    auto* w = static_cast<Walk*>(p->data);
    const double dx = w->D(x), dy = w->D(y);
    if (Walk::Whole({dx, dy}))
      w->sender->move_to(SenderRound(dx), SenderRound(dy), w->open);
    else
      w->sender->move_to_exact(dx, dy, w->open);
  };
  procs.line = [](Fixed x, Fixed y, PathProcs* p) {
    auto* w = static_cast<Walk*>(p->data);
    const double dx = w->D(x), dy = w->D(y);
    if (Walk::Whole({dx, dy}))
      w->sender->line_to(SenderRound(dx), SenderRound(dy));
    else
      w->sender->line_to_exact(dx, dy);
  };
  procs.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
    auto* w = static_cast<Walk*>(p->data);
    const double a = w->D(x1), b = w->D(y1), c = w->D(x2), d = w->D(y2), e = w->D(x3), f = w->D(y3);
    if (Walk::Whole({a, b, c, d, e, f}))
      w->sender->curve_to(SenderRound(a), SenderRound(b), SenderRound(c), SenderRound(d), SenderRound(e),
                          SenderRound(f));
    else
      w->sender->curve_to_exact(a, b, c, d, e, f);
  };
  procs.close = [](PathProcs*) {};
  Send<sel::PathForAll_t>(path, &procs);
  sender->end_outline();
}

// ---------------------------------------------------------------------------
// Vertical kerning text

void AddVerticalKernPair(std::string* text, const std::string& first, const std::string& second, int32_t value) {
  if (!text) return;
  *text += "   pos " + first + " " + second + " <0 0 0 " + std::to_string(value) + ">;\n";
}

std::string VerticalKernFeature(const std::string& lines, bool hasFeatureFile) {
  std::string text;
  if (!hasFeatureFile) {
    text += "languagesystem DFLT dflt;\nlanguagesystem kana dflt;\nlanguagesystem hani dflt;\nlanguagesystem latn dflt;\n";
  }
  text += "feature vkrn {\n\n" + lines + "} vkrn;\n";
  return text;
}

}  // namespace kip
