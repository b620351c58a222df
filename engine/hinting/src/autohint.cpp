// The PostScript autohinting driver (built-in hinter or psautohint) and the
// bridge that turns psautohint's hint sets into stems and a replacement
// program; the hooks engine/font calls.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "autohint_internal.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/hinting/tth_build.h"

namespace eng {

namespace {

// FontInfoText writes the keys in this order, and SetKey drops a name that is not in the table, so
// a new key has to be added here before it can be set.
const char* const kFontInfoKeys[25] = {
    "OrigEmSqUnits", "FontName",         "BaselineOvershoot", "BaselineYCoord",     "FlexOK",
    "LcHeight",      "LcOvershoot",      "CapHeight",         "CapOvershoot",       "AscenderHeight",
    "AscenderOvershoot", "FigHeight",    "FigOvershoot",      "DescenderHeight",    "DescenderOvershoot",
    "Baseline5",     "Baseline5Overshoot", "SuperiorBaseline", "SuperiorOvershoot", "DominantV",
    "StemSnapV",     "DominantH",        "StemSnapH",         "VCounterChars",      "HCounterChars"};

// Each width is followed by a space: 80 and 95 give "[80 95 ]". No widths give "[]", which is not
// empty, so the stem keys still appear in the font information.
std::string StemText(const int32_t* widths, int count) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) s += std::to_string(widths[i]) + " ";
  return s + "]";
}

// The whole word must be a number of at most 12 characters and within 32767 either way; otherwise
// *v stays as it was. Fractions go down, not toward zero: 10.7 gives 10 and -0.5 gives -1.
bool ParseNumber(const std::string& w, int32_t* v) {
  if (w.empty() || w.size() > 12) return false;
  char* end = nullptr;
  const double d = std::strtod(w.c_str(), &end);
  if (end != w.c_str() + w.size() || !std::isfinite(d) || std::fabs(d) > 32767) return false;
  *v = static_cast<int32_t>(std::floor(d));
  return true;
}

}  // namespace

// --- CAutoColor ------------------------------------------------------------------

CAutoColor::CAutoColor(const ZonePair* z, int zoneCount, const ZonePair* o, int otherCount, const int32_t* stemsH,
                       int countH, const int32_t* stemsV, int countV, int unitsPerEm, int flags)
    : flags_(flags) {
  // Every key starts out empty, and FontInfoText skips empty values, so a zone the font lacks is
  // left out rather than sent as 0.
  for (const char* key : kFontInfoKeys) keys_.emplace_back(key, std::string());
  SetKey("OrigEmSqUnits", unitsPerEm);
  SetKey("FontName", std::string("Anonymous"));
  SetKey("FlexOK", std::string("false"));
  if (z != nullptr && zoneCount >= 1) {
    SetKey("BaselineOvershoot", z[0].lower);
    SetKey("BaselineYCoord", z[0].upper);
    // From the second pair on, the zones are top zones: the lower edge is the flat height and the
    // distance to the upper edge is the overshoot. The pair 500, 512 gives LcHeight 500 and
    // LcOvershoot 12.
    if (zoneCount >= 2) {
      SetKey("LcHeight", z[1].lower);
      SetKey("LcOvershoot", z[1].upper - z[1].lower);
    }
    // With fewer than three pairs CapOvershoot is still written, as 0, while CapHeight stays empty
    // and is left out.
    if (zoneCount < 3) {
      SetKey("CapOvershoot", 0);
    } else {
      SetKey("CapHeight", z[2].lower);
      SetKey("CapOvershoot", z[2].upper - z[2].lower);
    }
    if (zoneCount >= 4) {
      SetKey("AscenderHeight", z[3].lower);
      SetKey("AscenderOvershoot", z[3].upper - z[3].lower);
    }
    if (zoneCount >= 5) {
      SetKey("FigHeight", z[4].lower);
      SetKey("FigOvershoot", z[4].upper - z[4].lower);
    }
  } else {
    SetKey("BaselineOvershoot", -250);
    SetKey("BaselineYCoord", -250);
    SetKey("CapHeight", 1100);
    SetKey("AscenderHeight", 1100);
  }
  // Other blues are bottom zones, so the upper edge is the reference and the overshoot comes out
  // negative: -220, -205 gives DescenderHeight -205 and DescenderOvershoot -15.
  if (o != nullptr && otherCount >= 1) {
    SetKey("DescenderHeight", o[0].upper);
    SetKey("DescenderOvershoot", o[0].lower - o[0].upper);
    if (otherCount >= 2) {
      SetKey("Baseline5", o[1].upper);
      SetKey("Baseline5Overshoot", o[1].lower - o[1].upper);
    }
    if (otherCount >= 3) {
      SetKey("SuperiorBaseline", o[2].upper);
      SetKey("SuperiorOvershoot", o[2].lower - o[2].upper);
    }
  }
  // A null list counts as empty and at most 12 widths are taken. The same text then serves both
  // the dominant and the snap key of its direction.
  const std::string h = StemText(stemsH, stemsH != nullptr ? std::clamp(countH, 0, 12) : 0);
  const std::string v = StemText(stemsV, stemsV != nullptr ? std::clamp(countV, 0, 12) : 0);
  SetKey("DominantH", h);
  SetKey("StemSnapH", h);
  SetKey("DominantV", v);
  SetKey("StemSnapV", v);
}

