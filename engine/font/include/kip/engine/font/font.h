// FONT: the engine's font.  Every reader of a font file fills one, the
// transfer streams it to and from the editor, every generator writes one.
// It owns its glyphs (in glyph-index order; a slot may be null), the font
// information and per-master values, the TrueType settings, the layout
// data, the multiple-master design, the encoding, the code map and the
// Unicode maps.
//
// Changes reach the font's owner through two callbacks: the modified
// callback when `modified` changes value, and the change callback with
// kind 1 (glyph removed, argument: the index), 2 (glyph moved, argument:
// the font's moved pair {from, to}) or 3 (glyphs renumbered, argument: the
// old-to-new table).  Nothing here is process-wide: sorts and records carry
// their font.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/blend.h"
#include "kip/engine/bytestream.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/font/classes.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/font/export_options.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/layout.h"
#include "kip/engine/font/mmdesign.h"
#include "kip/engine/font/ttinfo.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/points.h"

namespace eng {

class FONT;
class ALIASLIST;

enum CodeMapKind : int32_t {
  kCodeMapEncoding = 1,  // encoding order
  kCodeMapUnicode = 2,   // a Unicode range
  kCodeMapCodePage = 3,  // a code page
  kCodeMapGlyphs = 4,    // glyph order
};

// 0xFFFF0000 + g in a 32-bit code value: glyph g placed without a code.
inline constexpr uint32_t kPlaceholderBase = 0xFFFF0000u;

enum FontChange : int { kGlyphRemoved = 1, kGlyphMoved = 2, kGlyphsRenumbered = 3 };
using FontChangeCallback = void (*)(int kind, FONT* font, void* argument);
using FontModifiedCallback = void (*)(FONT* font);

// {glyph, code} of a Unicode value above 0xFFFF.
struct UNICODEPAIR {
  int32_t glyph = 0;
  int32_t code = 0;
};

class FONT {
 public:
  // A font with defaults; withEncoding gives it the StandardEncoding (its
  // names from names, the font's nameTable).
  explicit FONT(int withEncoding, const NAMETABLE* names = nullptr);
  virtual ~FONT();
  FONT(const FONT&) = delete;
  FONT& operator=(const FONT&) = delete;

  // The glyph-name table of this font's name and Unicode look-ups (null:
  // none; names are then made as "uniXXXX" and "uXXXXX").  Whoever makes
  // the font gives it one: an open the table it was given, an instance its
  // source's.  Shared and read-only; it outlives the font.
  const NAMETABLE* nameTable = nullptr;

  // Change notifications (nothing without a change callback).
  virtual void GlyphRemoved(int index);
  virtual void GlyphsRenumbered(int32_t* map);
  virtual void GlyphMoved(int from, int to);

  // Live fonts of the process.
  static int LiveCount();

  void SetModified(int value);
  void SetKerningFlag(int value) { kerningFlag = value; }
  int MasterCount() const { return design->MasterCount(); }
  // The master the user works on (0 unless set).
  void SetSelectedMaster(int master) { selectedMaster = master; }
  int GetSelectedMaster() const { return selectedMaster; }

  // --- encoding -------------------------------------------------------------
  // 0 when already id; otherwise (keeping a copy of a custom vector when
  // switching away from id 0) selects and fills the encoding; 1.
  int SetEncodingId(int id);
  // "StandardEncoding", "SymbolEncoding", "ISOLatin1Encoding" (ignoring
  // case) select ids 1, 7, 3 and answer SetEncodingId's result; an unknown
  // name (or null) answers 0 and changes nothing.
  int SetEncodingByName(const char* name);

  // --- glyphs -----------------------------------------------------------------
  int GlyphCount() const { return glyphs.Count(); }
  // The glyph at index; null outside the list.
  GLYPH* GetGlyph(int index) const;
  // Builds every glyph's node index, which a glyph otherwise builds on its
  // first reading, so that several threads may then read any glyph at once
  // (while none changes the font); false when one could not be built.
  bool IndexEveryGlyph() const;
  // Takes ownership of a glyph appended at the end (null appends an empty
  // slot); answers its index.  The name order is discarded.
  int AppendGlyph(GLYPH* glyph);
  // GLYPH::SetModified(0) on every glyph.
  void ClearAllModified();

