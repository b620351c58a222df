// The editor's model of documents, fonts and characters.
//
// Every object a user edits is a tagged dictionary (TagDict, tag_dict.h)
// whose properties live under the 126 numbered tags of kip::tag.  The model
// classes share one protocol:
//
//   DictInit     stores the class's defaults with put-if-absent, so values
//                read from a document win; sent after creation and after a
//                dictionary was read.
//   DictChanged  hears of a change under a tag name and passes it upwards:
//                outline character -> its font -> its document, whose dirty
//                counter grows.
//   TrimDict     drops characters that carry nothing (before saves).
//   PreWrite     prepares an object just before it is written.
//   Transform    applies a Matrix in place to the object and what it owns.
//
// The tree: a KipDoc owns one OutlineFont ("font"), a BackgroundFont, lists
// of BitmapFont strikes and a GuidesCharacter; a font owns its characters in
// "chars" (an LODict by character number) and points back to its document
// through a weak "document"; a character points back to its font through a
// weak "font".  The font's Unicode index ("UnicodeToCharNumDict", an LLDict
// from Unicode value to character number) is built on first use and kept in
// step by the OutlineCharacter put and remove overrides and FontAddDelChar.
//
// Character numbers stay below 65,536 (kerning keys hold them in 16 bits);
// a font holds at most kMaxFontGlyphs characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// ---- tag numbers (names in tag_names.h) ----
namespace tag {
constexpr uint16_t ascent = 0;
constexpr uint16_t background = 1;
constexpr uint16_t basePoint = 2;
constexpr uint16_t bbox = 3;
constexpr uint16_t bboxFlags = 4;
constexpr uint16_t bitmapFonts = 5;
constexpr uint16_t bitmapID = 6;
constexpr uint16_t bits = 7;
constexpr uint16_t BlueScale = 8;
constexpr uint16_t BrowserValidation = 9;
constexpr uint16_t charNum = 10;
constexpr uint16_t changed = 11;
constexpr uint16_t chars = 12;
constexpr uint16_t class_ = 13;
constexpr uint16_t clusters = 14;
constexpr uint16_t descent = 15;
constexpr uint16_t DocMan = 16;
constexpr uint16_t document = 17;
constexpr uint16_t em = 18;
constexpr uint16_t Encoding = 19;
constexpr uint16_t FamilyName = 20;
constexpr uint16_t file = 21;
constexpr uint16_t fillGray = 22;
constexpr uint16_t flags = 23;
constexpr uint16_t font = 24;
constexpr uint16_t fontWindowViewBy = 25;
constexpr uint16_t hintDefaults = 26;
constexpr uint16_t hints = 27;
constexpr uint16_t id = 28;
constexpr uint16_t InterpLinks = 29;
constexpr uint16_t ItalicAngle = 30;
constexpr uint16_t guidelines = 31;
constexpr uint16_t guides = 32;
constexpr uint16_t KernEqu1 = 33;
constexpr uint16_t KernEqu2 = 34;
constexpr uint16_t kernPairs = 35;
constexpr uint16_t leading = 36;
constexpr uint16_t len = 37;
constexpr uint16_t lineGray = 38;
constexpr uint16_t maxAscent = 39;
constexpr uint16_t maxChars = 40;
constexpr uint16_t maxDescent = 41;
constexpr uint16_t menuName = 42;
constexpr uint16_t MetEqu = 43;
constexpr uint16_t MetEquDict = 44;
constexpr uint16_t MultiMaster = 45;
constexpr uint16_t name = 46;
constexpr uint16_t notdef = 47;
constexpr uint16_t Notice = 48;
constexpr uint16_t NoticeTrail = 49;
constexpr uint16_t OriginalEncoding = 50;
constexpr uint16_t pasteBits = 51;
constexpr uint16_t path = 52;
constexpr uint16_t PCFamily = 53;
constexpr uint16_t pos = 54;
constexpr uint16_t previousBottom = 55;
constexpr uint16_t previousTop = 56;
constexpr uint16_t printInfo = 57;
constexpr uint16_t screenCache = 58;
constexpr uint16_t selectedRect = 59;
constexpr uint16_t strokeWidth = 60;
constexpr uint16_t style = 61;
constexpr uint16_t StyleName = 62;
constexpr uint16_t temp = 63;
constexpr uint16_t tempfile = 64;
constexpr uint16_t TrueTypeTables = 65;
constexpr uint16_t TrueTypeTagTable = 66;
constexpr uint16_t UnderlinePosition = 67;
constexpr uint16_t UnderlineThickness = 68;
constexpr uint16_t Unicode = 69;
constexpr uint16_t UniqueID = 70;
constexpr uint16_t UniqueTTID = 71;
constexpr uint16_t UserEm = 72;
constexpr uint16_t UserStemSnapH = 73;
constexpr uint16_t UserStemSnapV = 74;
constexpr uint16_t version = 75;
constexpr uint16_t vertOrigin = 76;
constexpr uint16_t vertWidth = 77;
constexpr uint16_t Weight = 78;
constexpr uint16_t WeightVector = 79;
constexpr uint16_t width = 80;
constexpr uint16_t xZones = 81;
constexpr uint16_t yZones = 82;
constexpr uint16_t EULA = 83;
constexpr uint16_t AntialiasedBitmap = 84;
constexpr uint16_t Embedding = 85;
constexpr uint16_t Copyright = 86;
constexpr uint16_t UnicodeToCharNumDict = 87;
constexpr uint16_t AutocalculateFontDimensions = 88;
constexpr uint16_t SaveZoneTop = 89;
constexpr uint16_t SaveZoneBottom = 90;
constexpr uint16_t CapsHeight = 91;
constexpr uint16_t XHeight = 92;
constexpr uint16_t NameWidth = 93;
constexpr uint16_t NameWeight = 94;
constexpr uint16_t NameSlope = 95;
constexpr uint16_t NameOptical = 96;
constexpr uint16_t NameOther = 97;
constexpr uint16_t BuildOtherNamesAutomaticaly = 98;
constexpr uint16_t BuildTypographicStyleNameAutomaticaly = 99;
constexpr uint16_t FullFontName = 100;
constexpr uint16_t PostScriptFontName = 101;
constexpr uint16_t OS2_usWidthClass = 102;
constexpr uint16_t StylingGroupName = 103;
constexpr uint16_t StylingLinkName = 104;
constexpr uint16_t StylingLinkValue = 105;
constexpr uint16_t FontVersion = 106;
constexpr uint16_t FontVersionRecord = 107;
constexpr uint16_t FontExtarnalAFDKOfeaFile = 108;
constexpr uint16_t CreationDate = 109;
constexpr uint16_t IsFixedWidth = 110;
constexpr uint16_t Vendor = 111;
constexpr uint16_t DocSelectionInfoArray = 112;
constexpr uint16_t RetainPathCoordinates = 113;
constexpr uint16_t GenerateLayoutFeature = 114;
constexpr uint16_t GlyphNamesGenerationMode = 115;
constexpr uint16_t importedfile = 116;
constexpr uint16_t bitsMatrix3D = 117;
constexpr uint16_t KernEqu1StringsList = 118;
constexpr uint16_t KernEqu2StringsList = 119;
constexpr uint16_t MetEquString = 120;
constexpr uint16_t LineHeight = 121;
constexpr uint16_t BuildCreditsAutomaticaly = 122;
constexpr uint16_t EPAR = 123;
constexpr uint16_t MetricsEquivalenceBaseGlyphStringsList = 124;
constexpr uint16_t vertKernPairs = 125;
// The font file's own hhea line metrics (user units, descent negative as
// stored), kept apart from the typographic ascent, descent and leading.
constexpr uint16_t HheaAscent = 126;
constexpr uint16_t HheaDescent = 127;
constexpr uint16_t HheaLineGap = 128;
// The font file's 'name' records as read (an array of strings, see
// formats' engine_transfer.h), written back unless the user renames.
constexpr uint16_t NameRecords = 129;
// A character's code points beside its Unicode (a glyph the font maps from
// several codes): an MString of hexadecimal codes separated by spaces.
constexpr uint16_t MoreUnicodes = 130;}  // namespace tag