CAutoColor::~CAutoColor() = default;

void CAutoColor::SetKey(const char* key, const std::string& value) {
  for (auto& [k, v] : keys_)
    if (k == key) v = value;
}

// An unknown key and a known key without a value both give an empty string.
std::string CAutoColor::FontInfo(const std::string& key) const {
  for (const auto& [k, v] : keys_)
    if (k == key) return v;
  return {};
}

std::string CAutoColor::FontInfoText() const {
  std::string s;
  for (const auto& [k, v] : keys_)
    if (!v.empty()) s += k + " " + v + "\n";
  return s;
}

// Writes one master as path text: each contour opens with mt and is closed by cp, either before
// the next move or at the end. A move to 0 0 and a line to 100 0 give "0 0 mt", "100 0 dt", "cp",
// between sc and ed. The name goes on a % line, which ReadHintSets strips as a comment.
std::string CAutoColor::OutlineText(const GLYPH* glyph, int master, const std::string& name) {
  std::ostringstream out;
  out << "% " << name << "\nsc\n";
  const int masters = glyph->Masters();
  const int m = std::clamp(master, 0, masters - 1);
  bool open = false;
  for (int i = 0; i < glyph->Count(); ++i) {
    const NODE* n = glyph->GetNode(i);
    // A missing node ends the outline there; what was written so far is still closed properly.
    if (n == nullptr) break;
    auto at = [&](int k) {
      const SPOINT* p = n->PointAt(masters, m, k);
      return std::to_string(p->x) + " " + std::to_string(p->y);
    };
    switch (n->Type()) {
      case kNodeMove:
        if (open) out << "cp\n";
        out << at(0) << " mt\n";
        open = true;
        break;
      case kNodeLine: out << at(0) << " dt\n"; break;
      // Point 0 of a curve node is its end point and points 1 and 2 are the control points, but ct
      // takes the end point last.
      case kNodeCurve: out << at(1) << " " << at(2) << " " << at(0) << " ct\n"; break;
      default: break;
    }
  }
  if (open) out << "cp\n";
  out << "ed\n";
  return out.str();
}

