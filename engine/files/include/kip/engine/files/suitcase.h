// Macintosh font suitcases: the families ('FOND'), their bitmap strikes
// ('NFNT') and outline members ('sfnt' resources in the suitcase, PostScript
// printer font files beside it), read from a MacBinary file.
//
// Every reader here takes hostile bytes: each offset and count is checked
// against the data before it is read.  A family or strike whose tables run
// past their data keeps what was read before the fault and notes it in
// `warnings` (the family) or `status` (the strike); nothing reads outside the
// block it was given.  Names are at most 255 bytes (one length byte on the
// Macintosh): longer ones are cut.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class CMacFile;
class TTF_FILE;
class CResourceFork;
class FONT;
struct FONTINFO;
class CMacSuit;

// One outline font of a family or of the suitcase.
struct COutlineFamilyFont {
  int32_t kind = 0;
  std::string familyName;
  std::string fontName;
  uint16_t fontStyle = 0;
  uint8_t isPostScript = 0;
  int16_t familyID = 0;
  std::string fondName;
  int16_t sfntID = 0;
};

// Association flags.
enum : uint32_t {
  kAssocFound = 0x1,
  kAssocLoaded = 0x2,
  kAssocMissing = 0x4,
  kAssocOutline = 0x10000000,
};

struct CFONDAssocItem {
  int16_t size = 0;
  uint16_t style = 0;
  int16_t id = 0;
  std::vector<uint8_t> fNFNT;  // the 'NFNT' data when loaded (flag 0x2)
  std::string name;
  uint16_t attributes = 0;
  uint32_t flags = 0;
};

struct CFONDBBoxItem {
  uint16_t style = 0;
  int16_t left = 0, bottom = 0, right = 0, top = 0;
};

struct CFONDWidthItem {
  uint16_t style = 0;
  std::vector<int16_t> widths;
};

struct FONDKernPair {
  uint8_t first = 0;
  uint8_t second = 0;
  int16_t value = 0;  // 4.12 of the em
};

struct CFONDKernItem {
  uint16_t style = 0;
  std::vector<FONDKernPair> pairs;
};

class CFONDStyleTable {
 public:
  struct StyleName {
    uint16_t style = 0;
    std::string name;
  };
  struct GlyphName {
    uint8_t code = 0;
    std::string name;
  };

  // The full name of style code s: the base name, then the suffixes the
  // index byte selects.  Strings beyond the table's count are absent.
  std::string Name(int s) const;
  // Each distinct full name once, with the lowest style code giving it.
  void BuildNames();
  // The glyph name of the first entry for the low byte of code, else def.
  std::string GlyphNameFor(int code, const std::string& def) const;

  uint16_t fontClass = 0;
  uint32_t subtableOffset = 0;
  std::array<uint8_t, 48> indexes{};
  std::string baseName = "Untitled";
  std::vector<std::string> suffixes;  // style-name strings 2 .. count
  std::vector<StyleName> names;
  std::vector<GlyphName> glyphNames;
};

// The 52-byte family record, host order.
struct FONDHeader {
  uint16_t ffFlags = 0x1000;
  int16_t ffFamID = 128;
  int16_t ffFirstChar = 0;
  int16_t ffLastChar = 255;
  int16_t ffAscent = 0, ffDescent = 0, ffLeading = 0, ffWidMax = 0;
  uint32_t ffWTabOff = 0, ffKernOff = 0, ffStylOff = 0;
  uint16_t ffIntl[2] = {};
  uint16_t ffVersion = 2;
};

class CMacFOND {
 public:
  // Parses data (when given) for the family of resource id (-1: the id in
  // the record).  `loadStrikes` also fetches each size entry's 'NFNT' data.
  CMacFOND(CMacSuit* father, int id, const uint8_t* data, size_t size, bool loadStrikes = true);
  virtual ~CMacFOND();
  CMacFOND(const CMacFOND&) = delete;
  CMacFOND& operator=(const CMacFOND&) = delete;

  // 0, or -2 when the data ends after the association table or a table
  // runs past the end (what was read before stays).
  int Parse(const uint8_t* data, size_t size, int id, bool loadStrikes);

  int16_t GetID() const { return id_; }
  const std::string& GetName() const { return name_; }
  const FONDHeader& GetHeader() const { return header_; }
  const CFONDStyleTable* GetStyleTable() const { return styleTable_.get(); }
  int CountAssociations() const { return int(associations_.size()); }
  const CFONDAssocItem* GetAssociation(int i) const;
  int CountMembers() const { return int(members_.size()); }
  const COutlineFamilyFont* GetMember(int i) const;
  const std::vector<CFONDBBoxItem>& BoundingBoxes() const { return boxes_; }
  const CFONDWidthItem* FindWidthTable(int style) const;
  const CFONDKernItem* FindKernTable(int style) const;
  // Same size and style replace the held item's id and data.
  CFONDAssocItem* AddAssociation(CFONDAssocItem item);

  int16_t status = 0;
  std::vector<std::string> warnings;

 private:
  CMacSuit* father_;
  int16_t id_ = 128;
  std::string name_ = "Untitled";
  uint16_t attributes_ = 0;
  FONDHeader header_;
  std::vector<COutlineFamilyFont> members_;
  std::vector<CFONDAssocItem> associations_;
  std::vector<CFONDBBoxItem> boxes_;
  std::vector<CFONDWidthItem> widths_;
  std::vector<CFONDKernItem> kerns_;
  std::unique_ptr<CFONDStyleTable> styleTable_;
};