constexpr int32_t kMaxFontGlyphs = 32767;
constexpr int32_t kMaxCharNumber = 0xFFFF;  // highest number a kerning key holds

// Bits of a character's "flags".
constexpr int32_t kCharFlagWritten = 0x1;     // as it was last written
constexpr int32_t kCharFlagHintsCurrent = 0x2;
constexpr int32_t kCharFlagAdding = 0x20;     // while FontAddDelChar announces it
constexpr int32_t kCharRunTimeMarks = static_cast<int32_t>(0xFF000000u);
constexpr int32_t kBitmapCharFlags = 0x48;

// Defaults of the tag table.
constexpr int32_t kDefaultEm = 125;
constexpr int32_t kDefaultMaxChars = 256;
constexpr int32_t kDefaultHintDefaults = 0x2210F;
constexpr Fixed kDefaultUnderlinePosition = static_cast<Fixed>(0xFFEF5556u);
constexpr Fixed kDefaultUnderlineThickness = 0x28000;

// ---- selectors of the model protocol and its constructors ----
// Transform applies the matrix in place; TransformComp is the composite
// path's transform (answers 0 in the base class).
KIP_SELECTOR(Transform, 1040, void(Obj, const Matrix*))
KIP_SELECTOR(NewDoc, 1041, Obj(ClassIndex, Obj))
KIP_SELECTOR(NewFont, 1042, Obj(ClassIndex, const char*, int32_t, int32_t, int32_t, int32_t))
KIP_SELECTOR(NewChar, 1043, Obj(ClassIndex, int32_t, Obj))
KIP_SELECTOR(TransformComp, 1044, int32_t(Obj, const Matrix*))
KIP_SELECTOR(NewBitmap, 1045, Obj(ClassIndex, const FixRect*))
KIP_SELECTOR(NewMetricEqu, 1046, Obj(ClassIndex, int32_t, int32_t, Fixed))