// Collects hint lines into a set and closes the set at sc, at newcolors or at the end of the text.
// Each set kept adds its records and one elementAt entry, so the two lists must grow together.
// False means the text is unreadable; running out of room still returns true, with *overflow set
// and the earlier sets usable.
bool CAutoColor::ReadHintSets(const std::string& bez, std::vector<HINTSETRECORD>* records,
                              std::vector<int>* elementAt, bool* overflow) {
  records->clear();
  elementAt->clear();
  if (overflow != nullptr) *overflow = false;
  struct Hint {
    char letter;
    int32_t a, b;
  };
  std::vector<Hint> set;
  std::vector<HINTSETRECORD> previous;
  bool haveSet = false, outline = false, inSet = false;
  int elements = 0;
  // Ends a set: sorted as the autohinter hands them out (largest letter
  // first, then the lower edge), dropped when it repeats the set before.
  auto flush = [&]() -> bool {
    // The letters come out in the order y, v, m, b. A negative width reaches downward from its
    // position, so 100 with width -20 sorts by its lower edge, 80.
    std::stable_sort(set.begin(), set.end(), [](const Hint& x, const Hint& y) {
      if (x.letter != y.letter) return x.letter > y.letter;
      return std::min(x.a, x.a + x.b) < std::min(y.a, y.a + y.b);
    });
    std::vector<HINTSETRECORD> now;
    for (const Hint& h : set) {
      HINTSETRECORD r;
      // The letters y and m are vertical stems, b and v horizontal ones.
      r.vertical = (h.letter == 'y' || h.letter == 'm') ? 1 : 0;
      r.position = h.a;
      r.width = h.b;
      now.push_back(r);
    }
    set.clear();
    // An empty set leaves the previous one in force, so a set that repeats it afterwards is still
    // dropped.
    if (now.empty()) return true;
    const bool same = haveSet && now.size() == previous.size() &&
                      std::equal(now.begin(), now.end(), previous.begin(), [](const auto& x, const auto& y) {
                        return x.vertical == y.vertical && x.position == y.position && x.width == y.width;
                      });
    if (same) return true;
    // The first record carries the size of its set, and ApplyHintSets recognises the start of a
    // set by a count above zero. The very first set has differs 0 because nothing is replaced
    // there.
    now[0].count = static_cast<int16_t>(std::min<size_t>(now.size(), 32767));
    now[0].differs = haveSet ? 1 : 0;
    previous = now;
    haveSet = true;
    // A set that does not fit is refused whole, so the records hold complete sets: with a limit of
    // 1024, 1000 records and a set of 30 stop at 1000.
    if (records->size() + now.size() > static_cast<size_t>(kMaxHintRecords)) {
      if (overflow != nullptr) *overflow = true;
      return false;
    }
    records->insert(records->end(), now.begin(), now.end());
    // The position is the number of path elements read before the set: after one mt and two dt it
    // is 3. Hints ahead of sc belong to element 0.
    elementAt->push_back(outline ? elements : 0);
    return true;
  };
  size_t at = 0;
  bool full = false;
  while (at < bez.size() && !full) {
    size_t end = bez.find('\n', at);
    if (end == std::string::npos) end = bez.size();
    std::string line = bez.substr(at, end - at);
    at = end + 1;
    if (const size_t c = line.find('%'); c != std::string::npos) line.resize(c);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    const std::string& op = w.back();
    if (op == "ry" || op == "rb" || op == "rv" || op == "rm") {
      Hint h{op[1], 0, 0};
      // A hint line is exactly two numbers, position and width, and the operator.
      if (w.size() != 3 || !ParseNumber(w[0], &h.a) || !ParseNumber(w[1], &h.b)) return false;
      set.push_back(h);
      continue;
    }
    if (op == "sc") {
      if (outline) return false;
      // Hints before sc form the initial set. The outline flag is set even if this set finds no
      // room, since the final return value depends on it.
      if (!flush()) full = true;
      outline = true;
      continue;
    }
    if (w[0] == "beginsubr") {
      // Hints between beginsubr and endsubr are gathered like others, but the set is closed by
      // newcolors. The flag matters at the end of the text, where an unfinished group is
      // discarded.
      inSet = true;
      continue;
    }
    if (w[0] == "endsubr") {
      inSet = false;
      continue;
    }
    if (op == "newcolors") {
      if (!flush()) full = true;
      continue;
    }
    // Before sc, hint lines, group markers and newcolors are accepted; another operator makes the
    // text unreadable.
    if (!outline) return false;
    // Each mt, dt and ct counts as one element, matching the one line OutlineText writes per node,
    // so the positions of the sets fit the glyph's nodes.
    if (op == "mt" || op == "dt") {
      if (w.size() != 3) return false;
      ++elements;
    } else if (op == "ct") {
      if (w.size() != 7) return false;
      ++elements;
    } else if (op == "cp" || op == "ed" || op == "preflx1" || op == "preflx2" || op == "flx" || op == "snc" ||
               op == "enc" || op == "id" || op == "rmt" || op == "rdt" || op == "rct" || op == "dt" || op == "vdt" ||
               op == "hdt" || op == "rcv" || op == "vhct" || op == "hvct") {
      // The closing and flex markers carry no element of their own.
    } else {
      return false;
    }
  }
  // Hints left over after the last newcolors become a final set. A text that never reached sc is
  // rejected here.
  if (!full && !set.empty() && !inSet && !flush()) full = true;
  return outline;
}