  // --- look-up (see font_lookup.cpp) ---------------------------------------------
  // 1 and *index for a glyph of exactly that name; else 0 and -1.  A null
  // name answers 0, index unchanged.  useOrder: binary search of the name
  // order (built when absent); else the first match from index 0.
  int FindGlyphByName(const char* name, int* index, int useOrder);
  void BuildNameOrder();
  void DiscardNameOrder();
  int NameOrderCount() const { return static_cast<int>(nameOrder.size()); }
  // Glyph index or -1; for code-map kinds 2 and 3 with a Unicode map the
  // maps answer, otherwise the first glyph whose Unicode list holds code.
  int FindGlyphByUnicode(uint32_t code) const;
  int GlyphForUnicodeValue(uint32_t value) const;
  // code is drawn by glyph (a negative glyph removes the record); nothing
  // without a Unicode map or for 0xFFFF and -1.
  void SetUnicodeGlyph(uint32_t code, int glyph);
  void RemoveGlyphFromUnicodeMap(int glyph);
  // The Unicode map, made (all 0xFFFF) when absent.
  uint16_t* EnsureUnicodeMap();
  int FindGlyphForEncodingSlot(int slot, const STRINGLIST* names) const;
  void AssignUnicodeFromName(GLYPH* glyph);
  // flags bit 0 keeps existing values, bit 1 gives private-use values to
  // glyphs left without one; selection: bit i of word i / 32 (null: all).
  void AssignUnicodesFromNames(int flags, const uint32_t* selection);
  int FindGlyphHavingUnicode(uint32_t code, int* index) const;
  // The index of the first other glyph (skipIndex passed over) whose outline
  // has glyph's shape up to one shift per master, -1 when none; offsets,
  // when given, receives per master glyph's first point minus that glyph's.
  int FindSameShape(const GLYPH* glyph, int skipIndex, SPOINT* offsets) const;
  // A new encoding (owned by the caller) named after the glyphs.
  ENCODING* MakeEncodingFromGlyphs(int start, int firstGlyph, const int32_t* glyphForSlot) const;
  // The glyph shown at a character code (see font.cpp).
  int GlyphForCode(uint32_t code);
  GLYPH* GlyphByNameOrUnicode(const char* name, uint32_t unicode);
  GLYPH* GlyphByExactName(const char* name);

