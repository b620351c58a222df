// File > Print... (Ctrl+P): the "Print Sample" dialog (147) over preference
// record 48, the print driver and the sample pages drawn through the print
// canvas.  Pages are in points, y up, from the lower-left corner of the
// printable area (app's print canvas).  UI thread only.
#pragma once

#include <QDialog>

#include <array>
#include <span>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace kip {

// ---- record 48 ----
constexpr int kRecPrintSample = 48;
constexpr size_t kPrintSampleRecordSize = 278;
constexpr size_t kPrintSampleTextSize = 255;
constexpr const char* kDefaultSampleText = "The quick brown fox jumps over the lazy dog.";

// The page kinds (popup entries 1 to 6).
enum PrintSampleKind : int16_t {
  kPrintSampleText = 1,
  kPrintSampleFile = 2,
  kPrintPostScriptFile = 3,
  kPrintKeyMap = 4,
  kPrintKerningPairs = 5,
  kPrintSampleGlyphs = 6,
};

// The record's fields (radio values are the dialog's item numbers).
struct PrintSampleOptions {
  int16_t kind = kPrintSampleText;
  int16_t textSize = 36;
  int16_t fileSize = 36;
  int16_t keyMapFormat = 31;   // 31 decimal, 32 octal, 33 hexadecimal
  int16_t keyMapGlyphs = 28;   // 28 all, 29 selected
  int16_t textChoice = 6;      // 6 all glyphs, 8 selected glyphs, 10 specific text
  uint16_t glyphMode = 42;     // 42 full page, 44 sizes, 46 points, 48 coordinates
  int16_t kernFont = 38;       // 38 the current font, 39 a system font
  uint8_t undefined = 1;
  std::string text = kDefaultSampleText;  // at most 254 bytes
};

// Little-endian fields at 0, 2, ... 14, the flag at 16, the NUL-ended text
// at 17 (255 bytes).
void PrintSampleDefaults(uint8_t* record, size_t size);
// Resets every field out of range to its default (kind 9, size 0 or 5000,
// a text without NUL...), as a record read from a file is checked.
void PrintSampleCheck(uint8_t* record, size_t size);
PrintSampleOptions ReadPrintSampleRecord(const uint8_t* record);
void WritePrintSampleRecord(const PrintSampleOptions& options, uint8_t* record);

// "<font name>: <kind text>" with the localized text of the kind; the
// Sample glyphs kind has none ("<font name>: ").
std::string PrintSampleJobName(Obj font, int kind);

// The typed sample text: glyph escapes ("/name", "\uXXXX" ...) become
// their glyph's Unicode value; a blank that only ends an escape is dropped.
struct ParsedSampleText {
  std::string printable;  // UTF-8
  std::string typed;      // UTF-8, every token's own text
};
ParsedSampleText SampleTextParse(Obj font, const std::string& text);

// The text printed for the specific text: the notice trail's strings, each
// followed by two carriage returns, for exactly "notices" on a font with a
// trail; otherwise the parsed text.
std::string SampleTextToPrint(Obj font, const std::string& text);

// ---- the dialog ----
class PrintSampleWindow : public QDialog {
 public:
  PrintSampleWindow(const PrintSampleOptions& options, QWidget* parent = nullptr);
  PrintSampleOptions Options() const;
  // The page shown (220 + kind - 1) and the controls, by item number.
  int ShownPage() const;
  QComboBox* kindPopup() const { return kind_; }
  QPushButton* printButton() const { return print_; }
  QLineEdit* textEdit() const { return text_; }
  QRadioButton* radio(int item) const;
  QPushButton* browseButton(int item) const { return item == 18 ? browseText_ : browsePS_; }
  QLabel* fileLabel(int item) const { return item == 17 ? textPath_ : psPath_; }
  // Field 13 (the sample text's size) or 20 (the text file's).
  QSpinBox* sizeField(int item) const { return item == 13 ? textSize_ : fileSize_; }

 private:
  void KindChanged();
  void Browse(bool postscript);

  QComboBox* kind_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QPushButton* print_ = nullptr;
  QLineEdit* text_ = nullptr;
  QSpinBox* textSize_ = nullptr;
  QSpinBox* fileSize_ = nullptr;
  QLabel* textPath_ = nullptr;
  QLabel* psPath_ = nullptr;
  QPushButton* browseText_ = nullptr;
  QPushButton* browsePS_ = nullptr;
  QCheckBox* undefined_ = nullptr;
  std::vector<std::pair<int, QRadioButton*>> radios_;
};

// The two files chosen in the dialog, kept until the program ends.
std::string& PrintSampleTextFile();
std::string& PrintSamplePostScriptFile();

// Runs dialog 147 over the record (reset to the defaults first unless
// keep), then prints.  Cancel prints nothing; the user's Stop ends in the
// alert "Printing was canceled."; other failures are raised.
void PrintSampleCommand(Obj font, bool keep);
// The print job for the options (the print dialog first).
void PrintSampleDriver(Obj font, const PrintSampleOptions& options);

// Installs File > Print... and record 48's defaults and check.
void InstallPrintSampleDialog();

// ---- canvas pages (sizes in points) ----
// A text file larger than this is refused before it is read.
constexpr int64_t kPrintTextFileLimit = 16 << 20;
// Reads and decodes a text file to UTF-8: false (with the message key)
// when it is missing, too large or not text.
bool ReadPrintTextFile(const std::string& path, std::string* utf8, std::string* message);
// The bytes of a text file to UTF-8 (byte-order marks, UTF-16, UTF-8, else
// code page 1252); false with the message key for binary bytes (a NUL
// without a UTF-16 mark), unpaired surrogates or more than 16 MB.
bool DecodePrintText(std::span<const uint8_t> bytes, std::string* utf8, std::string* message);

void CanvasPrintGlyphs(Obj font, double size, bool selectedOnly);
void CanvasPrintText(Obj font, double size, const std::string& text, const std::string& headerText);
// Reads the file first: one that is refused shows why and prints nothing.
void CanvasPrintTextFile(Obj font, const std::string& path, double size);
// The pages of a file already read (path for the header, text UTF-8).
void CanvasPrintDecodedTextFile(Obj font, const std::string& path, const std::string& text, double size);
void CanvasPrintKeyMap(Obj font, int base, double size, bool selectedOnly, bool printUndefined);
void CanvasPrintKerning(Obj font, bool withExample, double size);
// mode 0 full page, 1 assorted sizes, 2 points, 3 points and coordinates.
void CanvasPrintGlyphPage(Obj font, int32_t code, int mode);

// The key map's grid for a body width and height in points.
int KeyMapColumns(double bodyWidth, double size);
int KeyMapRows(double bodyHeight);
// The sizes of the assorted-sizes page.
extern const std::array<int, 23> kAssortedSizes;

// The characters selected in the front font window, in code order.
std::vector<Obj> SelectedCharacters();
// The text of a code for the key map and kerning table: UTF-8 of its
// Unicode value, else its glyph name, else "c<code>".
std::string CodeText(Obj font, int32_t code);

}  // namespace kip
