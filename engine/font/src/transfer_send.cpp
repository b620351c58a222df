// The engine font sender (transfer_send.h).
#include "kip/engine/font/transfer_send.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/layout.h"
#include "kip/engine/font/weight_width.h"

namespace eng {

namespace {

// Treats null and the empty string alike as missing, which is what lets the fallback chains below
// move on to the next candidate.
bool Has(const char* text) { return text != nullptr && text[0] != 0; }

const char kPostScriptChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_-~.$#@";

// Drops each character outside kPostScriptChars and keeps the rest in order, so "My Font" becomes
// "MyFont". The result is empty when nothing qualifies.
std::string KeepPostScriptChars(const std::string& s) {
  std::string out;
  for (char ch : s) {
    // strchr also matches the terminating zero of the table, so without the test for 0 an embedded
    // NUL in s would be kept.
    if (ch != 0 && std::strchr(kPostScriptChars, ch) != nullptr) out.push_back(ch);
  }
  return out;
}

// Only null is skipped. An empty string is still sent, unlike in the places below that test with
// Has().
void SendName(bv2kip_transfer* r, int32_t kind, const char* text) {
  if (text != nullptr) r->set_name(kind, text);
}

// Kinds 23 to 31: the names the editor shows, derived from the stored ones.
void SendDerivedNames(const FONT& font, bv2kip_transfer* r) {
  const FONTINFO& info = font.info;
  const char* menuFamily = Has(info.preferredFamily) ? info.preferredFamily : info.familyName;
  if (menuFamily != nullptr) r->set_name(23, menuFamily);

  // The first non-null source wins, even when it is empty: an empty preferredStyle stops the
  // fallback to styleName, and then no style is sent at all. Only when both are null is the style
  // cut out of the full name.
  std::string menuStyle;
  bool hasMenuStyle = false;
  if (info.preferredStyle != nullptr) {
    menuStyle = info.preferredStyle;
    hasMenuStyle = true;
  } else if (info.styleName != nullptr) {
    menuStyle = info.styleName;
    hasMenuStyle = true;
  } else if (Has(info.fullName) && Has(info.familyName) && std::strcmp(info.fullName, info.familyName) != 0) {
    const size_t n = std::strlen(info.familyName);
    // The full name must start with the family name, and what follows is the style after one space
    // is dropped: "Foo Bold" with family "Foo" gives "Bold". A full name that starts otherwise
    // leaves the font without a menu style.
    if (std::strlen(info.fullName) > n && std::strncmp(info.fullName, info.familyName, n) == 0) {
      const char* rest = info.fullName + n;
      if (*rest == ' ') ++rest;
      menuStyle = rest;
      hasMenuStyle = true;
    }
  }
  if (hasMenuStyle && !menuStyle.empty()) r->set_name(24, menuStyle.c_str());
  const bool styleGiven = hasMenuStyle && !menuStyle.empty();

  std::string shownFull;
  if (Has(info.fullName)) {
    shownFull = info.fullName;
  } else if (menuFamily != nullptr) {
    shownFull = menuFamily;
    if (styleGiven) shownFull += " " + menuStyle;
  }
  if (!shownFull.empty()) r->set_name(27, shownFull.c_str());

  // A stored font name goes out unfiltered; only a name built here is reduced to PostScript
  // characters. Family "My Font" with style "Semi Bold" gives "MyFont-SemiBold". The hyphen is
  // added after filtering each part, so it always separates the two.
  std::string shownPs;
  if (Has(info.fontName)) {
    shownPs = info.fontName;
  } else {
    shownPs = KeepPostScriptChars(menuFamily != nullptr ? menuFamily : "");
    if (styleGiven) shownPs += "-" + KeepPostScriptChars(menuStyle);
  }
  if (!shownPs.empty()) r->set_name(28, shownPs.c_str());

  const char* group = Has(info.menuName) ? info.menuName : info.familyName;
  if (Has(group)) r->set_name(25, group);
  // Kind 30 is set in every case, with an empty string when neither a Mac name nor a group exists,
  // whereas kind 25 is left out when there is no group.
  r->set_name(30, Has(info.macName) ? info.macName : (Has(group) ? group : ""));

  // The style word comes from the flag bits alone, not from menuStyle: flags 0x21 give "Bold
  // Italic", 0x20 "Bold", 1 "Italic", and neither bit "Regular".
  const bool bold = (info.styleFlags & 0x20) != 0;
  const bool italic = (info.styleFlags & 1) != 0;
  r->set_name(26, bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular");
  if (font.sourcePath != nullptr) r->set_name(29, font.sourcePath);

  // Falls back from the compatible full name to the Mac name and then to shownFull, so it must
  // stay below the block that fills shownFull.
  std::string macFull = Has(info.compatibleFullName) ? info.compatibleFullName
                        : Has(info.macName)          ? info.macName
                                                     : shownFull;
  if (!macFull.empty()) r->set_name(31, macFull.c_str());
}

void SendValues(const FONT& font, bv2kip_transfer* r) {
  const FONTINFO& info = font.info;
  const TTINFO& tt = font.tt;
  const MASTERINFO& m0 = font.masters.Get(0);
  r->set_value(1, info.unitsPerEm);
  // The typographic values, each taken from hhea when the font has none;
  // a typographic line gap of 0 beside a typographic ascender or descender
  // is a value, not a missing one.
  const bool typo = tt.typoAscender != 0 || tt.typoDescender != 0;
  r->set_value(2, tt.typoAscender != 0 ? tt.typoAscender : tt.hheaAscender);
  r->set_value(3, tt.typoDescender != 0 ? tt.typoDescender : tt.hheaDescender);
  // With typoAscender 750, typoLineGap 0 and hheaLineGap 90 this sends 0. With all three
  // typographic values 0 it sends 90.
  r->set_value(4, typo || tt.typoLineGap != 0 ? tt.typoLineGap : tt.hheaLineGap);
  r->set_value(9, tt.winAscent != 0 ? tt.winAscent : tt.hheaAscender);
  // winDescent is stored as a positive distance, so it is negated to match the sign of the hhea
  // descender used in its place: 200 goes out as -200.
  r->set_value(10, tt.winDescent != 0 ? -tt.winDescent : tt.hheaDescender);
  // The hhea line metrics as the font has them (a receiver that keeps them
  // apart from the typographic ones writes them back unchanged).
  if (tt.hheaAscender != 0 || tt.hheaDescender != 0 || tt.hheaLineGap != 0) {
    r->set_value(32, tt.hheaAscender);
    r->set_value(33, tt.hheaDescender);
    r->set_value(34, tt.hheaLineGap);
  }
  r->set_value(11, m0.xHeight);
  r->set_value(12, m0.capHeight);
  r->set_value(17, m0.stdHW);
  r->set_value(18, m0.stdVW);
  // A list goes out as repeated calls under one kind, in array order. The limit caps what is read
  // from the array even if the stored count is larger.
  auto list = [r](int32_t kind, const int32_t* values, int32_t count, int32_t limit) {
    for (int32_t i = 0; i < count && i < limit; ++i) r->set_value(kind, values[i]);
  };
  list(13, m0.blueValues, info.blueValueCount, 14);
  list(14, m0.otherBlues, info.otherBlueCount, 10);
  list(15, m0.familyBlues, info.familyBlueCount, 14);
  list(16, m0.familyOtherBlues, info.familyOtherBlueCount, 10);
  list(19, m0.stemSnapH, info.stemSnapHCount, 12);
  list(20, m0.stemSnapV, info.stemSnapVCount, 12);
  r->set_metric(5, info.italicAngle);
  r->set_value(6, info.weightClass);
  // A width name takes precedence over the numeric class. A 0 from either source becomes 5, so the
  // receiver does not get 0.
  int32_t widthClass = info.widthName != nullptr ? WidthClassFromName(info.widthName) : tt.widthClass;
  if (widthClass == 0) widthClass = 5;
  r->set_value(21, widthClass);
  // The date high word first ({low, high} in the record).
  r->set_value(22, static_cast<int32_t>(tt.created[1]));
  r->set_value(23, static_cast<int32_t>(tt.created[0]));
  // Packs the version as major in the high half and minor in the low half: 1 and 5 give
  // 0x00010005. The casts to uint16_t keep a negative minor from spreading its sign bits over the
  // major half.
  r->set_value(24, static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(info.versionMajor)) << 16) |
                                        static_cast<uint16_t>(info.versionMinor)));
  r->set_value(7, info.underlinePosition);
  r->set_value(8, info.underlineThickness);
  r->set_value(26, static_cast<int16_t>(font.encodingId));
  r->set_value(27, font.encodingKind);
}