  // --- code map and glyph index upkeep (font_codemap.cpp) ---------------------------
  // Slots place glyphs in the font window's cells.  Slot values: kinds 1
  // and 4 a glyph index; kinds 2 and 3 a Unicode value or the placeholder
  // 0xFFFF0000 + g of a glyph without a code in the range; 0xFFFF and -1 an
  // empty slot.  Slots 0 .. encodedSlotCount - 1 carry codes, the slots
  // from encodedSlotCount to lastSlot hold what falls outside.
  int IsUnicodeKind() const { return codeMapKind == kCodeMapUnicode || codeMapKind == kCodeMapCodePage; }
  int SlotToCode(int slot) const;
  int CodeToSlot(uint32_t code) const;
  // Kind 2 over first .. last (no values) or kind 3 over a code page's 256
  // values (borrowed; they must outlive the map).
  void BuildUnicodeCodeMap(uint32_t first, uint32_t last, const int32_t* values);
  void BuildGlyphOrderCodeMap();
  // Kind 1 from the encoding: glyphs without a name (or named "null") get
  // default names, encoded glyphs go to their slot, the others after.  A
  // font without an encoding is given the StandardEncoding first.  Answers
  // the last slot.
  int BuildCodeMap();
  // The rebuild by codeMapKind (1 BuildCodeMap, 2 and 3 the Unicode maps,
  // 4 the glyph order).
  void RebuildCodeMap();
  // The glyph index shown in a slot: -1 for none, a slot outside the list
  // or above 1,000,000.
  int GlyphAtSlotIndex(int slot) const;
  GLYPH* GlyphAtSlot(int slot) const;
  int SlotOfGlyph(int glyph) const;
  int SlotOfGlyphPointer(const GLYPH* glyph) const;
  int DropSlotUnicode(int slot);
  // Exchanges two glyphs and every reference to them; nothing for a = b or
  // an index outside the list.
  void SwapGlyphs(int a, int b);
  void RemoveGlyphRangeFromIndexList(int first, int last);
  void RemapGlyphIndexList(const int32_t* map, int mapSize);
  int GetIndexMap(int index) const;
  void ClearIndexMap();
  int32_t* RebuildIndexMap();
  void ResetIndexMap();
  void MarkIndexMapDeleted(int position);
  int IndexMapCount() const { return static_cast<int>(indexMap.size()); }
  // slot in 0 .. lastSlot; refused (kErrRange) otherwise.
  void ClearSlot(int slot);
  void ClearUnicodeSlot(int slot, int flags);
  // The name shown for a slot; null for none.
  std::string SlotName(int slot) const;
  int UnencodeSlot(int slot);
  // order: for each new index the old one, a permutation of the glyph
  // indices (anything else is refused with kErrRange before a change).
  void ReorderGlyphs(const int32_t* order, int count);
  // After glyph `glyph` was deleted and those above moved down by one.
  void RemoveGlyphFromCodeMap(int glyph, int flags);

  // --- glyph naming (font_naming.cpp) -------------------------------------------------
  // Random numbers for random default names (0 .. 32767); tests inject
  // one, the default is a generator seeded from the clock.
  using RandomSource = int (*)(void* context);
  void SetRandomSource(RandomSource source, void* context) {
    randomSource = source;
    randomContext = context;
  }
  std::string DefaultGlyphName(int code, int hexForm);
  // A default name no glyph has; *nextCode (when given) receives the code
  // after the last one tried.
  std::string UniqueDefaultName(int code, int hexForm, int* nextCode = nullptr);
  // The first name base + ".%03d" that no glyph has (a final "." and three
  // digits continue from that number + 1); the base is cut so the name
  // keeps at most 255 bytes.
  std::string MakeUniqueName(const char* name);
  // The same pattern tested against a caller's set of names.
  template <typename Taken>
  static std::string MakeUniqueNameWith(const char* name, Taken taken) {
    std::string base;
    int counter = 1;
    SplitNumberedName(name != nullptr ? name : "", &base, &counter);
    for (;; ++counter) {
      std::string out = NumberedName(base, counter);
      if (!taken(out)) return out;
    }
  }
  // name = base + "." + three characters beginning with digits: the base
  // and that number + 1; else the whole name and 1.
  static void SplitNumberedName(const std::string& name, std::string* base, int* counter);
  // base + ".%03d" of counter, the base cut so the name keeps 255 bytes.
  static std::string NumberedName(const std::string& base, int counter);
  void NameFromUnicodes(GLYPH* glyph, int code);
  // The default name of the glyph at index: ".notdef" for 0, "NULL" for 1
  // and "CR" for 2 while no glyph has that name, else the number format
  // (defaultNameFormat, "_%u") with the index.
  std::string MakeGlyphName(int index);
  int MakeNamesUnique();
  void RenameFromUnicodes(int mode, const uint32_t* selection);
  int ApplyEncodingNames(const STRINGLIST* names, int swap);

  // --- adding glyphs (font_add.cpp) -----------------------------------------------------
  // The font takes the glyph; its index, -1 for null.  A glyph past the
  // 65,535th is refused (kErrRange) and deleted.
  int AddGlyph(GLYPH* glyph);
  int AddGlyphNamed(const char* name, const int16_t* widths);
  int PlaceGlyph(int slot, GLYPH* glyph, int flags = 0, int target = -1);
  template <typename Make>
  void PlaceGlyphRun(int firstSlot, int count, Make makeGlyph, int flags) {
    for (int i = 0; i < count; ++i) PlaceGlyph(firstSlot + i, makeGlyph(i), flags, -1);
  }
  static constexpr int kMaxGlyphs = 65535;

