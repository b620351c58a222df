// The names of the 131 tags and the names interned at start-up.
//
// Every entry of a tagged dictionary (tag_dict.h) lives under a tag number
// 0 to 130; documents store the tag by its name, so these texts, spelled
// exactly and in this order, are part of the document format.  Start-up
// interns them as MName objects in table order (TagNameOf answers them),
// together with the names of the facts the document managers post.
#pragma once

#include <array>
#include <cstdint>

namespace kip {

inline constexpr std::array<const char*, 131> kTagNames = {
    "ascent", "background", "basePoint", "bbox", "bboxFlags", "bitmapFonts", "bitmapID", "bits",
    "BlueScale", "BrowserValidation", "charNum", "changed", "chars", "class", "clusters",
    "descent", "DocMan", "document", "em", "Encoding", "FamilyName", "file", "fillGray", "flags",
    "font", "fontWindowViewBy", "hintDefaults", "hints", "id", "InterpLinks", "ItalicAngle",
    "guidelines", "guides", "KernEqu1", "KernEqu2", "kernPairs", "leading", "len", "lineGray",
    "maxAscent", "maxChars", "maxDescent", "menuName", "MetEqu", "MetEquDict", "MultiMaster",
    "name", ".notdef", "Notice", "NoticeTrail", "OriginalEncoding", "pasteBits", "path",
    "PCFamily", "pos", "previousBottom", "previousTop", "printInfo", "screenCache", "selectedRect",
    "strokeWidth", "style", "StyleName", "temp", "tempfile", "TrueTypeTables", "TrueTypeTagTable",
    "UnderlinePosition", "UnderlineThickness", "Unicode", "UniqueID", "UniqueTTID", "UserEm",
    "UserStemSnapH", "UserStemSnapV", "version", "vertOrigin", "vertWidth", "Weight",
    "WeightVector", "width", "xZones", "yZones", "EULA", "AntialiasedBitmap", "Embedding",
    "Copyright", "UnicodeToCharNumDict", "AutocalculateFontDimensions", "SaveZoneTop",
    "SaveZoneBottom", "CapsHeight", "XHeight", "NameWidth", "NameWeight", "NameSlope",
    "NameOptical", "NameOther", "BuildOtherNamesAutomaticaly",
    "BuildTypographicStyleNameAutomaticaly", "FullFontName", "PostScriptFontName",
    "OS2_usWidthClass", "StylingGroupName", "StylingLinkName", "StylingLinkValue", "FontVersion",
    "FontVersionRecord", "FontExtarnalAFDKOfeaFile", "CreationDate", "IsFixedWidth", "Vendor",
    "DocSelectionInfoArray", "RetainPathCoordinates", "GenerateLayoutFeature",
    "GlyphNamesGenerationMode", "importedfile", "bitsMatrix3D", "KernEqu1StringsList",
    "KernEqu2StringsList", "MetEquString", "LineHeight", "BuildCreditsAutomaticaly", "EPAR",
    "MetricsEquivalenceBaseGlyphStringsList", "vertKernPairs", "HheaAscent", "HheaDescent", "HheaLineGap",
    "NameRecords", "MoreUnicodes",
};

// Fact names interned at start-up besides the tag names.
inline constexpr std::array<const char*, 5> kStartupFactNames = {"CmdStack", "DictChanged", "KeyNotPresent",
                                                                 "RefsChanged", "Font"};

// The start-up registration: makes and installs the name pool when there is
// none, then interns the tag names in table order and the fact names, each
// kept for the whole run.  Idempotent.
void RegisterStartupNames();

}  // namespace kip