// The name the standard table gives a value, "" when it has no entry.
std::string TableName(const NAMETABLE* table, uint32_t v) {
  if (table == nullptr) return std::string();
  // A negative index from EntryForCode means there is no entry. Callers compare or test the
  // returned string, so "" stands for both a missing table and a missing entry.
  const int e = table->EntryForCode(v);
  return e < 0 ? std::string() : table->Entry(e).name;
}

// Builds a fallback name from the code: 0x41 gives "uni0041", padded to four digits, and 0x1F600
// gives "u1F600". The longest result, "u" with eight digits and the terminator, fits the buffer.
std::string UniName(uint32_t v) {
  char buffer[16];
  if (v > 0xFFFF) {
    std::snprintf(buffer, sizeof buffer, "u%X", v);
  } else {
    std::snprintf(buffer, sizeof buffer, "uni%.4X", v);
  }
  return buffer;
}

// A glyph still to be sent for one extra Unicode value of a font glyph. It holds the source's
// index, the unique name already chosen for it, and that single value.
struct Copy {
  int32_t source;
  std::string name;
  int32_t value;
};

}  // namespace

// Renames the n-th slot, counted from 0 in code order, whose name equals glyphName. With "A" in
// slots 65 and 200, n = 1 changes slot 200. Nothing changes when there are fewer matches, and
// empty slots are not counted.
void RenameEncodingEntry(ENCODING* encoding, const char* glyphName, const char* newName, int n) {
  if (encoding == nullptr || glyphName == nullptr || newName == nullptr || n < 0) return;
  int seen = 0;
  for (int i = 0; i < encoding->names.Count(); ++i) {
    const char* slot = encoding->NameAt(i);
    if (slot == nullptr || std::strcmp(slot, glyphName) != 0) continue;
    if (seen++ == n) {
      encoding->SetName(i, newName);
      return;
    }
  }
}