  // --- whole-font edits (font_edits.cpp) ---------------------------------------------------
  int RemoveAxis(int axis, double position);
  // Refused (kErrRange) for an em outside 16 .. 16,384 (either side).
  void ScaleToEm(int newEm, int flags);
  // Refused (kErrRange) for another font of em 0.
  void MergeGlyphsFrom(const FONT* other, int flags);
  void DeleteGlyphRange(int first, int last);
  int DropNullGlyphs();
  void DeleteGlyphsAtCodes(int first, int last, const uint32_t* selection, int flags);
  void DeleteGlyphAtCode(int slot, int flags);
  void DeleteCodedGlyphs(int first, int last, const uint32_t* selection);

  // --- font-wide kerning and widths (font_kerning.cpp) ---------------------------------
  void MasterRange(int master, int* first, int* last) const;
  int CountKerningPairs(int master) const;
  int CountKerningPairs2(int master) const;
  int HasKerning() const;
  int HasSecondKerning() const;
  void ClearAllKerning();
  void ClearAllKerning2();
  int LimitKerningPairs(int count, int master);
  int LimitKerningPairs2(int count, int master);
  void ComputeAverageWidths(int master);
  int IsMonospaced() const;
  void FitWidthAxis(BLENDVECTOR* blend, const GLYPH* glyph, const FONTINFO* info, int entryIndex);
  void ClearAllUnicodes();
  int CountKernReferences(int glyph) const;
  int CountKernReferences2(int glyph) const;
  void ClearKerningMaster(int master);
  void ClearKerningMaster2(int master);
  void DropSmallKerning(int threshold, int master);
  void DropSmallKerning2(int threshold, int master);
  int CollectKerningWith(int right, DYNARRAY<int32_t>* glyphList, std::vector<std::vector<int16_t>>* rows) const;
  void MarkAllNamesChanged();
  void FreeGlyphWorkBuffers();

  // --- font computations (font_compute.h; font_compute*.cpp) ----------------------------
  // Merges a metrics file's information (flags kMerge*, tolerance a
  // fraction of the current width, values above 1 count as 1) into master
  // `master`: 0 and nothing changed for a null info, flags without a low
  // 16-bit bit, either em 0 or a master the font lacks; else 1.
  int MergeFontInfo(const FONTINFO* info, uint32_t flags, double tolerance, int master);
  // Blue values and other blues of every master from reference glyphs,
  // each list only while its count is 0.  The master argument of the second
  // form is not used: every master is measured.
  void AutoAlignmentZones();
  void AutoAlignmentZones(int /*master*/) { AutoAlignmentZones(); }
  // what: bit 0 ascender, 1 descender, 2 x height, 3 cap height.
  void AutoHeights(int master, int what);
  // The font box of one master (-1 every master), in 1/1000 em with
  // toThousand; with windowsMetrics and the generation option (or
  // preference) on, y from the Windows ascent and descent.
  void ComputeBoundingBox(int masterSelector, int windowsMetrics, int toThousand);
  void ComputeFontBox(int master, int windowsMetrics, int toThousand) {
    ComputeBoundingBox(master, windowsMetrics, toThousand);
  }
  // Stem snaps (maxH, maxV within 0 .. 12, else kErrRange), standard stems
  // and TrueType stems from the glyphs' hints; autohint hints unhinted
  // glyphs for the measurement through the installed hinter (kErrNotAvailable
  // without one).
  void AutoStemSnaps(int master, int maxH, int maxV, int autohint);
  void AutoPanose();
  // By name (exact), else by Unicode value; null when neither finds one.
  GLYPH* FindGlyphByNameOrCode(const char* name, uint32_t code) { return GlyphByNameOrUnicode(name, code); }
  int GlyphCode(int index);
  int NextGlyphIndex(int i) const;
  int PreviousGlyphIndex(int i) const;
  int AverageAdvanceWidth(int master, int all) const;
  int CompareGlyphs(const GLYPH* a, const GLYPH* b) const;
  int SettingsEqual(const FONT* other) const;

