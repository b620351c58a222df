// The converter's set-up, the font-level steps (names, metrics, hinting
// data, raw tables, kerning, device widths) and Convert itself.  Glyph
// outlines are in ttf_converter_glyphs.cpp, the character map in
// ttf_converter_cmap.cpp.
#include "kip/engine/truetype/ttf_converter.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/autohint_hooks.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/weight_width.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_finisher.h"
#include "kip/engine/numeric.h"
#include "kip/engine/truetype/device_tables.h"
#include "kip/engine/truetype/kern.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/name.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/post.h"
#include "kip/engine/truetype/streams.h"
#include "ttf_converter_internal.h"

namespace eng {

namespace {

// Name look-ups try these languages in order, 1033 first. The closing 0 is an entry like the
// others, not a terminator: the range loops visit it too, and it is the language id that English
// records carry on platform 1.
constexpr int kLanguages[] = {1033, 2057, 3081, 4105, 5129, 0};
// 262,144 bytes. The path constructor copies a file below this size into memory and reads a larger
// one through the buffered file.
constexpr int64_t kSmallFile = 0x40000;

// Folds null and empty into null, so callers can test a look-up with a single condition and an
// empty record counts as a missing one.
const char* NonEmpty(const char* s) { return s != nullptr && *s != 0 ? s : nullptr; }

// Bytes 0 .. 32 and 128 .. 255: removed from PostScript names, cut from
// the end of vendor codes.
bool IsOutsidePrintable(unsigned char c) { return c <= 32 || c >= 128; }

}  // namespace

int32_t ConverterRound(double v) { return RoundToInt(v); }

// Callback for GLYPHFINISHER, which runs it beside Convert's glyph loop, so it must touch nothing
// but its own glyph. The second argument is the address of a bool that has to outlive the
// finisher. A glyph without nodes is left as it is.
void FinishConvertedOutline(GLYPH* glyph, const void* fixDirection) {
  if (glyph->Count() == 0) return;
  GLYPHOPTIONS options{};
  // More than 10 nodes get an index for the flag calculation. It is dropped before the contours
  // can be reversed, so no index built on the old node order outlives the reversal.
  if (glyph->Count() > 10) glyph->BuildIndex();
  glyph->RecalcNodeFlags(&options);
  glyph->DropIndex();
  if (*static_cast<const bool*>(fixDirection) && IsOuterReversed(*glyph, 0)) glyph->ReverseAllContours();
}

// Works on the caller's file, which must outlive the converter. A null or failed file sets status
// to 1, after which Convert returns 1 and the two text queries return 0.
TTF_CONVERTER::TTF_CONVERTER(TTF_FILE* file) : file_(file) {
  if (file_ == nullptr || file_->state < 0) {
    status = 1;
    return;
  }
  file_->Seek(0, kSeekSet);
}

// Opens the file itself and therefore owns it. The path is cut to 255 characters, and a null path
// becomes an empty one.
TTF_CONVERTER::TTF_CONVERTER(const char* filePath) {
  path = filePath != nullptr ? std::string(filePath).substr(0, 255) : std::string();
  auto* buffered = new (std::nothrow) TTF_FILE_BUFFERED(path.c_str(), kOpenRead);
  if (buffered == nullptr || buffered->state < 0) {
    delete buffered;
    status = 1;
    return;
  }
  file_ = buffered;
  ownsFile_ = true;
  // The memory copy is an optional gain: the buffered file is given up only after the full size
  // has been read and written. If any step comes up short, the RAM file is deleted and the
  // buffered one is rewound and kept.
  const int64_t size = buffered->Size();
  if (size >= 0 && size < kSmallFile) {
    // An empty file still asks for one byte, so the RAM file is not created with size 0.
    auto* ram = new (std::nothrow) TTF_FILE_RAM(size > 0 ? size : 1);
    if (ram != nullptr && ram->state >= 0) {
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      buffered->Seek(0, kSeekSet);
      if (buffered->Read(bytes.data(), size) == size && ram->Write(bytes.data(), size) == size) {
        ram->Seek(0, kSeekSet);
        delete buffered;
        file_ = ram;
        return;
      }
    }
    delete ram;
  }
  file_->Seek(0, kSeekSet);
}

TTF_CONVERTER::~TTF_CONVERTER() {
  // The container goes first because its input points to file_, which may be deleted on the next
  // line.
  container_.reset();
  if (ownsFile_) delete file_;
}

// ---------------------------------------------------------------------------
// Names

std::string TTF_CONVERTER::NameText(int id) const {
  // Looks the name up under the platform and language that ReadNames settles on, so ReadNames has
  // to choose them before the result means anything. A missing container, table or text gives an
  // empty string.
  const auto* name = container_ != nullptr ? dynamic_cast<const nameTABLE*>(container_->name()) : nullptr;
  if (name == nullptr) return {};
  const char* text = name->FindText8ForLanguage(nameLanguage_, id, namePlatform_);
  return text != nullptr ? std::string(text) : std::string();
}

// Works in three steps: copy the name records, choose one platform and language by looking for a
// family name, then fill the FONTINFO strings through NameText with that choice.
void TTF_CONVERTER::ReadNames(FONT* font) {
  FONTINFO& info = font->info;
  const auto* name = dynamic_cast<const nameTABLE*>(container_->name());
  TTINFO& tt = font->tt;

  // Extra name records: every record with a text (the name-record mode
  // that copies all of them is the engine's default).
  tt.nameRecords.clear();
  for (int32_t i = 0; name != nullptr && i < name->RecordCount(); ++i) {
    const TTNameRecord* r = name->Record(i);
    if (r == nullptr || r->GetText() == nullptr || r->text.empty()) continue;
    NAMERECORD record;
    record.nameId = r->nameID;
    record.platformId = static_cast<uint16_t>(r->platformID);
    record.encodingId = r->encodingID;
    record.languageId = r->languageID;
    record.text = r->text;
    tt.nameRecords.push_back(std::move(record));
  }

  // The platform and language every later look-up uses.
  bool found = false;
  std::string family;
  if (name != nullptr) {
    // Platform 3 is searched through the whole language list before platform 1. The first language
    // with a family record ends the search on its platform; if its text turns out empty, the next
    // platform is tried.
    for (int platform : {3, 1}) {
      for (int language : kLanguages) {
        if (name->FindRecord(platform, -1, language, 1) == nullptr) continue;
        bool any = false;
        // This scan insists on a record with exactly this platform, language and name id 1,
        // whatever FindRecord settled for.
        for (int32_t i = 0; i < name->RecordCount() && !any; ++i) {
          const TTNameRecord* r = name->Record(i);
          any = r->platformID == platform && r->languageID == language && r->nameID == 1;
        }
        if (!any) continue;
        namePlatform_ = platform;
        nameLanguage_ = language;
        family = NameText(1);
        found = true;
        break;
      }
      if (found && !family.empty()) break;
      found = false;
    }
    // Second chance for fonts whose family name is in none of the listed languages: look up with
    // -1 in place of a language. The members keep the last values tried, so the NameText calls
    // below use the pair that succeeded.
    for (int platform : {3, 1}) {
      if (found && !family.empty()) break;
      namePlatform_ = platform;
      nameLanguage_ = -1;
      family = NameText(1);
      found = !family.empty();
    }
  }

  auto platform1Any = [&](int id) {
    const char* t = name != nullptr ? name->FindText8ForLanguage(-1, id, 1) : nullptr;
    return std::string(t != nullptr ? t : "");
  };
  // Empty text is passed on as null, so a missing name does not become an empty string. The
  // macName test at the end of the method depends on this.
  auto set = [&](char** field, const std::string& text) { AssignString(field, text.empty() ? nullptr : text.c_str()); };

  if (found && !family.empty()) {
    set(&info.familyName, family);
    set(&info.styleName, NameText(2));
    set(&info.copyright, NameText(0));
    info.CleanNotice();
    set(&info.uniqueName, NameText(3));
    // The full name prefers platform 1 and falls back to the chosen platform, the reverse of the
    // order used for the PostScript name below.
    const std::string macFull = platform1Any(4);
    set(&info.fullName, !macFull.empty() ? macFull : NameText(4));
    set(&info.versionRecord, NameText(5));
    std::string ps = NameText(6);
    if (ps.empty()) ps = platform1Any(6);
    // Last resort: build the name from family and style, then strip spaces, control bytes and
    // everything from 128 up. Family "Foo Sans" with style "Bold Italic" gives
    // "FooSans-BoldItalic"; without a style there is no hyphen.
    if (ps.empty()) {
      const std::string style = NameText(2);
      ps = family.substr(0, 254);
      if (!style.empty()) ps += "-" + style;
      ps.erase(std::remove_if(ps.begin(), ps.end(), [](char c) { return IsOutsidePrintable(static_cast<unsigned char>(c)); }),
               ps.end());
    }
    set(&info.fontName, ps);
    set(&info.trademark, NameText(7));
    set(&info.manufacturer, NameText(8));
    set(&info.designer, NameText(9));
    set(&info.notice, NameText(10));
    set(&info.vendorUrl, NameText(11));
    set(&info.designerUrl, NameText(12));
    set(&info.license, NameText(13));
    set(&info.licenseUrl, NameText(14));
    set(&info.preferredFamily, NameText(16));
    set(&info.preferredStyle, NameText(17));
    const std::string compatible = platform1Any(18);
    set(&info.compatibleFullName, compatible);
    set(&info.macName, compatible);
    set(&info.extraName, NameText(19));
  } else {
    // Without a usable family name only these two fields get a placeholder; the other name fields
    // are not assigned from the table.
    AssignString(&info.familyName, "UntitledTrueType");
    AssignString(&info.fontName, "UntitledTrueType");
  }
  // Done for both branches, once familyName is settled. The macName copy applies when name id 18
  // gave nothing.
  AssignString(&info.menuName, info.familyName);
  if (info.macName == nullptr) AssignString(&info.macName, info.familyName);
}

// ---------------------------------------------------------------------------
// Metrics

void TTF_CONVERTER::ReadMetrics(FONT* font) {
  // Any of these tables can be missing or of another type, which leaves a null pointer, so each
  // block below tests its own. Convert must have set scale before this runs.
  const auto* head = dynamic_cast<const headTABLE*>(container_->head());
  const auto* hhea = dynamic_cast<const hheaTABLE*>(container_->hhea());
  const auto* os2 = dynamic_cast<const OS2TABLE*>(container_->OS2());
  const auto* post = dynamic_cast<const postTABLE*>(container_->post());
  FONTINFO& info = font->info;
  TTINFO& tt = font->tt;
  MASTERINFO& master = font->masters.Get(0);

  if (post != nullptr) {
    // The thickness is rounded first because the position is lowered by half of the rounded value:
    // at scale 1, thickness 100 and position -100 give -150.
    const int32_t thickness = ConverterRound(post->underlineThickness * scale);
    info.underlineThickness = static_cast<int16_t>(thickness);
    info.underlinePosition = static_cast<int16_t>(ConverterRound(post->underlinePosition * scale) - thickness / 2);
    // The angle is stored as 16.16 fixed point: -786,432 / 65,536 is -12 degrees.
    info.italicAngle = post->italicAngle / 65536.0;
    info.isFixedPitch = post->isFixedPitch != 0 ? 1 : 0;
  }

  if (os2 != nullptr) {
    // Trailing blanks and unprintable bytes are cut, so "AB" followed by two spaces copies two
    // bytes. The field is zeroed first, so nothing of a longer, earlier code remains behind them.
    int n = 4;
    while (n > 0 && IsOutsidePrintable(static_cast<unsigned char>(os2->achVendID[n - 1]))) --n;
    std::memset(info.vendorId, 0, sizeof info.vendorId);
    std::memcpy(info.vendorId, os2->achVendID, static_cast<size_t>(n));
  }

  // Version and year from 'head'.
  if (head != nullptr) {
    const int64_t unixTime = FromMacDate(head->created);
    const time_t t = static_cast<time_t>(unixTime);
    struct tm parts {};
    // A creation date of 0 means that none is given; then, or when the date can't be broken down,
    // the year is left alone.
    if (head->created != 0 && gmtime_r(&t, &parts) != nullptr) info.copyrightYear = static_cast<int16_t>(parts.tm_year + 1900);
    info.versionMajor = static_cast<int16_t>(head->fontRevision >> 16);
    int32_t minor = ConverterRound((head->fontRevision & 0xFFFF) / 65.535);
    for (int i = 0; i < 3 && minor != 0 && minor % 10 == 0; ++i) minor /= 10;
    info.versionMinor = static_cast<int16_t>(minor);
  }

  if (hhea != nullptr) {
    tt.hheaLineGap = hhea->lineGap;
    tt.hheaAscender = hhea->ascender;
    tt.hheaDescender = hhea->descender;
  }

  // This is the file's own em, not the target em, because the Windows metrics checked against it
  // below are still unscaled.
  const int32_t em = head != nullptr ? head->unitsPerEm : 2048;
  if (os2 != nullptr) {
    tt.weightClass = os2->usWeightClass;
    tt.widthClass = os2->usWidthClass;
    int32_t embedding = os2->fsType;
    // When several of the three licence bits are set, the least restrictive wins: 8 before 4
    // before 2. 0x010C has 8 and 4 set and becomes 0x0108. Bit 0 is cleared along with the losers,
    // while the bits above the low four are kept.
    const int32_t licence = embedding & 0x000E;
    if (licence != 0) {
      const int32_t least = (licence & 8) != 0 ? 8 : (licence & 4) != 0 ? 4 : 2;
      embedding = (embedding & ~0x000F) | least;
    }
    tt.embedding = embedding;
    tt.subscriptXSize = os2->ySubscriptXSize;
    tt.subscriptYSize = os2->ySubscriptYSize;
    tt.subscriptXOffset = os2->ySubscriptXOffset;
    tt.subscriptYOffset = os2->ySubscriptYOffset;
    tt.superscriptXSize = os2->ySuperscriptXSize;
    tt.superscriptYSize = os2->ySuperscriptYSize;
    tt.superscriptXOffset = os2->ySuperscriptXOffset;
    tt.superscriptYOffset = os2->ySuperscriptYOffset;
    tt.strikeoutSize = os2->yStrikeoutSize;
    tt.strikeoutPosition = os2->yStrikeoutPosition;
    tt.familyClass = os2->sFamilyClass;
    tt.typoAscender = os2->sTypoAscender;
    tt.typoDescender = os2->sTypoDescender;
    tt.typoLineGap = os2->sTypoLineGap;
    tt.osValue4 = os2->fsSelection;
    // The average width is kept negated in an unsigned field: 500 is stored as 0xFFFFFE0C. Code
    // reading it back must convert to signed and negate.
    tt.osValue3 = static_cast<uint32_t>(-int32_t{os2->xAvgCharWidth});
    std::memcpy(tt.osBytes, os2->panose, 10);
    tt.osValue1 = static_cast<int32_t>(os2->ulCodePageRange[0]);
    tt.osValue2 = static_cast<int32_t>(os2->ulCodePageRange[1]);
    // Each 32-bit word is laid out with its high byte first, whatever the machine's byte order:
    // 0xE0000AFF becomes E0, 00, 0A, FF.
    for (int w = 0; w < 4; ++w)
      for (int b = 0; b < 4; ++b) tt.unicodeRanges[w * 4 + b] = static_cast<uint8_t>(os2->ulUnicodeRange[w] >> (24 - 8 * b));

    // Windows metrics stored as negative numbers or far from the box are
    // repaired.  The threshold 65,536 - 6 em is used only while positive:
    // above an em of 10,922 it would flip every descent.
    int32_t winDescent = os2->usWinDescent;
    int32_t winAscent = os2->usWinAscent;
    const int32_t threshold = 65536 - 6 * em;
    // A descent of -500 stored in the unsigned field reads as 65,036. With an em of 2048 the
    // threshold is 53,248, so it is turned back into 500.
    if (threshold > 0 && winDescent > threshold) winDescent = 65536 - winDescent;
    if (head != nullptr) {
      // Descent counts downwards and yMin upwards, hence the sign change before comparing. With an
      // em of 1000, a descent of 5000 beside a yMin of -200 is 4800 off, more than 4000, and
      // becomes 200.
      if (std::abs(-winDescent - head->yMin) > 4 * em) winDescent = -head->yMin;
      if (std::abs(winAscent - head->yMax) > 4 * em) winAscent = head->yMax;
    }
    // Narrowed only after the repair, since the raw unsigned values can exceed the 16-bit signed
    // range.
    tt.winDescent = static_cast<int16_t>(winDescent);
    tt.winAscent = static_cast<int16_t>(winAscent);

    info.styleFlags = os2->fsSelection;
    info.weightClass = os2->usWeightClass;
    const char* weight = WeightNameFromClass(os2->usWeightClass);
    if (weight != nullptr) {
      std::string w = weight;
      // Names of three or more letters get a capital first letter and lower case for the rest; one
      // or two letters stay as they are.
      if (w.size() > 2) {
        for (size_t i = 0; i < w.size(); ++i)
          w[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(w[i]))
                                          : std::tolower(static_cast<unsigned char>(w[i])));
      }
      AssignString(&info.weightName, w.c_str());
    }
    AssignString(&info.widthName, WidthClassName(os2->usWidthClass));
    std::memcpy(info.panose, os2->panose, 10);
    // The pitch is what 'post' says; the panose proportion only stands in
    // for a font without one (a monospaced panose beside a 'post' that
    // says proportional, as Inconsolata has, stays proportional).
    if (post == nullptr) {
      // Which panose digit value means monospaced depends on the family kind in the first byte: 9
      // in the fourth byte for kinds 2 and 4, 3 for kinds 3 and 5. Other kinds leave the pitch
      // unchanged.
      if (os2->panose[0] == 2 || os2->panose[0] == 4) info.isFixedPitch = os2->panose[3] == 9;
      if (os2->panose[0] == 3 || os2->panose[0] == 5) info.isFixedPitch = os2->panose[3] == 3;
    }

    // The master's measures are in the target em, while the tt copies above stay in file units;
    // Convert rescales those at its end unless hinting is kept.
    master.ascender = ConverterRound(os2->sTypoAscender * scale);
    master.descender = ConverterRound(os2->sTypoDescender * scale);
    // The x-height, cap height and default character fields exist from table version 2 on. For
    // older tables -1 in both heights marks them as unknown, and Convert then calls
    // MeasureHeights.
    if (os2->version >= 2) {
      master.xHeight = ConverterRound(os2->sxHeight * scale);
      master.capHeight = ConverterRound(os2->sCapHeight * scale);
      defaultChar_ = os2->usDefaultChar;
    } else {
      master.xHeight = -1;
      master.capHeight = -1;
    }
  } else {
    master.xHeight = -1;
    master.capHeight = -1;
    // Without 'OS/2' the 'hhea' values stand in for the typographic ones, and the font box below
    // for the Windows ones.
    if (hhea != nullptr) {
      tt.typoLineGap = hhea->lineGap;
      tt.typoAscender = hhea->ascender;
      tt.typoDescender = hhea->descender;
      master.ascender = ConverterRound(hhea->ascender * scale);
      master.descender = ConverterRound(hhea->descender * scale);
    }
    if (head != nullptr) {
      tt.winDescent = static_cast<int16_t>(-head->yMin);
      tt.winAscent = head->yMax;
      // Bit 1 of macStyle says italic. If no angle is known by now, -12 degrees is assumed so that
      // the font still counts as slanted.
      if ((head->macStyle & 2) != 0 && info.italicAngle == 0) info.italicAngle = -12;
    }
  }
}