// The script of a Macintosh family id: 0 below 0x4000, then 512 ids each.
int ScriptOfFamilyID(int id);
// The 256 Unicode values of a script's single-byte codes (0xFFFF none);
// null for a script without a table.
const uint16_t* ScriptMap(int script);

// The printer font file name: five characters of the first word, three of
// each further one (a capital after the first character starts a word).
std::string PrinterFontFileName(const std::string& name, bool skipUnderscore);

// A suitcase: its families and the outline members derived from them.  The
// resource services are the platform class's.
class CMacSuit {
 public:
  CMacSuit() = default;
  virtual ~CMacSuit();
  CMacSuit(const CMacSuit&) = delete;
  CMacSuit& operator=(const CMacSuit&) = delete;

  virtual int CloseFile() { return 0; }
  virtual int CountResources(uint32_t type) = 0;
  // Copies the data of resource index (from 0) of that type: 0, or -2.
  virtual int GetIndResource(uint32_t type, int index, std::vector<uint8_t>* data, int16_t* id) = 0;
  virtual int GetResourceInfo(uint32_t type, int id, std::string* name, uint16_t* attributes) = 0;
  virtual int GetResource(uint32_t type, int id, std::vector<uint8_t>* data) = 0;
  // Nonzero when a printer font file of that name is beside the suitcase.
  virtual int FindPrinterFontFile(const std::string& name) = 0;

  int CountFamilies() const { return int(families_.size()); }
  CMacFOND* GetFamily(int i) const;
  void AddFamily(std::unique_ptr<CMacFOND> family) { families_.push_back(std::move(family)); }
  CMacFOND* FindFamily(int id) const;
  int CountMembers() const { return int(members_.size()); }
  const COutlineFamilyFont* GetMember(int i) const;
  bool HasMember(bool isPostScript, const std::string& fontName, int sfntID) const;
  int BuildMemberList();
  void ClearLists();

  int16_t status = 0;

 protected:
  std::vector<COutlineFamilyFont> members_;
  std::vector<std::unique_ptr<CMacFOND>> families_;
};

// A suitcase kept as a MacBinary file.
class CWinSuitcase : public CMacSuit {
 public:
  // Opens and reads the families; `status` nonzero: unusable.
  explicit CWinSuitcase(const std::string& path);
  // Over the caller's stream of MacBinary bytes (not owned); no printer
  // font file is ever found beside it.
  explicit CWinSuitcase(TTF_FILE* stream);
  ~CWinSuitcase() override;

  int Open(const std::string& path);
  int Open(TTF_FILE* stream);
  int LoadFamilies();
  int CloseFile() override;
  int CountResources(uint32_t type) override;
  int GetIndResource(uint32_t type, int index, std::vector<uint8_t>* data, int16_t* id) override;
  int GetResourceInfo(uint32_t type, int id, std::string* name, uint16_t* attributes) override;
  int GetResource(uint32_t type, int id, std::vector<uint8_t>* data) override;
  int FindPrinterFontFile(const std::string& name) override;
  // The path of the printer font file of that name beside the suitcase
  // (one path component; exact name, then the name ignoring case, each with
  // the endings tried), empty when none holds a 'POST' resource.
  std::string PrinterFontPath(const std::string& name) const;

  // Family kerning and vertical metrics into font (flags as the open
  // driver's 0xAB: 0x2 replace kerning, 0x4 add kerning, 0x10/0x20 metrics).
  int ApplyFamilyToFont(const CMacFOND* family, FONT* font, int style, int master, uint32_t flags);
  uint32_t ApplyFamilyMetrics(const CMacFOND* family, FONTINFO* info, int style, uint32_t flags);

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<CMacFile> file_;
  CResourceFork* fork_ = nullptr;
};

// 4.12 em fraction to thousandths (round half down).
int FondThousandths(int v);
// 4.12 to font units of an em.
int FondUnits(int v, int em);

// One 'NFNT' glyph: its image, rows of whole 32-bit words, top row first,
// most significant bit leftmost, 1 ink.
struct CMacNFNTGlyph {
  int16_t code = 0;
  int16_t top = 0, left = 0, bottom = 0, right = 0;
  uint16_t rowBytes = 0;  // bit 15 marks a pixel map
  int16_t imageOffset = 0;
  int16_t advance = 0;
  std::vector<uint8_t> bits;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  int RowBytes() const { return rowBytes & 0x3FFF; }
};

class CMacNFNT {
 public:
  CMacNFNT(const uint8_t* data, size_t size);
  // The glyph of code (-1 the missing-character glyph), null when none.
  const CMacNFNTGlyph* GetGlyph(int code) const;
  int Count() const { return int(glyphs_.size()); }

  // 0; -1 a depth other than one bit; -2 the strike or a table runs past
  // the data, or firstChar is above lastChar (no glyphs then).
  int16_t status = 0;
  uint16_t fontType = 1;
  int16_t firstChar = 0, lastChar = 0, widMax = 0, kernMax = 0, nDescent = 0, fRectWidth = 0, fRectHeight = 0;
  uint16_t owTLoc = 0;
  int16_t ascent = 0, descent = 0, leading = 0, rowWords = 0;

 private:
  int Parse(const uint8_t* data, size_t size);
  std::vector<CMacNFNTGlyph> glyphs_;
};

// The strikes of family `familyID` for `style` into the font's glyphs by
// the family script's map; answers how many glyph bitmaps were added.
int ImportFamilyBitmaps(CMacSuit* suitcase, FONT* font, int familyID, int style);

}  // namespace eng