  // --- names and classes --------------------------------------------------------------
  const char* GetDisplayName() const { return info.fullName != nullptr ? info.fullName : info.fontName; }
  // The weight name to show for a blend: "Normal" without one, the name
  // itself, or for "all" "Bold"/"Normal" by the blend's ForceBold.
  std::string WeightNameForDisplay(const BLENDVECTOR& blend) const;

  // A glyph of that name with no outline and half the em as its advance in
  // every master; answers its index.
  int AddBlankGlyph(const char* name);

  // --- masters, axes and hint values ---------------------------------------------------
  // Adds a design axis, doubling every master; refused (0) when the
  // doubled master count would exceed 16.
  int AddAxis(const char* axisName);
  void BuildAlignmentZones();
  // The zone pairs of a master (room for 12 pairs): *count pairs.
  void GetMasterZones(HINT* pairs, int* count, int master) const;
  void FillMissingHintValues(const FONT* other);
  int SameHintValues(const FONT* other) const;
  // New master i takes old master order[i] (a permutation of the masters).
  void ReorderMasters(const int* order);

  // --- TrueType, tables, instances ------------------------------------------------------
  void ResetTrueTypeSettings();
  // glyphList: {count, index...} or null for all glyphs.
  int HasTrueTypeHints(const int32_t* glyphList) const;
  void ResetTrueTypeData();
  int HasPanose() const;
  int FindBinaryTable(const char* tag) const;
  int LayoutTables(int queryOnly);
  int HasLayoutData() const;
  void OnGlyphAutohinted(GLYPH*) {}
  int WriteInstances(BYTESTREAM* s) const;
  // Instances whose count the bytes left cannot hold are refused (0).
  int ReadInstances(BYTESTREAM* s);

  // --- output preparation (font_output.cpp) ---------------------------------------------
  // *result (a new FONT(0) when null) becomes the one-master instance of
  // this font at blend: information, master values, zones and named stems
  // blended; with copyGlyphs every glyph blended into it at its index.
  // Writes into this font only its settled weight name.
  void MakeInstance(FONT** result, const BLENDVECTOR& blend, int copyGlyphs);
  // The glyphs and values an output needs (kPrepare* flags); answers how
  // many glyphs keep overlapping hints.  kPrepareAutohint without an
  // installed autohinter throws kErrNotAvailable.
  int PrepareForOutput(int flags);
  // The font-level mask outline (one master), or null.
  std::unique_ptr<CONTOUR> fontMask;
  // The type word the transfer carries (set_font_type).
  int32_t fontType = 0;
  // The data the font was read from: 2 Type 1 data, 0 anything else.
  int32_t sourceFormat = 0;
  // The slant of the font matrix in degrees (the skew of its x by its y;
  // not the italic angle), set when a font is read from Type 1 data;
  // preparing the font for the editor puts it into the outlines.
  double matrixSlant = 0;
  // The encoding-kind word: 2 marks a symbol font (font type 7 on the
  // transfer).
  uint16_t encodingKind = 0;