// Builds a fresh hint object and swaps it in at the end. Two sets, y and b and then another b at
// element 5, give the program {2,0}, {1,0}, {255,5}, {1,1}: kind and index for each hint, 255 and
// the element where a new set starts.
void CAutoColor::ApplyHintSets(GLYPH* glyph, const std::vector<HINTSETRECORD>& records,
                               const std::vector<int>& elementAt, bool keepExisting) {
  const int masters = glyph->Masters();
  auto hints = std::make_unique<GLYPHHINTS>(masters);
  if (keepExisting && glyph->hints != nullptr) {
    // Kept hints stay in the lists, but their old replacement program is cleared because a new one
    // is built below.
    hints->Assign(glyph->hints);
    hints->ClearReplacement();
  }
  DYNARRAY<HINTREPL>& program = hints->Replacement();
  bool replaced = false;
  size_t set = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const HINTSETRECORD& r = records[i];
    // This must look up elementAt before set is advanced, so that the marker gets the position of
    // the set it opens.
    if (r.count > 0) {
      if (r.differs != 0) {
        const HINTREPL marker{255, set < elementAt.size() ? elementAt[set] : 0};
        program.Append(&marker);
        replaced = true;
      }
      ++set;
    }
    // The hinter saw one master, so its position and width are repeated for each master. The row
    // has 16 places, which is the most masters this can serve.
    HINT row[16] = {};
    for (int m = 0; m < masters; ++m) {
      row[m].position = static_cast<int16_t>(std::clamp(r.position, -32768, 32767));
      row[m].width = static_cast<int16_t>(std::clamp(r.width, -32768, 32767));
    }
    const int kind = r.vertical != 0 ? 2 : 1;
    // A hint used by several sets is stored once, and the program refers to it by the same index.
    int index = hints->FindHint(kind, row);
    if (index < 0) {
      DYNARRAY<HINT>& list = r.vertical != 0 ? hints->Vertical() : hints->Horizontal();
      list.Append(row);
      index = list.Count() - 1;
    }
    const HINTREPL entry{static_cast<int16_t>(kind), index};
    program.Append(&entry);
  }
  // Without a second set there is nothing to replace: the program goes and the hints in the lists
  // remain.
  if (!replaced || program.Count() < 2) program.RemoveAll();
  // The glyph owns its hints through a plain pointer, so the old object is deleted before the new
  // one is released to it.
  delete glyph->hints;
  glyph->hints = hints.release();
}

// Returns 0 or -1. The glyph's hints change only after the answer has been read in full, so a
// failure leaves them alone. LastError can also be set on success, when sets were dropped.
int CAutoColor::Run(int master, GLYPH* glyph) {
  error_.clear();
  if (glyph == nullptr) return -1;
  // A helper given by the caller is used as it is; one is made here only if none was set.
  if (!helper_) helper_ = std::make_shared<Helper>();
  const int m = std::clamp(master, 0, glyph->Masters() - 1);
  const char* name = glyph->GetName();
  const std::string outline = OutlineText(glyph, m, name != nullptr && *name ? name : "glyph");
  std::string answer;
  const int r = helper_->Hint(FontInfoText(), outline, &answer);
  if (r != 0) {
    // A positive result is about this glyph, a negative one about the helper, and each has its own
    // message.
    error_ = r > 0 ? helper_->glyphError_ : helper_->error_;
    lost_ = helper_->Lost();
    return -1;
  }
  std::vector<HINTSETRECORD> records;
  std::vector<int> elementAt;
  bool overflow = false;
  if (!ReadHintSets(answer, &records, &elementAt, &overflow)) {
    error_ = "psautohint's answer does not read";
    return -1;
  }
  if (overflow) error_ = "more than 1024 hint records: the later hint sets were dropped";
  ApplyHintSets(glyph, records, elementAt, (flags_ & 2) != 0);
  return 0;
}

// --- CAutoHint -------------------------------------------------------------------

CAutoHint::CAutoHint(int flags, FONT* font) : flags_(flags), font_(font) {
  unitsPerEm_ = font != nullptr && font->info.unitsPerEm > 0 ? font->info.unitsPerEm : 1000;
  // Without a font, or with flag 0x10, SetMaster only stores the number and leaves the zones and
  // stems untouched.
  zoneLists_ = font != nullptr && (flags & 0x10) == 0;
}

CAutoHint::~CAutoHint() = default;

// Repeated lines are dropped, so a message raised for many glyphs is reported once.
void CAutoHint::Note(const std::string& line) {
  if (std::find(report_.begin(), report_.end(), line) == report_.end()) report_.push_back(line);
}