// ---------------------------------------------------------------------------
// Hinting data and device widths

void TTF_CONVERTER::ReadHintingData(FONT* font) {
  // Runs after the names and metrics and before the glyphs. It also fills sizeListA, without which
  // ReadDeviceWidths does nothing later.
  TTINFO& tt = font->tt;
  auto rawBytes = [](const TTF_TABLE* table, std::vector<uint8_t>* out) {
    if (table->rawData == nullptr) return;
    out->assign(table->rawData, table->rawData + table->rawLength);
  };
  // The programs in the build's order (prep, fpgm, cvt); the control
  // values as they stand in the file: big-endian 16-bit words.
  if (const auto* cvt = dynamic_cast<const cvtTABLE*>(container_->cvt())) {
    const int16_t* values = nullptr;
    const uint32_t n = cvt->Data(&values);
    tt.programs[2].clear();
    // The table hands out machine-order integers, so each is split again with the high byte first:
    // -2 becomes FF FE.
    for (uint32_t i = 0; values != nullptr && i < n; ++i) {
      tt.programs[2].push_back(static_cast<uint8_t>(static_cast<uint16_t>(values[i]) >> 8));
      tt.programs[2].push_back(static_cast<uint8_t>(values[i]));
    }
  }
  if (container_->fpgm() != nullptr) rawBytes(container_->fpgm(), &tt.programs[1]);
  if (container_->prep() != nullptr) rawBytes(container_->prep(), &tt.programs[0]);
  if (const auto* maxp = dynamic_cast<const maxpTABLE*>(container_->maxp())) {
    tt.headerInts[0] = maxp->maxZones;
    tt.headerInts[1] = maxp->maxTwilightPoints;
    tt.headerInts[2] = maxp->maxStorage;
    tt.headerInts[3] = maxp->maxFunctionDefs;
    tt.headerInts[4] = maxp->maxInstructionDefs;
    tt.headerInts[5] = maxp->maxStackElements;
  }
  if (const auto* gasp = dynamic_cast<const gaspTABLE*>(container_->gasp())) {
    tt.ppemRanges.SetCount(0);
    // The old list is emptied in any case. A table with more than 100 ranges is ignored as a
    // whole, not cut to the first 100.
    if (gasp->rangeCount < 101) {
      for (int i = 0; i < gasp->rangeCount; ++i) {
        PPEMRANGE r;
        r.first = static_cast<int16_t>(gasp->ranges[i].rangeMaxPPEM);
        r.value = static_cast<int16_t>(gasp->ranges[i].rangeGaspBehavior);
        tt.ppemRanges.Append(&r);
      }
    }
  }
  if (const auto* vdmx = dynamic_cast<const vdmxTABLE*>(container_->VDMX())) {
    tt.extraTriples.clear();
    for (int r = 0; r < vdmx->ratioCount; ++r) {
      const VdmxRatio& ratio = vdmx->ratios[r];
      // Only the first ratio of exactly 1:1 to 1 is used; the loop stops there even if its group
      // number is out of range, which leaves the list empty.
      if (ratio.xRatio != 1 || ratio.yStartRatio != 1 || ratio.yEndRatio != 1) continue;
      if (ratio.group >= 0 && ratio.group < vdmx->groupCount) {
        const VdmxGroup& g = vdmx->groups[ratio.group];
        for (int e = 0; e < g.recordCount; ++e)
          tt.extraTriples.push_back(PPEMRANGE{static_cast<int16_t>(g.entries[e].yPelHeight), g.entries[e].yMax,
                                              g.entries[e].yMin});
      }
      break;
    }
  }
  if (const auto* head = dynamic_cast<const headTABLE*>(container_->head())) {
    // The low 16 bits come from 'head'; the bits set and cleared below lie above them. The flags
    // are added to those already present, so bits set earlier on a font passed in survive.
    tt.flags |= head->flags;
    tt.lowestRecPpem = head->lowestRecPPEM;
    tt.fontDirectionHint = head->fontDirectionHint;
  }
  tt.flags |= 0x10000;
  tt.flags &= ~0x40000u;
  if (container_->vhea() != nullptr) tt.flags |= kTtHasVerticalMetrics;
  const auto* hdmx = dynamic_cast<const hdmxTABLE*>(container_->hdmx());
  if (hdmx != nullptr && hdmx->recordCount > 0 && hdmx->records != nullptr) {
    tt.sizeListA.clear();
    for (int r = 0; r < hdmx->recordCount; ++r) tt.sizeListA.push_back(hdmx->records[r].pixelSize);
    tt.sizeListB = tt.sizeListA;
  } else if (container_->head() != nullptr) {
    tt.sizeListA.clear();
    tt.sizeListB.clear();
    // Bit 4 says that advance widths may depend on the pixel size. It may just have come in from
    // 'head', so clearing it has to follow that step. Without usable 'hdmx' records it is dropped
    // together with both size lists.
    tt.flags &= ~0x10u;
  }
}