// Sends one outline as move, line and curve calls closed by end_outline. It can change the contour
// it is given, because a quadratic one is converted to cubic in place. A null argument or a
// contour with two or more masters sends nothing, not even end_outline.
void SendOutlineToTransfer(CONTOUR* contour, bv2kip_transfer* r) {
  if (contour == nullptr || r == nullptr || contour->Masters() >= 2) return;
  bool quadratic = false;
  // One off-curve node is enough to mark the whole contour as quadratic, so the search stops at
  // the first.
  for (int i = 0; i < contour->Count() && !quadratic; ++i) quadratic = contour->GetNode(i)->IsOffCurve();
  if (quadratic) {
    // The font keeps the cubic form it sends.
    int code = 0;
    if (auto* glyph = dynamic_cast<GLYPH*>(contour)) {
      code = glyph->ConvertToCubic();
    } else {
      // ConvertToCubic is called on a GLYPH, so a contour of another type is converted in a
      // temporary one. It is copied back only on success, so a failed conversion leaves the
      // contour as it was.
      GLYPH work(1);
      work.CopyFrom(contour);
      code = work.ConvertToCubic();
      if (code == 0) contour->CopyFrom(&work);
    }
    if (code != 0) Throw(code);
  }
  // A glyph whose points are not all whole units (a CFF outline's) sends
  // them as they are, a point half a unit from its node moved by a
  // billionth toward it: the receiver's rounding (half down) then gives
  // the node back whichever way it was rounded.
  const auto* glyph = dynamic_cast<const GLYPH*>(contour);
  // Fetched after the conversion above, because the exact points are read in step with the nodes
  // as they now stand.
  if (const DPOINT* exact = glyph != nullptr ? glyph->ExactPoints() : nullptr) {
    for (int i = 0; i < contour->Count(); ++i) {
      const NODE* node = contour->GetNode(i);
      DPOINT e[3];
      for (int k = 0; k < node->PointCount() && k < 3; ++k) {
        const SPOINT& p = *node->PointAt(1, 0, k);
        constexpr double kInside = 0.5 - 1e-9;
        // For an exact x of 10.5 whose node was rounded to 11, the difference of -0.5 is clamped
        // and 10.500000001 is sent, which rounds to 11. With the node at 10, 10.499999999 is sent,
        // which rounds to 10.
        e[k] = DPOINT(p.x + std::clamp(exact[k].x - p.x, -kInside, kInside),
                      p.y + std::clamp(exact[k].y - p.y, -kInside, kInside));
      }
      // The exact points form one flat run over all nodes, so the pointer moves on by this node's
      // point count, including for node types that send nothing. Skipping it would shift every
      // later point.
      exact += node->PointCount();
      switch (node->Type()) {
        case kNodeMove: r->move_to_exact(e[0].x, e[0].y, (node->header & kNodeFlag) != 0 ? 1 : 0); break;
        case kNodeLine:
        case kNodeOffCurve: r->line_to_exact(e[0].x, e[0].y); break;
        // Point 0 of a curve node is its end point and points 1 and 2 are the control points,
        // while the receiver takes the controls first and the end last.
        case kNodeCurve: r->curve_to_exact(e[1].x, e[1].y, e[2].x, e[2].y, e[0].x, e[0].y); break;
        default: break;
      }
    }
    r->end_outline();
    return;
  }
  for (int i = 0; i < contour->Count(); ++i) {
    const NODE* node = contour->GetNode(i);
    const SPOINT* p0 = node->PointAt(1, 0, 0);
    switch (node->Type()) {
      case kNodeMove: r->move_to(p0->x, p0->y, (node->header & kNodeFlag) != 0 ? 1 : 0); break;
      case kNodeLine:
      case kNodeOffCurve: r->line_to(p0->x, p0->y); break;
      case kNodeCurve: {
        const SPOINT* p1 = node->PointAt(1, 0, 1);
        const SPOINT* p2 = node->PointAt(1, 0, 2);
        r->curve_to(p1->x, p1->y, p2->x, p2->y, p0->x, p0->y);
        break;
      }
      default: break;
    }
  }
  r->end_outline();
}