// The lists are reloaded only when the master changes, so a run over one master reads them once.
// Changes to the font's zones during such a run are not picked up.
void CAutoHint::SetMaster(int master) {
  if (zoneLists_ && master != master_ && font_ != nullptr) {
    zones_.clear();
    otherZones_.clear();
    stemsH_.clear();
    stemsV_.clear();
    const MASTERINFO& mi = font_->masters.Get(std::clamp(master, 0, MASTERINFO_TABLE::kMasters - 1));
    // The counts are numbers, not pairs: 14 blue values make at most 7 zones and 10 other blues at
    // most 5. An odd last value is ignored.
    const int blues = std::clamp(font_->info.blueValueCount, 0, 14);
    const int others = std::clamp(font_->info.otherBlueCount, 0, 10);
    for (int i = 0; i < blues / 2; ++i)
      zones_.push_back({static_cast<int16_t>(mi.blueValues[2 * i]), static_cast<int16_t>(mi.blueValues[2 * i + 1])});
    for (int i = 0; i < others / 2; ++i)
      otherZones_.push_back({static_cast<int16_t>(mi.otherBlues[2 * i]), static_cast<int16_t>(mi.otherBlues[2 * i + 1])});
    for (int i = 0; i < std::clamp(font_->info.stemSnapHCount, 0, 12); ++i) stemsH_.push_back(mi.stemSnapH[i]);
    for (int i = 0; i < std::clamp(font_->info.stemSnapVCount, 0, 12); ++i) stemsV_.push_back(mi.stemSnapV[i]);
  }
  master_ = master;
}

int CAutoHint::HintBuiltIn(GLYPH* glyph) {
  // The built-in hinter's zones: the first pair is the baseline (a bottom
  // zone), the others top zones; other blues are bottom zones.
  std::vector<STEMZONE> zones;
  // The sign of the width tells the kinds apart. The baseline pair -15, 0 becomes position -15,
  // width 15; a top pair 500, 512 becomes position 512, width -12. A flat bottom zone gets width
  // 1, since 0 is left to top zones.
  for (size_t i = 0; i < zones_.size() && zones.size() < 28; ++i) {
    const auto& z = zones_[i];
    if (i == 0)
      zones.push_back({z.lower, static_cast<int16_t>(std::max(1, z.upper - z.lower))});
    else
      zones.push_back({z.upper, static_cast<int16_t>(std::min(0, z.lower - z.upper))});
  }
  for (const auto& z : otherZones_) {
    if (zones.size() >= 28) break;
    zones.push_back({z.lower, static_cast<int16_t>(std::max(1, z.upper - z.lower))});
  }
  if (zones_.size() + otherZones_.size() > 28) Note("alignment zones past 28 are not used by the built-in stem hinter");
  const AUTOHINTPARAMS params = AUTOHINTPARAMS::FromFont(font_);
  return AutoHintGlyphStems(glyph, std::max(master_, 0), zones.data(), static_cast<int>(zones.size()), unitsPerEm_,
                            params, EnginePrefs().replaceExistingHints != 0);
}

int CAutoHint::HintWithHelper(GLYPH* glyph) {
  // Bit 1 of these flags asks Run to keep the glyph's existing hints, so it is set when the
  // preference to replace them is off.
  const int flags = ((flags_ & 0x20) != 0 ? 1 : 0) | (EnginePrefs().replaceExistingHints == 0 ? 2 : 0);
  CAutoColor color(zones_.data(), static_cast<int>(zones_.size()), otherZones_.data(),
                   static_cast<int>(otherZones_.size()), stemsH_.data(), static_cast<int>(stemsH_.size()),
                   stemsV_.data(), static_cast<int>(stemsV_.size()), unitsPerEm_, flags);
  // The bridge is made anew for each glyph, but the helper stays with the driver and is handed on,
  // so it serves the whole run.
  if (!helper_) helper_ = std::make_shared<CAutoColor::Helper>();
  color.helper_ = helper_;
  const int master = std::max(master_, 0);
  const int result = WithPostScriptForm(glyph, master, EnginePrefs().replaceExistingHints != 0,
                                        [&](GLYPH* target) { return color.Run(master, target); });
  // Success with a message means that hint sets were dropped, which is worth reporting though the
  // glyph is hinted.
  if (result == 0 && !color.LastError().empty()) Note(color.LastError());
  if (result != 0) {
    // AutohintGlyph quotes this reason when it falls back to the built-in hinter.
    lastError_ = color.LastError();
    return -1;
  }
  return 0;
}