// Font and file glyph indices must still agree here, so this runs after the glyph loop and before
// DropEmptyGlyphs renumbers the font.
void TTF_CONVERTER::ReadDeviceWidths(FONT* font) {
  // Each glyph's device widths go to the opaque block of its TrueType data
  // (one byte per 'hdmx' record, at most 255 records).
  const auto* hdmx = dynamic_cast<const hdmxTABLE*>(container_->hdmx());
  if (hdmx == nullptr || hdmx->recordCount <= 0 || hdmx->records == nullptr || font->tt.sizeListA.empty()) return;
  // The count is stored in one byte, extraLength, hence the limit of 255.
  const int records = std::min<int>(hdmx->recordCount, 255);
  for (int g = 0; g < font->GlyphCount(); ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || glyph->ttData == nullptr || g >= hdmx->widthCount) continue;
    GLYPHTTDATA* data = glyph->ttData;
    // The block belongs to the glyph data and is managed with MemAlloc and MemFree, so a
    // replacement has to come from the same pair.
    MemFree(data->extra);
    data->extra = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(records)));
    if (data->extra == nullptr) Throw(kErrNoMemory);
    data->extraLength = static_cast<uint8_t>(records);
    for (int r = 0; r < records; ++r)
      data->extra[r] = hdmx->records[r].widths != nullptr ? hdmx->records[r].widths[g] : 0;
  }
}

