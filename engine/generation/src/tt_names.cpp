// The naming step of the TrueType build: Macintosh records from the FONT's
// names, a Windows copy of each, then the records the FONT kept.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <strings.h>

#include "kip/engine/font/font.h"
#include "kip/engine/truetype/name.h"
#include "kip/engine/truetype/ttf.h"
#include "tt_build_internal.h"

namespace eng {

namespace {

bool Set(const char* s) { return s != nullptr; }

// The characters a PostScript name keeps: 33 .. 126 without the 13 that
// PostScript and file systems give a meaning.
std::string FilterPostScript(const char* text) {
  static const char kDropped[] = "_{}[]()`'\"?/\\";
  std::string out;
  for (const char* p = text; p != nullptr && *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 33 || c > 126 || std::strchr(kDropped, c) != nullptr) continue;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string PostScriptNameOf(const char* fontName, const char* family, const char* style) {
  if (Set(fontName)) return FilterPostScript(fontName);
  std::string out = FilterPostScript(family);
  if (style != nullptr && strcasecmp(style, "Regular") != 0) out += "-" + FilterPostScript(style);
  return out;
}

void BuildNames(BuildRun& run) {
  FONT* font = run.font;
  TTF_BUILDER& b = *run.builder;
  auto* name = dynamic_cast<nameTABLE*>(run.ttf->name());
  if (name == nullptr) return;
  const FONTINFO& info = font->info;
  const bool spacer = run.spacer;

  const std::string family = Set(info.familyName) ? info.familyName : Set(info.preferredFamily) ? info.preferredFamily : "Untitled";
  const std::string style = Set(info.styleName) ? info.styleName : Set(info.preferredStyle) ? info.preferredStyle : "Regular";
  const bool same = Set(info.preferredFamily) && family == info.preferredFamily && Set(info.preferredStyle) &&
                    style == info.preferredStyle;
  std::string fullName;
  if (spacer || !Set(info.fullName)) {
    fullName = std::string(Set(info.preferredFamily) ? info.preferredFamily : family.c_str()) + " " +
               (Set(info.preferredStyle) ? info.preferredStyle : style.c_str());
  } else {
    fullName = info.fullName;
  }
  const std::string psName = PostScriptNameOf(info.fontName, family.c_str(), style.c_str());
  const std::string fontNameOrFamily = Set(info.fontName) ? info.fontName : family;

  // A Macintosh Roman record only for a text that encoding can hold: a
  // name is never turned into question marks.
  // The built names, in order: each a Macintosh Roman record when that
  // encoding can hold it (a name is never turned into question marks) and
  // a Windows copy.
  std::vector<std::pair<int, std::string>> built;
  auto mac = [&](int id, const std::string& text) { built.emplace_back(id, text); };
  auto macIf = [&](int id, const char* text) {
    if (Set(text) && !spacer) mac(id, text);
  };
  if (b.nameMode != 2 || spacer) {
    macIf(0, Set(info.notice) ? info.notice : info.copyright);
    mac(1, family);
    mac(2, style);
    mac(4, fullName);
    if (Set(info.versionRecord)) {
      mac(5, info.versionRecord);
    } else if (Set(info.version)) {
      mac(5, std::string("Version ") + info.version);
    }
    mac(6, psName);
    if (Set(info.uniqueName)) {
      mac(3, info.uniqueName);
    } else {
      char vendor[5] = {};
      for (int i = 0; i < 4; ++i) vendor[i] = info.vendorId[i] != 0 ? info.vendorId[i] : ' ';
      char text[64];
      std::snprintf(text, sizeof text, "%u.%03u;%s;", static_cast<unsigned>(static_cast<uint16_t>(info.versionMajor)),
                    static_cast<unsigned>(static_cast<uint16_t>(info.versionMinor)), vendor);
      mac(3, text + fontNameOrFamily);
    }
    macIf(7, info.trademark);
    macIf(8, info.manufacturer);
    macIf(9, info.designer);
    macIf(11, info.vendorUrl);
    macIf(12, info.designerUrl);
    macIf(13, info.license);
    macIf(14, info.licenseUrl);
    if (!same) {
      macIf(16, info.preferredFamily);
      macIf(17, info.preferredStyle);
    }
    macIf(18, info.compatibleFullName);
  }

  for (const auto& [id, text] : built)
    if (MacRomanCanHold8(text.c_str())) name->SetRecordText8(1, 0, 0, id, text.c_str());
  // A Windows copy of every built name but the compatible full name.
  const int windowsEncoding = run.symbol && !spacer ? 0 : 1;
  for (const auto& [id, text] : built)
    if (id != 18) name->SetRecordText8(3, windowsEncoding, 1033, id, text.c_str());
  if (!spacer && b.preferences.macTypographicNames && !same) {
    if (Set(info.preferredFamily) && MacRomanCanHold8(info.preferredFamily))
      name->SetRecordText8(1, 0, 0, 1, info.preferredFamily);
    if (Set(info.preferredStyle) && MacRomanCanHold8(info.preferredStyle))
      name->SetRecordText8(1, 0, 0, 2, info.preferredStyle);
  }

  // The records the FONT kept from its source replace the built ones.
  if (!spacer && b.nameMode != 1) {
    for (const NAMERECORD& kept : font->tt.nameRecords) {
      if (!kept.text) continue;
      const std::u16string text = kept.text->substr(0, kept.text->find(u'\0'));
      const TTNameRecord record(static_cast<int16_t>(kept.platformId), kept.encodingId, kept.languageId, kept.nameId,
                                text.c_str());
      name->AddOrReplaceRecord(record);
    }
  }
  if (run.options & TTB_PRIVATE_AREA) name->RemoveRecords(1, 0, -1, -1);
  name->status = kTTModified;
}

}  // namespace eng
