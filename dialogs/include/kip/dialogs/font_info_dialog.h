// Font Information (dialog 2000): the names, vertical metrics, encoding,
// credits, embedding rights and licence recommendations of a font, on an
// Easy page or six Advanced tabs.  The dialog reads the font into a working
// record (FontInfoValues), keeps its items consistent while open, checks
// the numbers on OK and writes everything back in one font-wide step whose
// failure puts the written tags back.  Installed as views'
// FontCommandDialogs::fontInfo (Element > Font info..., Ctrl+Alt+F).
// UI thread only; one dialog at a time.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kip/epar/document.h"
#include "kip/formats/epar_font_data.h"
#include "kip/runtime/object.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

namespace kip {

// ---- preference record 36: selected tab (1..6), mode (1 Easy, 2 Advanced) ----
constexpr int kRecFontInfoState = 36;
struct FontInfoDialogState {
  int32_t tab = 1;
  int32_t mode = 2;
};
FontInfoDialogState LoadFontInfoState();
void StoreFontInfoState(const FontInfoDialogState& state);
void FontInfoStateReset(FontInfoDialogState* state);

// ---- small operations ----
int32_t FontInfoRadioFromMode(int32_t mode);   // 2 gives 6006, anything else 6005
int32_t FontInfoModeFromRadio(int32_t radio);  // 6006 gives 2, anything else 1
// The item that gets the focus: 100 in Easy mode, else by tab 1..6: 6200,
// 300, 400, 500, 600, 700 (other tabs: 6200).
int32_t FontInfoFirstItem(int32_t radio, int32_t tab);
// The styling-link popup (1 Regular, 2 Italic, 3 Bold, 4 Bold Italic) and
// its flags (0, 0x1, 0x20, 0x21; 0x200 is ignored when reading).
int32_t StylingLinkEntry(int32_t flags);
int32_t StylingLinkFlags(int32_t entry);
// The embedding popup (1 printing and previewing, 2 editing, 3 everything,
// 4 not allowed) from OS/2 fsType, and back with the two checks.
int32_t EmbeddingEntryFromFsType(int32_t fsType);
int32_t FsTypeFromEmbedding(int32_t entry, bool allowSubsetting, bool bitmapOnly);
// Keeps letters A-Z and a-z, digits and blanks.
std::string FontNameFilter(const std::string& text);
// Keeps letters and one hyphen: when a hyphen stands at or after the caret
// the hyphens before the caret are dropped, else the first hyphen is kept.
// *caret (may be null) follows the characters kept before it.
std::string PostScriptNameFilter(const std::string& text, int* caret);
// The encoding id the font's "Encoding" matches: the first registered
// encoding whose vector matches, else 996 when the original encoding
// matches, else 1000 ("Custom").
int32_t FontCurrentEncodingId(Obj font);
// The proposal for an empty family name: the default name, then "<default>
// 2", " 3"... until no name of `taken` equals it.
std::string FontInfoProposeFamily(const std::string& defaultName, const std::vector<std::string>& taken);
// True when the sum of the magnitudes of ascender and descender (negative)
// differs from the UPM.
bool FontInfoAscDescWarning(int32_t upm, int32_t ascender, int32_t descender);

// ---- recommendations (licence abstract group 2) ----
// The 18 pages: list entry name, page, popup item, kind, value items.
struct RecommendationItem {
  int32_t item;
  uint16_t value;
  char kind;  // 'i' integer, 'f' 16.16 fixed, 'c' check, 't' text, 'r' the pair-kerning radio
};
struct RecommendationPage {
  const char* name;
  int32_t page;
  int32_t popup;
  uint16_t kind;
  std::vector<RecommendationItem> items;
};
const std::vector<RecommendationPage>& RecommendationPages();
// 1 no section of the kind, 2 its section's value is 1 ("Not recommended"),
// else 3.
int32_t RecommendationState(const epar::Document* doc, uint16_t kind);
// The value's number (0 when found; -1 and number = *minimum when the
// value has no section) and its rule's range.
int32_t RecommendationNumber(const epar::Document* doc, uint16_t kind, uint16_t value, int32_t* number,
                             int32_t* minimum, int32_t* maximum);
std::string RecommendationText(const epar::Document* doc, uint16_t kind, uint16_t value);
// Removes every section of the kind; state 2 adds one with value 1; true
// for state 3 (the caller adds the values).
bool RecommendationSetState(epar::Document* doc, uint16_t kind, int32_t state);
void RecommendationPutNumber(epar::Document* doc, uint16_t kind, uint16_t value, uint32_t number);
void RecommendationPutText(epar::Document* doc, uint16_t kind, uint16_t value, const std::string& text);

// ---- the working record ----
struct FontInfoValues {
  // Names
  std::string family, style, other, groupName, fullName, psName;
  bool autoStyle = true, autoOther = true;
  int32_t width = -1, weight = -1, slope = -1, optical = -1;  // naming table rows
  int32_t linkEntry = 1;
  // Dimensions, user units (descender and safe-zone bottom as shown: negative below the baseline)
  int32_t upm = 1000;
  bool retain = false;
  bool autoDims = true;
  double lineHeight = 120;
  int32_t ascender = 0, descender = 0, lineGap = 0, safeTop = 0, safeBottom = 0, caps = 0, xHeight = 0,
          italic = 0, ulPosition = 0, ulWidth = 0;
  // Encoding
  int32_t repertoire = 256;
  int32_t encodingId = 1000;
  int32_t glyphNames = 1;
  bool externalFea = false;
  std::string feaPath;
  // Credits
  std::string vendorName, vendorId, vendorUrl, designer, designerUrl;
  int64_t creationDate = 0;
  int32_t versionMajor = 1, versionMinor = 0;
  bool autoCredits = true;
  std::string versionRecord, copyright, trademark, description;
  // Licensing
  std::string licence, licenceUrl;
  int32_t embedding = 3;
  bool allowSubsetting = true, bitmapOnly = false;
  // Recommendations: popup state per kind; numbers (16.16 for fixed items,
  // whole numbers otherwise) and texts per item.
  std::map<uint16_t, int32_t> recState;
  std::map<int32_t, int32_t> recNumber;
  std::map<int32_t, std::string> recText;
};
// Reads the font (after its automatic values are brought up to date).
FontInfoValues FontInfoReadFont(Obj font);
// The range of a number item (300, 304..322, 326 as tenths, 400, 506, 508).
bool FontInfoItemRange(int32_t item, int32_t* low, int32_t* high);
// Writes the record into the font as one step: the written tags are
// snapshotted first and put back when a failure stops the step, which is
// then raised again.  `opened` is the record read at opening.
void FontInfoApply(Obj font, const FontInfoValues& values, const FontInfoValues& opened);

// What the dialog reaches outside itself: the vendor list and the licence
// editor.  Defaults: the naming services' vendor look-up, an empty list,
// no editor (the button is disabled).
struct FontInfoServices {
  std::vector<std::string> (*vendorEnumerate)() = nullptr;
  std::string (*vendorCodeForName)(const std::string& name) = nullptr;
  void (*openEULADialog)(Obj font) = nullptr;
};
void SetFontInfoServices(const FontInfoServices& services);
const FontInfoServices& GetFontInfoServices();

class FontInfoWindow : public QDialog {
 public:
  FontInfoWindow(Obj font, const FontInfoValues& values, const FontInfoDialogState& state,
                 QWidget* parent = nullptr);
  // The item of a number (the numbers of the template), null when none.
  QWidget* item(int32_t number) const;
  template <typename T>
  T* itemAs(int32_t number) const {
    return dynamic_cast<T*>(item(number));
  }
  FontInfoValues values() const;
  FontInfoDialogState state() const;
  bool easy() const;
  QTabWidget* tabs() const { return tabs_; }
  void done(int r) override;
  void showEvent(QShowEvent* event) override;