// Installs the model classes (and the runtime's), allows the stored model
// classes in documents, sets the class each model tag holds and installs the
// model's object transform for TagDictTransformEntry.  Idempotent.
void InstallModelClasses();

// ---- creation ----
// NewDoc of KipDoc: the document of the font (a new OutlineFont when null).
Obj NewDocument(Obj font);
// New of KipDoc: a document with a new outline font.
Obj NewDocumentWithNewFont();
// NewFont of a font class.
Obj NewFontOf(ClassIndex cls, const char* name, int32_t ascent, int32_t descent, int32_t em,
              int32_t maxChars);
// New of GenericFont and its subclasses: the default name, 100, 25, 125, 256.
Obj NewDefaultFont(ClassIndex cls);
// NewChar of a character class.
Obj NewCharOf(ClassIndex cls, int32_t number, Obj font);
// The background character of a number, made and adopted when absent.
Obj BGGetChar(Obj backgroundFont, int32_t number, Obj font);

// ---- fonts ----
// Stores a new empty "chars" and the character class.
void AddCharList(Obj font, ClassIndex characterClass);
// The character of a number; with bit 0 of create set, a new character of
// the font's character class is made and adopted when absent.  The class
// under "class" is used only when it is GenericCharacter or a descendant;
// otherwise the font class's own (OutlineCharacter, BitmapCharacter,
// GenericCharacter).  Numbers outside 0..0xFFFF are never created.
Obj FontGetChar(Obj font, int32_t number, bool* created, int create);
// A new BitmapCharacter of the number, as FontGetChar makes it (bit 0 of
// create) and then gives bits (retained) under "bits" and width under
// "width", made in one piece (no empty image made to be replaced).  Null,
// with nothing made, when the font already has the number, its characters
// are of another class, bits is null or the number is outside 0..0xFFFF.
Obj FontMakeCharWithImage(Obj font, int32_t number, Obj bits, Fixed width);
// Adds (announcing it under "DictChanged") or removes a character.
void FontAddDelChar(Obj font, Obj character, bool add);
// Adds many characters at once: "chars" is rebuilt in one sorted pass (a
// later character of the same number wins) and the Unicode index is dropped
// to be rebuilt on demand.  No announcement; "maxChars" follows.
void FontAddCharsBulk(Obj font, const std::vector<Obj>& characters);
// The Unicode index (built in one pass when absent).
Obj FontUnicodeDict(Obj font);
int32_t FontCharNumForUnicode(Obj font, int32_t unicode);
int32_t FontGetCharNumByUnicode(Obj font, int32_t unicode);
// Scales the document of the font (or the font alone) by e / the font's em
// and sets "UserEm" from the old em; "em" itself is left for the caller.
// An em that is not a positive number fails with 4 and changes nothing.
void NormalizeFontEm(Obj font, Fixed e);
// True when every character has the same width (also for an empty font).
bool FontIsMonospaced(Obj font);
// The font's character class as FontGetChar uses it.
ClassIndex FontCharacterClass(Obj font);

// ---- documents ----
Obj KipDocDM(Obj doc);
void DocSetDM(Obj doc, Obj manager);
void DocMakeDirty(Obj doc, bool dirty);
bool DocIsDirty(Obj doc);
int32_t DocDirtyCount(Obj doc);
void DocMakeSaved(Obj doc);
bool DocIsSaved(Obj doc);
void KipDocReplaceFont(Obj doc, Obj font);

// ---- characters ----
void CharMakeDirty(Obj character, bool dirty);
bool CharIsDirty(Obj character);
// True for a character without contours or components, of the font's em
// width and not dirty.  *font (when given and null) receives the font.
bool CharIsBlank(Obj character, Obj* font);
bool CharIsUsed(Obj character, Obj* font);
void ReencodeChar(Obj character, int32_t number, Obj map);
Fixed CharVertTop(Obj character);
Fixed CharVertBottom(Obj character);
Fixed CharVertAdvance(Obj character);
// The elements of an outline character's path (null when it has none).
Obj CharPathList(Obj character);

// ---- documents read from files ----
// After a document graph was read: every font's em must be a positive
// number (failure 4 otherwise); a font whose em is not 125 is scaled to 125
// with its source em kept as "UserEm"; weak back references that point
// outside their owners are set to their owners; "chars" keys disagreeing
// with the characters' numbers are renumbered to the keys.
void ModelAfterRead(Obj root);
// The em step of reading: a font whose "em" is not the Long 125 is scaled
// to 125 (NormalizeFontEm) and gets "em" 125.
void FontApplyEmStep(Obj font);
// FilerRead then ModelAfterRead; the root retained once for the caller.
Obj ModelReadDocument(Obj filer, Obj stream);

}  // namespace kip