// ---------------------------------------------------------------------------
// Raw tables and kerning

void TTF_CONVERTER::ReadRawTables(FONT* font, uint32_t flags) {
  // With kConvertKeepTables every listed table is a candidate; otherwise only GDEF, GPOS and GSUB
  // pass, which are the three tags tested below.
  const bool all = (flags & kConvertKeepTables) != 0;
  for (int32_t i = 0; i < container_->rawCount; ++i) {
    const TTF_TABLE* table = container_->Table(container_->rawIndex[i]);
    if (table == nullptr) continue;
    const uint32_t tag = table->tag;
    // Left out even when all tables are wanted: a signature covers the bytes of the original file
    // and would not fit a rebuilt font, and the CFF table holds outlines.
    if (tag == 0x44534947u /* DSIG */ || tag == 0x43464620u /* CFF  */) continue;
    const bool layout = tag == 0x47444546u || tag == 0x47504F53u || tag == 0x47535542u;
    if (!all && !layout) continue;
    if (tag == 0x6D6F7274u /* mort */) continue;  // the engine's 'mort' handling drops it
    KEPTTABLE kept;
    char text[5] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
                    static_cast<char>(tag), 0};
    kept.SetTag(text);
    // Bytes already in memory are copied; otherwise they are read from the file, which moves its
    // position.
    if (table->rawData != nullptr) {
      kept.bytes.assign(table->rawData, table->rawData + table->rawLength);
    } else {
      // The directory's entry is checked against the file before anything
      // is allocated: a table reaching past the end is left out, not kept
      // zero-filled.
      const int64_t size = file_->Size();
      // Subtracting avoids adding offset and length, and the first test keeps the difference from
      // going negative. In a file of 1000 bytes, offset 900 with length 200 fails because only 100
      // bytes remain.
      if (int64_t{table->offset} > size || int64_t{table->length} > size - int64_t{table->offset}) {
        notes.push_back(std::string("table '") + text + "' not kept: it lies outside the file");
        continue;
      }
      kept.bytes.resize(table->length);
      if (file_->Seek(int64_t{table->offset}, kSeekSet) != int64_t{table->offset} ||
          file_->Read(kept.bytes.data(), table->length) != int64_t{table->length})
        continue;
    }
    font->binaryTables.push_back(std::move(kept));
  }
}