// Sends the stems of master 0, horizontal before vertical, then the replacement records. A glyph
// without hints sends nothing.
void SendHintsToTransfer(const GLYPH* glyph, bv2kip_transfer* r) {
  if (glyph == nullptr || r == nullptr || glyph->hints == nullptr) return;
  const GLYPHHINTS& h = *glyph->hints;
  for (int i = 0; i < h.Horizontal().Count(); ++i) {
    const HINT* row = h.Horizontal().At(i);
    r->add_hstem(row[0].position, row[0].width);
  }
  for (int i = 0; i < h.Vertical().Count(); ++i) {
    const HINT* row = h.Vertical().At(i);
    r->add_vstem(row[0].position, row[0].width);
  }
  const int n = h.Replacement().Count();
  if (n >= 1) {
    // A record with kind -1 carries the number of records that follow, so it has to precede them.
    // With no replacement records the header is left out too.
    r->add_hint_replacement(-1, n);
    for (int i = 0; i < n; ++i) {
      const HINTREPL* e = h.Replacement().At(i);
      r->add_hint_replacement(e->kind, e->index);
    }
  }
}

// Sends one glyph between begin_glyph and end_glyph. The name and values come from the caller
// rather than the glyph, so that a split-off copy can go out under its own name and with a single
// value. The font may be null; components are then sent by index only.
void SendGlyphToTransfer(FONT* font, GLYPH* glyph, const char* name, const int32_t* values, int32_t count,
                         bv2kip_transfer* r) {
  if (glyph == nullptr || r == nullptr) return;
  r->begin_glyph(name, values, count, glyph->Metrics(0).x, glyph->Metrics(0).y, glyph->VerticalEnd(0));
  if (glyph->components != nullptr) {
    for (int i = 0; i < glyph->components->Count(); ++i) {
      const COMPONENT* c = glyph->components->At(i);
      r->add_component(c->glyph, c->offset[0].x, c->offset[0].y, c->scale[0][0], c->scale[0][1]);
      // The by-name form repeats the same offset and scale for the component just sent, and is
      // left out when the font has no glyph at that index.
      const GLYPH* base = font != nullptr ? font->GetGlyph(c->glyph) : nullptr;
      if (base != nullptr) {
        r->add_component_by_name(base->GetName(), c->offset[0].x, c->offset[0].y, c->scale[0][0], c->scale[0][1]);
      }
    }
  }
  SendOutlineToTransfer(glyph, r);
  if (glyph->mask != nullptr) {
    // The mask uses the same drawing calls as the glyph's outline, so begin_mask must come between
    // the two to tell them apart.
    r->begin_mask();
    SendOutlineToTransfer(glyph->mask, r);
  }
  SendHintsToTransfer(glyph, r);
  if (glyph->guides != nullptr) {
    // The guides of master 0, horizontal then vertical.
    const GLYPHSTEMS& g = *glyph->guides;
    for (int i = 0; i < g.Horizontal().Count(); ++i) r->add_hguide(g.Horizontal().At(i)[0].position);
    for (int i = 0; i < g.Vertical().Count(); ++i) r->add_vguide(g.Vertical().At(i)[0].position);
  }
  for (int i = 0; i < glyph->bitmaps.Count(); ++i) {
    const GLYPHBITMAP* b = glyph->bitmaps.At(i);
    if (b->image == nullptr || b->image->IsEmpty()) continue;
    // The image record is a local that exists only for this pass of the loop; its pixels stay with
    // the glyph's bitmap.
    TRANSFER_IMAGE im{b->image->Width(), b->image->Height(), b->image->RowBytes(), b->image->Bits()};
    r->add_bitmap(&im, b->size, b->offset.x, b->offset.y, b->advance.x);
  }
  if (!glyph->background.IsEmpty()) {
    TRANSFER_IMAGE im{glyph->background.Width(), glyph->background.Height(), glyph->background.RowBytes(),
                      glyph->background.Bits()};
    const SRECT& box = glyph->backgroundBox;
    r->set_background(&im, box.min.x, box.min.y, box.max.x, box.max.y);
  }
  r->end_glyph();
}