int CAutoHint::AutohintGlyph(int master, GLYPH* glyph) {
  if (glyph == nullptr) return -1;
  // A negative master keeps the one set before; others are limited to the masters the glyph has.
  if (master >= 0) SetMaster(std::max(0, std::min(glyph->Masters() - 1, master)));
  if (glyph->Count() == 0) return 0;  // nothing to hint
  int result = -1;
  switch (flags_ & 3) {
    case 0: result = HintBuiltIn(glyph) == 0 ? 0 : -1; break;
    case 1:
      if (glyph->Count() > 1000) {
        result = -1;
        break;
      }
      result = HintWithHelper(glyph);
      if (result != 0) {
        // psautohint missing, dead, late or refusing: the built-in hinter
        // stands in, and the run says so once.
        if (fallbacks_++ == 0)
          Note("psautohint could not hint every glyph (" + lastError_ +
             "): the built-in stem hinter hinted those glyphs");
        result = HintBuiltIn(glyph) == 0 ? 0 : -1;
      }
      break;
    default: return -1;
  }
  // The status is refreshed only when hinting succeeded, whichever hinter did it.
  if (result == 0) glyph->UpdateHintStatus();
  return result;
}

int CAutoHint::CacheHits() const { return helper_ ? helper_->CacheHits() : 0; }

namespace {

// Outline requests come one glyph at a time (the editor's Autohint, one
// per character): they share the calling thread's helper, so psautohint
// starts once per thread, not once per glyph.  A helper that was lost is
// replaced for the next request.
std::shared_ptr<CAutoColor::Helper> ThreadHelper() {
  // Holders share ownership, so replacing a lost helper here does not destroy it under a driver
  // that still uses it.
  thread_local std::shared_ptr<CAutoColor::Helper> helper;
  if (!helper || helper->Lost()) helper = std::make_shared<CAutoColor::Helper>();
  return helper;
}

}  // namespace

// There is no font behind a request, so SetMaster never reloads and the lists filled here hold for
// the driver's whole life.
CKipAutohint::CKipAutohint(int flags, const AUTOHINTREQUEST& request) : CAutoHint(flags, nullptr) {
  if ((flags & 3) == 1) helper_ = ThreadHelper();
  master_ = 0;
  unitsPerEm_ = request.unitsPerEm > 0 ? request.unitsPerEm : 1000;
  for (size_t i = 0; i < request.stemSnapH.size() && i < 12; ++i) stemsH_.push_back(request.stemSnapH[i]);
  for (size_t i = 0; i < request.stemSnapV.size() && i < 12; ++i) stemsV_.push_back(request.stemSnapV[i]);
  // The cast does not clamp, so the request's zone values have to fit 16 bits already.
  auto cut = [](int32_t v) { return static_cast<int16_t>(v); };
  // The order of the pairs matters: the first is taken as the baseline zone by both hinters.
  for (const auto& [lo, hi] : request.blueValues) zones_.push_back({cut(lo), cut(hi)});
  for (const auto& [lo, hi] : request.otherBlues) otherZones_.push_back({cut(lo), cut(hi)});
}

// --- the hooks of engine/font -------------------------------------------------------

namespace {

// One driver lives as long as the run, which lets its glyphs share the helper, the loaded zones
// and the report.
class DriverRun final : public GlyphAutoHintRun {
 public:
  DriverRun(FONT* font, const int32_t*) : driver_(EnginePrefs().autohintMethod == 0 ? 0 : 1, font) {}
  int HintGlyph(GLYPH* glyph, int master) override { return driver_.AutohintGlyph(master, glyph); }
  // The driver's report keeps growing, so the lines already handed out are remembered and each
  // call returns just the new ones.
  std::vector<std::string> TakeReport() override {
    std::vector<std::string> lines;
    for (const std::string& line : driver_.Report())
      if (std::find(given_.begin(), given_.end(), line) == given_.end()) lines.push_back(line), given_.push_back(line);
    return lines;
  }

 private:
  CAutoHint driver_;
  std::vector<std::string> given_;
};

std::unique_ptr<GlyphAutoHintRun> StartRun(FONT* font, const int32_t* parameters) {
  return std::make_unique<DriverRun>(font, parameters);
}

int FixOverlapsHook(GLYPH* glyph) { return FixHintOverlaps(glyph); }

}  // namespace

// The font engine calls back through these pointers, so StartRun and FixOverlapsHook must keep the
// signatures the hooks expect. The TrueType autohinter is installed along with them.
void InstallAutohinting() {
  SetGlyphAutoHintHook(&StartRun);
  SetGlyphFixHintOverlapsHook(&FixOverlapsHook);
  InstallTthAutohinter();
}

}  // namespace eng