  // --- glyph classes (classes.h; class_texts.cpp, class_kerning.cpp) ----------------------
  // The text before the first colon (at most room - 1 characters); "" for a
  // text without a colon; nothing for a null out or a room of 0.
  static void ClassName(char* out, int room, const char* classText);
  // The key glyph name of a class text (the first member of two or more
  // characters written with an apostrophe, else the first member): 1, or 0
  // for a null out, a room of 0, a text without a colon or without members.
  static int ClassKeyGlyph(char* out, int room, const char* classText);
  // Index of the first class of that name; -1 for none or a null name.
  int FindClass(const char* name) const;
  // Appends the glyphs named in text (separators: , ; space tab CR LF) and
  // answers the position of the marked glyph (0 when none is marked, -1
  // for an empty result).
  int ParseGlyphList(DYNARRAY<int32_t>* out, const char* text);
  // Each glyph's auxValues: the kerning and metrics classes it is key of.
  void MarkClassGlyphs();
  // One record per class packed into classFlagsB, respectively classFlagsA.
  void SetKerningClasses(const std::vector<KERNCLASSREC>& records);
  void GetKerningClasses(std::vector<KERNCLASSREC>* out) const;
  void SetMetricsClasses(const std::vector<METRICSCLASSREC>& records);
  void GetMetricsClasses(std::vector<METRICSCLASSREC>* out) const;
  // Fills members with the existing member glyphs of a class text; answers
  // the key's position, -1 for a text without ":" or a class whose name
  // begins with neither "_" nor ".".
  int ClassKey(DYNARRAY<int32_t>* members, const char* text);
  // This font's classes and class blocks become copies of other's.
  void CopyClassesFrom(const FONT* other);
  // Feature-file class definitions "@name=[members];", one line per class
  // (metrics classes only with the engine preference); names outside the
  // feature-file glyph-name grammar are left out and, when skipped is
  // given, listed there.  Answers the number of lines written.
  int WriteClassDefinitions(std::ostream& out, std::vector<std::string>* skipped = nullptr) const;
  // Class kerning expanded into glyph pairs (flags kFlatten*); pairs is
  // emptied first.  A glyph's own pair overrides the class pairs.
  void FlattenKerning(DYNARRAY<FLATKERNPAIR>* pairs, int flags, int maxPairs, const uint32_t* unicodes,
                      int unicodeCount);
  // keyOf: classes (name beginning with kind) whose key is glyph; memberOf
  // (when given): the class once per other member position holding glyph.
  void ClassesWithGlyph(DYNARRAY<int32_t>* keyOf, int glyph, DYNARRAY<int32_t>* memberOf, char kind);
  // Drops glyph pairs that only repeat their class key's pairs; flags 0x01:
  // only when the values equal the key's in every master.
  void CompactClassKerning(int flags);
  // One byte per glyph (ClassMembership bits); null without classes or
  // kerning-class records.
  std::unique_ptr<uint8_t[]> ClassMembershipFlags(const std::vector<KERNCLASSREC>* records);

  // --- class and assistance files (class_files.cpp) -------------------------------------
  // Reads a class file ("%%BREVANT CLASSES"), a metrics- or kerning-
  // assistance file or a plain class list (first line with ":"); -1 for
  // any other first line (nothing changes).  askMissing receives the glyph
  // names a class file names but the font lacks: 7 keeps only the glyphs
  // present (classes left empty are dropped), 900 builds the missing glyphs
  // from their names as recipes and adds them.
  using MissingGlyphsQuery = int (*)(const std::vector<std::string>& missing, void* context);
  int ReadClassText(const std::string& text, MissingGlyphsQuery askMissing = nullptr, void* context = nullptr);
  int ReadMetricsAssistance(const std::string& text);
  int ReadKerningAssistance(const std::string& text);
  int ReadPlainClasses(const std::string& text);
  // The class file of this font's classes (CR LF line ends); 0.
  int WriteClasses(std::ostream& out);

  // --- glyphs from recipes (recipes.cpp) ------------------------------------------------
  // A new glyph (the caller owns it, not added to the font) built from a
  // recipe: "A+acute" (accents through anchors or by box), "f_i" (ligature
  // parts with their kerning), "a.sc" (a copy of a), "%" (decompose),
  // "=name".  flags 0x01: ligature parts as components; 0x02: an existing
  // glyph named like the recipe only after the aliases.  Null for a null
  // recipe, or a recipe naming an existing glyph that would only be copied
  // onto its own name.
  GLYPH* BuildGlyphFromRecipe(const char* recipe, const char* name, int rightToLeft, int flags,
                              const ALIASLIST* aliases = nullptr);
  // 1 when every token of text (separated by + _ ^ ~ < > | blank tab) names
  // a glyph; 0 (also for a null or empty text).
  int RecipePartsExist(const char* text);