// Pairs refer to glyphs by file index, so the glyphs must already be in the font and none may have
// been dropped.
void TTF_CONVERTER::ReadKerning(FONT* font) {
  auto* kern = dynamic_cast<kernTABLE*>(container_->kern());
  if (kern == nullptr) return;
  for (int32_t s = 0; s < kern->SubtableCount(); ++s) {
    const TTkernSubtable* sub = kern->Subtable(s);
    if (sub == nullptr) continue;
    for (const KernPair& pair : sub->pairs) {
      // Zero values carry no kerning, and indices beyond the font's glyphs are skipped. The pair
      // is stored on its left glyph, scaled to the target em: -100 goes from 2048 to 1000 units as
      // -49.
      if (pair.value == 0 || pair.left >= font->GlyphCount() || pair.right >= font->GlyphCount()) continue;
      GLYPH* left = font->GetGlyph(pair.left);
      if (left == nullptr) continue;
      left->SetKernPair(pair.right, ConverterRound(pair.value * scale), 0, 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Display name and notice

int TTF_CONVERTER::ReadBasicTables(TTF* font) {
  // Used by the two text queries below with a TTF of their own, so they leave the converter's
  // container_ untouched.
  font->loadFlags = TTF::kLoadGlyphHeaders;
  font->fontOffset = font_offset;
  font->input = file_;
  return font->ReadBasicTables(file_);
}

// Returns 1 with a terminated text of at most max - 1 bytes, or 0 with the buffer unchanged.
// Within one language a full name beats family plus style, and all languages of platform 3 are
// tried before platform 1.
int TTF_CONVERTER::GetDisplayName(char* buffer, int max) {
  if (status != 0 || buffer == nullptr || max <= 0) return 0;
  TTF font(TTF::kLoadGlyphHeaders);
  if (!ReadBasicTables(&font)) return 0;
  const auto* name = dynamic_cast<const nameTABLE*>(font.name());
  if (name == nullptr) return 0;
  for (int platform : {3, 1}) {
    for (int language : kLanguages) {
      std::string text;
      if (const char* full = NonEmpty(name->FindText8ForLanguage(language, 4, platform))) {
        text = full;
      } else if (const char* family = NonEmpty(name->FindText8ForLanguage(language, 1, platform))) {
        text = family;
        if (const char* style = NonEmpty(name->FindText8ForLanguage(language, 2, platform))) text += std::string(" ") + style;
      } else {
        continue;
      }
      const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
      std::memcpy(buffer, text.data(), n);
      buffer[n] = 0;
      return 1;
    }
  }
  return 0;
}

int TTF_CONVERTER::GetNoticeText(char* buffer, int max) {
  if (status != 0 || buffer == nullptr || max <= 0) return 0;
  TTF font(TTF::kLoadGlyphHeaders);
  if (!ReadBasicTables(&font)) return 0;
  const auto* name = dynamic_cast<const nameTABLE*>(font.name());
  if (name == nullptr) return 0;
  for (int platform : {3, 1}) {
    for (int language : kLanguages) {
      const char* notice = NonEmpty(name->FindText8ForLanguage(language, 0, platform));
      if (notice == nullptr) continue;
      const size_t n = std::min(std::strlen(notice), static_cast<size_t>(max - 1));
      std::memcpy(buffer, notice, n);
      buffer[n] = 0;
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Convert

int TTF_CONVERTER::Convert(FONT** fontOut, TTProgress progress, void* client, uint32_t flags) {
  // Returns 0 when done, 1 on failure and 2 when kConvertSmallOnly meets a font of more than 1000
  // glyphs. A progress callback that answers non-zero sets status to 2 and ends the glyph loop,
  // but the later steps still run and the result is 0.
  if (status != 0 || fontOut == nullptr) return 1;
  // Owns a font created here until it is handed over, so an early return or an exception frees it.
  // A font passed in by the caller is filled in place and stays the caller's.
  std::unique_ptr<FONT> made;
  FONT* font = *fontOut;
  if (font == nullptr) {
    made = std::make_unique<FONT>(1);
    font = made.get();
  }
  auto fail = [&]() {
    if (made != nullptr) *fontOut = nullptr;
    return 1;
  };

  if (container_ == nullptr) {
    container_ = std::make_unique<TTF>(TTF::kLoadGlyphHeaders);
    container_->loadFlags = TTF::kLoadGlyphHeaders;
    container_->fontOffset = font_offset;
    container_->input = file_;
    // The basic tables are enough to learn the glyph count, so a large font is turned away before
    // the full read. The caller still receives the new, unfilled font.
    if ((flags & kConvertSmallOnly) != 0) {
      container_->ReadBasicTables(file_);
      const auto* maxp = dynamic_cast<const maxpTABLE*>(container_->maxp());
      if (maxp != nullptr && maxp->numGlyphs > 1000) {
        if (made != nullptr) *fontOut = made.release();
        return 2;
      }
    }
    container_->ReadFrom(file_);
  }

  const auto* head = dynamic_cast<const headTABLE*>(container_->head());
  // An em outside 16 .. 16,384 gives no usable scale (0 an infinite one).
  // Only a 'head' read from the font counts (a directory that did not read
  // leaves the new font's default tables).
  if (head == nullptr || !head->parsed || head->unitsPerEm < 16 || head->unitsPerEm > 16384) return fail();

  const int32_t em = (flags & kConvertTo1000) != 0 ? 1000 : head->unitsPerEm;
  font->info.unitsPerEm = static_cast<uint16_t>(em);
  if (auto* glyf = dynamic_cast<glyfTABLE*>(container_->glyf())) glyf->targetEm = static_cast<uint16_t>(em);
  font->tt.unitsPerEm = head->unitsPerEm;
  font->tt.headValue1 = head->macStyle;
  // The engine keeps dates {low word, high word} (MacTimeToTime).
  font->tt.created[0] = static_cast<uint32_t>(head->created);
  font->tt.created[1] = static_cast<uint32_t>(static_cast<uint64_t>(head->created) >> 32);
  // For a 2048-unit font converted to 1000 this is 0.48828125. ReadMetrics and ReadKerning
  // multiply by it, so it has to be set before they run.
  scale = static_cast<double>(em) / head->unitsPerEm;

  ReadNames(font);
  ReadMetrics(font);
  if ((flags & kConvertHinting) != 0) ReadHintingData(font);
  if ((flags & (kConvertKeepTables | kConvertKeepLayout)) != 0) ReadRawTables(font, flags);

  glyphCount_ = container_->GlyphCount();
  const auto* maxp = dynamic_cast<const maxpTABLE*>(container_->maxp());
  // Without a 'glyf' table the count is also held to what 'maxp' declares.
  if (container_->glyf() == nullptr && maxp != nullptr) glyphCount_ = std::min<int32_t>(glyphCount_, maxp->numGlyphs);
  // Autohinting passes over the glyphs a second time, so the announced total is doubled.
  const int32_t total = (flags & kConvertAutohint) != 0 ? 2 * glyphCount_ : glyphCount_;
  // Message 2 passes the address of this local pair, which a callback must not keep after Convert
  // returns. Message 1 passes the current glyph index.
  int32_t pair[2] = {0, total};
  if (progress != nullptr && progress(client, 2, reinterpret_cast<intptr_t>(pair)) != 0) status = 2;

  // Spaces the progress calls so that there are about 110 of them: every tenth glyph for 1100
  // glyphs, every glyph for a small font.
  const int32_t step = std::max(1, glyphCount_ / 110);
  // With kConvertKeepGlyphs a FONT that already holds glyphs (from the
  // font's CFF outlines) keeps them: only the font-wide tables, the
  // character map and the kerning are read.  An empty FONT gets its glyphs.
  const bool keepGlyphs = (flags & kConvertKeepGlyphs) != 0 && font->GlyphCount() > 0;
  // The autohinter's helpers start while the glyphs are read.
  if ((flags & kConvertAutohint) != 0) StartAutohintAhead(font, keepGlyphs ? font->GlyphCount() : glyphCount_);
  if (!keepGlyphs) {
    font->glyphs.Reserve(glyphCount_);
    // One map per file glyph, sized up front because the loop stores into it by index.
    pointMaps.assign(static_cast<size_t>(glyphCount_), TTPointMap{});
  }
  const auto* post = dynamic_cast<const postTABLE*>(container_->post());
  const bool postNamesGlyphs = post != nullptr && (post->version == 0x00010000 || post->version == 0x00020000 ||
                                                   post->version == 0x00025000);
  bool nullNamed = false;
  // Converting a glyph reads only the file's tables, never the glyphs
  // already in the font, so their outlines are finished beside the loop.
  // A large font's simple glyphs and its composites of simple glyphs are
  // converted and finished first, on several threads; the loop takes them
  // in glyph order and converts the rest (the composites whose conversion
  // reads other glyphs or changes the container) itself.
  const bool fixDirection = (flags & kConvertFixDirection) != 0;
  std::vector<GlyphAhead> ahead;
  if (!keepGlyphs && status == 0) ahead = ConvertGlyphsAhead(flags, &fixDirection);
  // Counts the glyphs the loop must convert itself, which is how many times it will call
  // finisher.Add. An empty list means that nothing was converted ahead and the loop does them all.
  const auto leftToLoop =
      std::count_if(ahead.begin(), ahead.end(), [](const GlyphAhead& a) { return a.glyph == nullptr; });
  GLYPHFINISHER finisher(keepGlyphs ? 0 : ahead.empty() ? glyphCount_ : static_cast<int32_t>(leftToLoop),
                         &FinishConvertedOutline, &fixDirection);
  for (int32_t i = 0; i < glyphCount_ && status == 0 && !keepGlyphs; ++i) {
    // Room for the glyph itself at depth 0 and one entry for each level of nested components.
    uint16_t path[kMaxComponentDepth + 1];
    GlyphAhead* done = static_cast<size_t>(i) < ahead.size() && ahead[i].glyph != nullptr ? &ahead[i] : nullptr;
    std::unique_ptr<GLYPH> glyph(done != nullptr ? done->glyph.release() : ConvertGlyph(font, i, flags, 0, path));
    if (done != nullptr) {
      // The container glyph as the glyph's own conversion leaves it.
      if (done->loadedAhead) done->loaded.GiveTo(static_cast<TTGLYPH*>(container_->Glyph(i)));
      pointMaps[i] = std::move(done->map);
      // Notes from the threads are merged here, in glyph order, so their order does not depend on
      // which thread finished first.
      notes.insert(notes.end(), std::make_move_iterator(done->notes.begin()),
                   std::make_move_iterator(done->notes.end()));
    }
    std::string glyphName;
    const TTGLYPH* tt = static_cast<const TTGLYPH*>(container_->Glyph(i));
    const bool hasPostName = post != nullptr && tt != nullptr && tt->nameRecord != nullptr && tt->GetName() != nullptr;
    if (hasPostName) {
      glyphName = tt->GetName();
      // A standard index is the font's own name in its published spelling
      // (".null", "nonmarkingreturn", "macron", never the engine's "null",
      // "CR" or "overscore"): the font's names are kept as they stand, and
      // the required-glyph lookups know both spellings.  Index 1 is also
      // what a glyph the table does not name holds: ".null" only for the
      // first glyph a naming table gives it; the others stay unnamed (the
      // character map or a default name names them), as does a glyph
      // after the first that points at ".notdef".  A name the font spells
      // out ("null" among them) is the glyph's own.
      const int32_t standard = tt->nameRecord->index;
      if (standard > 1 && standard < kStandardGlyphNameCount && !tt->HasCustomName())
        glyphName = MacintoshGlyphName(standard);
      if (standard == 1 && !tt->HasCustomName()) {
        // If a version 2 table gives index 1 to glyphs 1 and 5, glyph 1 becomes ".null" and glyph
        // 5 stays unnamed for the character map.
        glyphName = postNamesGlyphs && !nullNamed ? MacintoshGlyphName(standard) : "";
        nullNamed = nullNamed || postNamesGlyphs;
      }
      if (i >= 1 && standard == 0 && !tt->HasCustomName()) glyphName.clear();
      if (!glyphName.empty()) glyphName = CleanGlyphName(glyphName);
    }
    // A glyph without a 'post' name stays unnamed until the character map
    // names it; the rest get default names after that.
    if (!glyphName.empty()) glyph->SetName(glyphName.c_str(), 1);
    // The font takes ownership on the next line, so a plain pointer is kept for the finisher.
    // Glyphs converted ahead are already finished and must not be added again.
    GLYPH* added = glyph.get();
    font->AppendGlyph(glyph.release());
    if (done == nullptr) finisher.Add(added);
    if (progress != nullptr && i % step == 0 && progress(client, 1, i) != 0) status = 2;
  }
  ahead.clear();
  // Must come before anything that reads outlines, such as MeasureHeights and Autohint, since
  // until then nodes may still be changing on other threads.
  finisher.Finish();

  MASTERINFO& master = font->masters.Get(0);
  if (master.xHeight == -1 && master.capHeight == -1) MeasureHeights(font);

  if ((flags & kConvertBitmaps) != 0) ReadBitmaps(font);
  // This step and the next two address glyphs by file index, so DropEmptyGlyphs has to come after
  // them.
  ReadCharacterMap(font, flags);
  ReadKerning(font);
  if ((flags & kConvertHinting) != 0) ReadDeviceWidths(font);
  if ((flags & kConvertAutohint) != 0) Autohint(font, progress, client);
  if ((flags & kConvertDropEmpty) != 0) DropEmptyGlyphs(font);
  // Bit 5 of the selection flags that ReadMetrics took from 'OS/2' marks a bold font.
  master.forceBold = (font->info.styleFlags & 0x20) != 0;
  // With hinting kept, the TrueType values stay in the file's units, the ones the programs and
  // control values were written for; otherwise they follow the outlines to the target em.
  if ((flags & kConvertHinting) == 0) font->tt.RescaleToEm(em);
  if (made != nullptr) *fontOut = made.release();
  return 0;
}

// ---------------------------------------------------------------------------
// Dropping empty glyphs

void TTF_CONVERTER::DropEmptyGlyphs(FONT* font) {
  const int n = font->GlyphCount();
  // Old index to new index, with -1 for a dropped glyph. If the second of four glyphs is empty,
  // the map reads 0, -1, 1, 2.
  std::vector<int32_t> map(static_cast<size_t>(n), -1);
  std::vector<GLYPH*> kept;
  for (int g = 0; g < n; ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    // A glyph without nodes survives if it has an advance width, as a space does, or if it is
    // built from components.
    const bool keep = glyph != nullptr && (glyph->Count() > 0 || glyph->Metrics(0).x != 0 ||
                                           (glyph->components != nullptr && glyph->components->Count() > 0));
    if (keep) {
      map[static_cast<size_t>(g)] = static_cast<int32_t>(kept.size());
      kept.push_back(glyph);
    } else {
      delete glyph;
    }
  }
  // The point maps are packed in the same order as the kept glyphs, so both share the new indices.
  // They can be fewer than the glyphs when existing glyphs were kept, hence the size test.
  std::vector<TTPointMap> maps;
  for (int g = 0; g < n; ++g)
    if (map[static_cast<size_t>(g)] >= 0 && static_cast<size_t>(g) < pointMaps.size()) maps.push_back(std::move(pointMaps[g]));
  pointMaps = std::move(maps);
  // The array is emptied and refilled from kept, which holds the surviving glyphs meanwhile. The
  // name order is discarded because it was built on the old indices.
  font->glyphs.SetCount(0);
  font->DiscardNameOrder();
  for (GLYPH* glyph : kept) {
    // References to dropped glyphs go (kerning pairs, components); the
    // others follow their glyph to its new index.
    glyph->RemapGlyphRefs(map.data(), n);
    font->AppendGlyph(glyph);
  }
}

}  // namespace eng