// Sends a whole font, from begin_font to end_font. Null arguments return false, and a completed
// single-master send returns what is_ok reports. The font passed in can change on the way:
// quadratic outlines become cubic and, when Unicode values are split, encoding slots are renamed.
bool SendFontToTransfer(int32_t kind, int flags, FONT* font, bv2kip_transfer* r, int32_t spare,
                        TransferProgress callback) {
  if (font == nullptr || r == nullptr) return false;
  // A multiple-master font travels as instances; the caller keeps its font.
  if (font->MasterCount() > 1) {
    // Without kSendInstance each master is sent as a font of its own, through a recursive call on
    // a temporary instance, so the receiver sees several fonts in turn. With the flag, one
    // instance at the font's stored blend is sent.
    if ((flags & kSendInstance) == 0) {
      for (int m = 0; m < font->MasterCount(); ++m) {
        BLENDVECTOR blend(font->MasterCount());
        blend.SelectMaster(m);
        FONT* made = nullptr;
        font->MakeInstance(&made, blend, 1);
        std::unique_ptr<FONT> instance(made);
        SendFontToTransfer(kind, flags, instance.get(), r, spare, callback);
      }
      return true;
    }
    FONT* made = nullptr;
    font->MakeInstance(&made, font->info.blend, 1);
    std::unique_ptr<FONT> instance(made);
    return SendFontToTransfer(kind, flags, instance.get(), r, spare, callback);
  }

  r->begin_font(font->GetDisplayName());
  r->begin_reading(kind);
  // Runs before any glyph name or feature text is read below.
  if ((flags & kSendLayoutPass) != 0 && font->layout && font->layout->HasLayoutData()) {
    font->layout->GenerateGlyphNames(font, callback);
  }

  const FONTINFO& info = font->info;
  SendName(r, 0, info.copyright);
  SendName(r, 1, info.familyName);
  SendName(r, 2, info.styleName);
  SendName(r, 21, info.widthName);
  SendName(r, 22, info.weightName);
  SendName(r, 3, info.uniqueName);
  SendName(r, 4, info.fullName);
  SendName(r, 5, info.version);
  SendName(r, 6, info.fontName);
  SendName(r, 7, info.trademark);
  SendName(r, 8, info.manufacturer);
  SendName(r, 9, info.designer);
  SendName(r, 10, info.notice);
  SendName(r, 11, info.vendorUrl);
  SendName(r, 12, info.designerUrl);
  SendName(r, 13, info.license);
  SendName(r, 14, info.licenseUrl);
  SendName(r, 16, info.preferredFamily);
  SendName(r, 17, info.preferredStyle);
  SendName(r, 18, info.compatibleFullName);
  SendDerivedNames(*font, r);
  // The vendor ID is copied as four bytes that need not end in a zero; the fifth byte of the
  // buffer supplies the terminator that set_name needs.
  char vendor[5] = {};
  std::memcpy(vendor, info.vendorId, 4);
  r->set_name(20, vendor);
  r->set_flag(1, font->tt.embedding);
  r->set_flag(2, info.isFixedPitch);
  r->set_flag(3, info.styleFlags);
  if ((font->tt.flags & kTtHasVerticalMetrics) != 0) r->set_flag(4, 1);
  // Every record the font has, of any platform and encoding the key word
  // can hold, so that the names come back as they were read.
  for (const NAMERECORD& rec : font->tt.nameRecords) {
    if (rec.platformId > 15 || rec.encodingId > 255) continue;
    // A record without text is still sent, with an empty string, so its key is not lost.
    r->add_name_record(rec.nameId, rec.text ? rec.text->c_str() : u"",
                       NameRecordKey(rec.platformId, rec.encodingId, rec.languageId));
  }
  SendValues(*font, r);
  // Encoding kind 2 overrides the stored font type and is sent as 7.
  r->set_font_type(font->encodingKind == 2 ? 7 : font->fontType);
  for (const std::string& c : font->classes) r->add_class(c.c_str());
  if (font->layout) {
    // The prolog (language systems, class definitions) goes first, under
    // the empty tag no feature has.
    if (const char* prolog = font->layout->PrologText(); prolog != nullptr && prolog[0] != 0) r->add_feature("", prolog);
    for (int i = 0; i < font->layout->FeatureInfoCount(); ++i) {
      const std::string tag = font->layout->FeatureInfoTag(i);
      const char* text = font->layout->FeatureInfoText(i);
      r->add_feature(tag.c_str(), text != nullptr ? text : "");
    }
  }
  if (font->fontMask) {
    r->begin_mask();
    SendOutlineToTransfer(font->fontMask.get(), r);
  }

  const int n = font->GlyphCount();
  // A refused glyph count stops the transfer before any glyph and without end_font, yet returns
  // true. The caller has to look at status to tell this from a finished send.
  if (!r->reserve_glyphs(n)) {
    r->status = kTransferGlyphCountRefused;
    return true;
  }

  const NAMETABLE* table = font->nameTable;
  // An empty table is treated like none, so split-off glyphs then get their names from UniName.
  if (table != nullptr && table->Count() == 0) table = nullptr;
  std::vector<Copy> copies;
  std::set<std::string> copyNames;
  // Names of queued copies are not in the font yet, so both places have to be searched. The font
  // lookup alone would let two copies share a name.
  auto taken = [&](const std::string& name) {
    int index = -1;
    return copyNames.count(name) != 0 || font->FindGlyphByName(name.c_str(), &index, 1) != 0;
  };
  std::vector<int32_t> values;
  for (int g = 0; g < n; ++g) {
    // Progress is reported before the null test, so empty glyph positions count as well.
    if (callback != nullptr) callback(g, n);
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    values.clear();
    for (int i = 0; i < glyph->GetUnicodeCount(); ++i) values.push_back(static_cast<int32_t>(glyph->GetUnicode(i)));
    if ((flags & kSendSplitUnicodes) == 0) {
      SendGlyphToTransfer(font, glyph, glyph->GetName(), values.data(), static_cast<int32_t>(values.size()), r);
      continue;
    }
    // Picks the one value the glyph keeps: the one whose table name is the glyph's own name,
    // otherwise the first. For "A" with values 0x391 and 0x41, where the table names 0x41 "A",
    // index 1 is kept and 0x391 becomes a copy.
    int kept = values.empty() ? -1 : 0;
    if (table != nullptr && glyph->GetName() != nullptr) {
      for (size_t i = 0; i < values.size(); ++i) {
        if (TableName(table, static_cast<uint32_t>(values[i])) == glyph->GetName()) {
          kept = static_cast<int>(i);
          break;
        }
      }
    }
    // A glyph without Unicode values is sent in split mode with the single value -1, not with an
    // empty list.
    const int32_t keptValue = kept < 0 ? -1 : values[static_cast<size_t>(kept)];
    // Copies are named before the glyph is sent: names stay unique among
    // the font's glyphs and the copies already named.
    for (size_t i = 0; i < values.size(); ++i) {
      if (static_cast<int>(i) == kept) continue;
      const uint32_t v = static_cast<uint32_t>(values[i]);
      std::string name = TableName(table, v);
      // The table name is preferred, then the name built from the code, and only if that is taken
      // too is a unique variant made from it.
      if (name.empty() || taken(name)) {
        name = UniName(v);
        if (taken(name)) name = FONT::MakeUniqueNameWith(name.c_str(), taken);
      }
      if (font->encoding && glyph->GetName() != nullptr) {
        RenameEncodingEntry(font->encoding.get(), glyph->GetName(), name.c_str(), static_cast<int>(i));
      }
      // Recorded at once, so that the next value or glyph in the loop finds this name taken.
      copyNames.insert(name);
      copies.push_back({g, name, values[i]});
    }
    SendGlyphToTransfer(font, glyph, glyph->GetName(), &keptValue, 1, r);
  }
  // At(0) is asked for only when there is at least one glyph.
  GLYPH* const* list = n > 0 ? font->glyphs.At(0) : nullptr;
  // Copies follow all of the font's own glyphs, so they do not come between glyphs that components
  // and kerning refer to by index. No kerning pairs are sent for the copies themselves.
  for (const Copy& c : copies) {
    GLYPH copy(1);
    copy.CopyParts(font->GetGlyph(c.source), 0x8F78, c.source, list, n, list, n, 0, 0);
    SendGlyphToTransfer(font, &copy, c.name.c_str(), &c.value, 1, r);
  }

  // Sent after the glyph loop because that loop may rename slots for split-off glyphs; sending
  // earlier would give the receiver the old names.
  if (font->encoding) {
    for (int code = 0; code < font->encoding->names.Count(); ++code) {
      const char* name = font->encoding->NameAt(code);
      if (name != nullptr) r->set_encoding_name(code, name);
    }
  }

  // Kerning by index, each pair followed by its by-name form when the
  // partner exists.  A font with kerning classes sends its class kerning
  // expanded into flat glyph pairs (its own pairs override the classes').
  if (!font->classFlagsB.empty() && !font->classes.empty()) {
    DYNARRAY<FLATKERNPAIR> flat;
    font->FlattenKerning(&flat, 0, 0, nullptr, 0);
    for (int i = 0; i < flat.Count(); ++i) {
      const FLATKERNPAIR& p = *flat.At(i);
      const GLYPH* left = font->GetGlyph(p.left);
      const GLYPH* right = font->GetGlyph(p.right);
      // A pair needs an existing left glyph and a real value. A missing right glyph only drops the
      // by-name form, and the pair still goes out by index.
      if (left == nullptr || p.values[0] == kNoKernValue) continue;
      r->add_kerning(p.left, p.right, p.values[0]);
      if (right != nullptr) r->add_kerning_by_name(left->GetName(), right->GetName(), p.values[0]);
    }
  }
  // The added condition is the exact opposite of the class test above, so flat pairs go out by one
  // route only. Flattening already includes the glyphs' own pairs, and running both would send
  // those twice.
  for (int g = 0; g < n && (font->classFlagsB.empty() || font->classes.empty()); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int32_t right = *glyph->kernPartners.At(k);
      const int value = glyph->GetKernValue(k, 0);
      if (value == kNoKernValue) continue;
      r->add_kerning(g, right, value);
      const GLYPH* partner = font->GetGlyph(right);
      if (partner != nullptr) r->add_kerning_by_name(glyph->GetName(), partner->GetName(), value);
    }
  }
  // The second pair list goes out as vertical kerning. It is read straight from each glyph whether
  // or not the font has kerning classes.
  for (int g = 0; g < n; ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int k = 0; k < glyph->KernPairCount2(); ++k) {
      const int32_t second = *glyph->kernPartners2.At(k);
      const int value = glyph->GetKernValue2(k, 0);
      if (value == kNoKernValue) continue;
      r->add_vkerning(g, second, value);
      const GLYPH* partner = font->GetGlyph(second);
      if (partner != nullptr) r->add_vkerning_by_name(glyph->GetName(), partner->GetName(), value);
    }
  }
  r->end_font();
  return r->is_ok(font);
}

}  // namespace eng