  // --- members --------------------------------------------------------------------------
  FONTINFO info;
  TTINFO tt;
  std::unique_ptr<OT_LAYOUT> layout;
  std::vector<std::string> classes;
  std::vector<KEPTTABLE> binaryTables;
  DYNARRAY<int32_t> glyphIndexList;
  MASTERINFO_TABLE masters;
  std::unique_ptr<MMDESIGN> design;
  DYNARRAY<GLYPH*> glyphs;
  std::unique_ptr<ENCODING> encoding;
  std::unique_ptr<ENCODING> savedEncoding;
  std::unique_ptr<EXPORTOPTIONS> exportOptions;
  uint16_t exportFlags = 0;
  int32_t codeMapKind = kCodeMapEncoding;
  int16_t reserved16 = 0;
  std::vector<int32_t> nameOrder;
  // Beside nameOrder: the first eight bytes of each name as a big-endian
  // number (UINT64_MAX for an unnamed glyph), compared before the names.
  std::vector<uint64_t> nameOrderKeys;
  const int32_t* codePageValues = nullptr;
  std::unique_ptr<GLYPHSTEMS> guides;
  int32_t storedDistance = 300;
  int32_t encodingId = 1;
  int32_t encodedSlotCount = 256;
  int32_t rangeFirst = 0;
  int32_t rangeLast = 0;
  std::vector<INSTANCE> instances;
  char* importName = nullptr;
  std::unique_ptr<GLYPH> scratchGlyph;
  std::vector<std::array<uint8_t, 18>> axisRecords;
  int32_t lastSlot = -1;
  int32_t codeMapValid = 0;
  // Qt defines "slots" as an empty macro: without the guard the member
  // would vanish from the record in every file that includes Qt first, and
  // every member after it would move (one class, two layouts).
#pragma push_macro("slots")
#undef slots
  DYNARRAY<int32_t> slots;
#pragma pop_macro("slots")
  char* sourcePath = nullptr;
  int32_t reservedIndex = -1;
  BLENDVECTOR defaultBlend;
  std::vector<int32_t> indexMap;
  char defaultNameFormat[4] = {'_', '%', 'u', 0};
  std::vector<uint8_t> classFlagsA;
  std::vector<uint8_t> classFlagsB;
  FontChangeCallback changeCallback = nullptr;
  FontModifiedCallback modifiedCallback = nullptr;
  std::unique_ptr<uint16_t[]> unicodeMap;
  std::vector<UNICODEPAIR> supplementaryUnicodeMap;  // sorted by code
  std::vector<uint8_t> extraBytes;
  char* extraText1 = nullptr;
  char* extraText2 = nullptr;
  char fixedText1[64] = {};
  char fixedText2[64] = {};
  int32_t readerValue = -1;
  int32_t modified = 0;
  int32_t kerningFlag = 0;
  // 1 once a reader met flex hints in the font's glyph programs; the Type 1
  // generation keeps flex in its output only then.
  int32_t flexFlag = 0;
  // The pair the change callback of kind 2 receives.
  int32_t movedPair[2] = {0, 0};
  RandomSource randomSource = nullptr;
  void* randomContext = nullptr;
  int32_t selectedMaster = 0;
};

// Fills an encoding with table's names of code page 0 (fromCodePage set;
// then FillDefaultNames) or copies source into it.
void FillEncodingForCodePage(int fromCodePage, ENCODING* encoding, const ENCODING* source, const NAMETABLE* table);

// The Adobe Glyph List name of U+0020 + index for index 0 .. 63; null.
const char* AsciiGlyphName(int index);

// Reads a line of at most size - 1 characters into buffer (size bytes):
// characters below "!" are skipped until the first kept one; the line end
// (CR or LF) is consumed.  Answers the stream.
std::istream& ReadTrimmedLine(std::istream& in, char* buffer, int size);

// sizeof(FONT) as the engine's own files see it: files built with other
// headers before this one (the GUI's) check that they agree.
size_t FontRecordSize();

}  // namespace eng