  // The item actions (also run by tests).
  void SetMode(bool easy, bool atSetUp);
  void RebuildNames(bool style, bool others);
  void CalcAll();
  void Calc(int32_t button);
  void CheckAscDesc();
  void EncodingChosen(int32_t popupItem);
  void VendorChosen(const QString& text);
  // The automatic notices from the fields: each notice empty or still
  // holding the automatic text made last (at first: of the values the
  // dialog opened with) follows the fields; one the font or the user wrote
  // stays, unless `all` (Build All) asks for every one.
  void BuildCredits(bool all = false);
  bool CheckOK();

 private:
  void BuildNames(QWidget* page);
  void BuildDimensions(QWidget* page);
  void BuildEncoding(QWidget* page);
  void BuildCredits(QWidget* page);
  void BuildLicensing(QWidget* page);
  void BuildRecommendations(QWidget* page);
  void BuildEasy(QWidget* page);
  void Put(int32_t number, QWidget* w);
  void EnableAutoItems();
  void ShowRecommendationPage(int row);
  int32_t Int(int32_t number) const;
  void SetInt(int32_t number, int32_t v);
  QString Text(int32_t number) const;
  bool Checked(int32_t number) const;

  Obj font_ = nullptr;
  FontInfoValues opened_;
  std::map<int32_t, QWidget*> items_;
  QRadioButton* easyRadio_ = nullptr;
  QRadioButton* advancedRadio_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QWidget* easyPage_ = nullptr;
  QStackedWidget* recPages_ = nullptr;
  bool easyShown_ = false;
  int32_t firstItem_ = 6200;
  bool building_ = true;
  std::vector<int32_t> encodingIds_;  // popup entry -> encoding id
  // The automatic notices made last (version text, copyright, trademark,
  // description); unset until the first build.
  std::vector<std::string> lastAutoNotices_;
};

// Dialog, check and apply on the font (the body of DoFontInfo).
void FontInfoDialog(Obj font);
void InstallFontInfoDialog();

}  // namespace kip
