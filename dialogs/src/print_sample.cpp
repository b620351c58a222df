// The "Print Sample" dialog (147), its preference record (48), the sample
// text parser and the print driver that runs the page kinds.
#include "kip/dialogs/print_sample.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cstring>

#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/app/frame_handle.h"
#include "kip/app/glyph_lookup.h"
#include "kip/app/preferences.h"
#include "kip/app/printing.h"
#include "kip/app/progress.h"
#include "kip/formats/native_document.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/postscript/sample_job.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/utf.h"
#include "kip/views/document_view.h"

namespace kip {
namespace {

// When this preference value is zero, PrintSampleCommand puts the defaults into the record before
// the dialog opens; InstallPrintSampleDialog looks it up.
constexpr int kPrefKeepSettings = 12;
// Byte offset of the text in the record: eight 16-bit fields fill bytes 0 to 15 and the undefined
// flag takes byte 16.
constexpr size_t kTextAt = 17;

QWidget* DialogParent() { return MainFrameWidget(); }

std::string Localized(const std::string& key) { return TextConventions().LocString("Localizable", key); }

// Both ends count as inside, so InRange(6, 1, 6) is true.
bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// ---- record 48 ----

void WritePrintSampleRecord(const PrintSampleOptions& o, uint8_t* record) {
  // These byte offsets are the stored layout. ReadPrintSampleRecord repeats them by hand, so a
  // field moved or widened here has to be changed there as well, and kTextAt with it.
  PrefsPutField<int16_t>(record, 0, o.kind);
  PrefsPutField<int16_t>(record, 2, o.textSize);
  PrefsPutField<int16_t>(record, 4, o.fileSize);
  PrefsPutField<int16_t>(record, 6, o.keyMapFormat);
  PrefsPutField<int16_t>(record, 8, o.keyMapGlyphs);
  PrefsPutField<int16_t>(record, 10, o.textChoice);
  PrefsPutField<uint16_t>(record, 12, o.glyphMode);
  PrefsPutField<int16_t>(record, 14, o.kernFont);
  record[16] = o.undefined ? 1 : 0;
  // Clearing the whole field first removes the tail of a longer earlier text and leaves a NUL
  // after the new one, since the copy below stops at least one byte short of the field's end.
  std::memset(record + kTextAt, 0, kPrintSampleTextSize);
  // At most 254 bytes, cut at a character boundary.
  size_t n = std::min<size_t>(o.text.size(), kPrintSampleTextSize - 1);
  while (n > 0 && n < o.text.size() && (static_cast<uint8_t>(o.text[n]) & 0xC0) == 0x80) --n;
  // Example of the cut: in a 255-byte text whose last character takes bytes 253 and 254, n starts
  // at 254, finds a continuation byte, and steps back to 253, the lead byte. Bytes 0 to 252 are
  // copied and the split character is left out whole.
  std::memcpy(record + kTextAt, o.text.data(), n);
}

// Unpacks the record without judging its values; PrintSampleCheck has to run first where the
// numbers must be valid. The text is copied into the result, so the options stay usable after the
// record is overwritten.
PrintSampleOptions ReadPrintSampleRecord(const uint8_t* record) {
  PrintSampleOptions o;
  o.kind = PrefsField<int16_t>(record, 0);
  o.textSize = PrefsField<int16_t>(record, 2);
  o.fileSize = PrefsField<int16_t>(record, 4);
  o.keyMapFormat = PrefsField<int16_t>(record, 6);
  o.keyMapGlyphs = PrefsField<int16_t>(record, 8);
  o.textChoice = PrefsField<int16_t>(record, 10);
  o.glyphMode = PrefsField<uint16_t>(record, 12);
  o.kernFont = PrefsField<int16_t>(record, 14);
  o.undefined = record[16] ? 1 : 0;
  const auto* text = reinterpret_cast<const char*>(record + kTextAt);
  // strnlen bounds the scan, so a field without a NUL yields its full length and not a read past
  // the record.
  o.text.assign(text, strnlen(text, kPrintSampleTextSize));
  return o;
}

// Fills the record from a default-constructed PrintSampleOptions. A buffer too short for the fixed
// fields plus the whole text field is left untouched.
void PrintSampleDefaults(uint8_t* record, size_t size) {
  if (size < kTextAt + kPrintSampleTextSize) return;
  WritePrintSampleRecord(PrintSampleOptions{}, record);
}

// Repairs a record in place: a field with an impossible value gets its default while the others
// keep theirs, and then the whole record is written back. It serves as the preference check and is
// also called by PrintSampleCommand just before reading.
void PrintSampleCheck(uint8_t* record, size_t size) {
  if (size < kTextAt + kPrintSampleTextSize) return;
  const PrintSampleOptions d;
  PrintSampleOptions o = ReadPrintSampleRecord(record);
  if (!InRange(o.kind, 1, 6)) o.kind = d.kind;
  if (!InRange(o.textSize, 1, 1000)) o.textSize = d.textSize;
  if (!InRange(o.fileSize, 1, 1000)) o.fileSize = d.fileSize;
  if (!InRange(o.keyMapFormat, 31, 33)) o.keyMapFormat = d.keyMapFormat;
  // From here the fields hold radio button ids from the dialog, not quantities. A value outside
  // the list would match no button and leave its group with nothing chosen.
  if (o.keyMapGlyphs != 28 && o.keyMapGlyphs != 29) o.keyMapGlyphs = d.keyMapGlyphs;
  if (o.textChoice != 6 && o.textChoice != 8 && o.textChoice != 10) o.textChoice = d.textChoice;
  if (o.glyphMode != 42 && o.glyphMode != 44 && o.glyphMode != 46 && o.glyphMode != 48) o.glyphMode = d.glyphMode;
  if (o.kernFont != 38 && o.kernFont != 39) o.kernFont = d.kernFont;
  if (record[16] > 1) o.undefined = 1;
  // A text without its NUL (or not UTF-8) is not trusted.
  const auto* text = reinterpret_cast<const char*>(record + kTextAt);
  std::u32string decoded;
  // A length equal to the field size means no NUL was found. Either failure replaces the entire
  // text with the default, without trying to save part of it.
  if (strnlen(text, kPrintSampleTextSize) == kPrintSampleTextSize || !text::Utf8ToUtf32(o.text, decoded)) o.text = d.text;
  WritePrintSampleRecord(o, record);
}

// ---- job names and the sample text ----

std::string PrintSampleJobName(Obj font, int kind) {
  static const char* const kKeys[] = {"Text Sample", "Text File", "PS File", "Key Map", "Kerning", "Character"};
  const char* name = font ? TagDictGetCStr(font, tag::name) : nullptr;
  std::string kindText;
  // Kind 6 and kinds outside 1 to 6 add no text, so the job name then ends with the colon and
  // blank after the font name.
  if (kind >= 1 && kind <= 6) kindText = kind == 6 ? std::string() : Localized(kKeys[kind - 1]);
  return std::string(name ? name : "") + ": " + kindText;
}

namespace {

// Working data of one SampleTextParse call, handed to CollectToken through its untyped data
// pointer. The printable string has escapes turned into characters, while typed keeps them as
// written.
struct ParseState {
  Obj font = nullptr;
  std::u16string source;
  std::u16string printable, typed;
  bool afterEscape = false;
  // Position and length count UTF-16 units in ParseState::source, not bytes of the UTF-8 text
  // given to the parser. A negative glyph is treated as having no Unicode value.
  struct Token {
    int32_t glyph;
    size_t position, length;
  };
  std::vector<Token> tokens;
};

// Just stores the token; SampleTextParse builds both strings once the parser has returned. The
// data pointer must be the ParseState passed along with this callback.
void CollectToken(int32_t glyph, std::u16string_view, size_t position, size_t length, void* data) {
  static_cast<ParseState*>(data)->tokens.push_back({glyph, position, length});
}

bool IsEscapeStart(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

// Splits the text into glyph tokens and rebuilds it twice from them: once for drawing, with
// escapes replaced by characters, and once as typed. Both results come from the same clipped
// source, so they cover the same tokens.
ParsedSampleText SampleTextParse(Obj font, const std::string& text) {
  ParseState s;
  s.font = font;
  std::u32string wide;
  text::Utf8ToUtf32(text, wide);
  s.source = text::Utf32ToUtf16(wide);
  // The cut comes before parsing, and the parser's input is made again from the shortened source.
  // Token positions therefore refer to the very string that is sliced below.
  if (s.source.size() > 260) s.source.resize(260);
  const std::string clipped = text::Utf32ToUtf8([&] {
    std::u32string w;
    text::Utf16ToUtf32(s.source, w);
    return w;
  }());
  ParseGlyphTextWithSource(clipped, &CollectToken, font, &s);
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    const ParseState::Token& t = s.tokens[i];
    // A token reaching past the source ends the loop, because the view made on the next line would
    // run beyond the buffer.
    if (t.position + t.length > s.source.size()) break;
    const std::u16string_view own(s.source.data() + t.position, t.length);
    // A slash or backslash that forms a token by itself is no escape and is printed as an ordinary
    // character.
    const bool escape = t.length > 1 && IsEscapeStart(own[0]);
    if (t.length > 1 && escape) {
      // An escape: its glyph's Unicode value.
      const int32_t u = t.glyph >= 0 ? FontCharUnicode(font, t.glyph) : -1;
      // Zero, negative, surrogate and too large values add nothing to the printable text, though
      // the escape still appears in typed.
      if (u > 0 && u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF)) text::AppendUtf16(s.printable, static_cast<char32_t>(u));
    } else if (t.length == 1 && own[0] == u' ' && s.afterEscape) {
      // The blank that ends an escape goes, unless another escape follows.
      const size_t next = t.position + 1;
      // For the tokens "/a", " ", "b" the blank is dropped; for "/a", " ", "/b" it is kept,
      // because the character after it starts with a slash.
      if (next < s.source.size() && IsEscapeStart(s.source[next])) s.printable += own;
    } else {
      s.printable += own;
    }
    s.typed += own;
    // Set afresh for each token, so just the blank directly after an escape can be dropped; with
    // two blanks, the second is printed. The empty test comes first because own[0] is not valid
    // for a token of length zero.
    s.afterEscape = !own.empty() && IsEscapeStart(own[0]) && t.length > 1;
  }
  ParsedSampleText out;
  std::u32string w;
  text::Utf16ToUtf32(s.printable, w);
  out.printable = text::Utf32ToUtf8(w);
  w.clear();
  text::Utf16ToUtf32(s.typed, w);
  out.typed = text::Utf32ToUtf8(w);
  return out;
}

// The exact text "notices" prints the strings of the font's NoticeTrail instead, each followed by
// two carriage returns. Without a font or a trail the word goes through SampleTextParse like other
// text, and null entries in the trail are skipped.
std::string SampleTextToPrint(Obj font, const std::string& text) {
  Obj trail = font && text == "notices" ? TagDictGet(font, tag::NoticeTrail) : nullptr;
  if (!trail) return SampleTextParse(font, text).printable;
  std::string joined;
  for (int32_t i = 0; i < MListSize(trail); ++i) {
    Obj str = MListAt(trail, i);
    if (!str) continue;
    joined += MStrView(str);
    joined += "\r\r";
  }
  return joined;
}

// ---- the dialog ----

std::string& PrintSampleTextFile() {
  // The path lives until the program ends and is not part of the record. Browse stores into it
  // through the reference, KindChanged shows it, and the driver reads it when the job runs.
  static std::string path;
  return path;
}
std::string& PrintSamplePostScriptFile() {
  static std::string path;
  return path;
}

PrintSampleWindow::PrintSampleWindow(const PrintSampleOptions& o, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Print Sample");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Sample type:"));
  kind_ = new QComboBox;
  // The order is fixed by the stored kind, which is the item's index plus 1. The pages added below
  // must follow the same order, as KindChanged uses one index for both.
  kind_->addItems({"Sample text", "Sample file", "PostScript file", "Key map", "Kerning pairs", "Sample glyphs"});
  top->addWidget(kind_, 1);
  layout->addLayout(top);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  layout->addWidget(line);
  pages_ = new QStackedWidget;
  layout->addWidget(pages_, 1);
  // The item number does triple duty: it is the button's id in its group, the key for radio(), and
  // the value stored in the options. It must therefore be unique across all pages.
  auto addRadio = [this](QGridLayout* g, QButtonGroup* group, int item, const char* title, int row, int col,
                         int chosen) {
    auto* r = new QRadioButton(title);
    group->addButton(r, item);
    r->setChecked(item == chosen);
    g->addWidget(r, row, col);
    radios_.emplace_back(item, r);
    return r;
  };
  // 220: Sample text.
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    auto* group = new QButtonGroup(page);
    addRadio(g, group, 6, "All glyphs", 0, 0, o.textChoice);
    addRadio(g, group, 8, "Selected glyphs", 1, 0, o.textChoice);
    addRadio(g, group, 10, "Specific text sample", 2, 0, o.textChoice);
    text_ = new QLineEdit(QString::fromStdString(o.text));
    // The limit counts UTF-16 units, while the record counts UTF-8 bytes. A line of 254 two-byte
    // letters is 508 bytes, of which the record keeps the first 127 letters; the job started from
    // this dialog gets the line in full.
    text_->setMaxLength(254);
    g->addWidget(text_, 3, 0, 1, 2);
    g->addWidget(new QLabel("Point size:"), 4, 0);
    textSize_ = new QSpinBox;
    textSize_->setRange(1, 1000);
    textSize_->setValue(o.textSize);
    g->addWidget(textSize_, 4, 1);
    auto enableText = [this] { text_->setEnabled(radio(10)->isChecked()); };
    connect(group, &QButtonGroup::idToggled, this, enableText);
    // The starting button was checked before the signal was connected, so the field's first state
    // has to be set by hand.
    enableText();
    // Typing into the text chooses the specific text.
    connect(text_, &QLineEdit::textEdited, this, [this] { radio(10)->setChecked(true); });
    // The clicked signal comes from the user and not from setChecked, so the text is selected,
    // ready to be replaced, just when the button itself is pressed.
    connect(radio(10), &QRadioButton::clicked, this, [this] {
      if (!text_->hasFocus()) text_->selectAll();
    });
    pages_->addWidget(page);
  }
  // 221 and 222: the two files.
  auto filePage = [this](bool postscript, int size) {
    // One builder serves both file pages. The size parameter matters for the text file page alone,
    // which is why the PostScript call can pass 0.
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    auto* path = new QLabel;
    path->setWordWrap(true);
    auto* browse = new QPushButton("Browse...");
    int row = 0;
    if (postscript) {
      g->addWidget(new QLabel("This option can only be used with PostScript printers."), row++, 0, 1, 2);
    } else {
      g->addWidget(new QLabel("Point size:"), row, 0);
      fileSize_ = new QSpinBox;
      fileSize_->setRange(1, 1000);
      fileSize_->setValue(size);
      g->addWidget(fileSize_, row++, 1);
    }
    g->addWidget(browse, row, 0);
    g->addWidget(path, row, 1);
    (postscript ? psPath_ : textPath_) = path;
    (postscript ? browsePS_ : browseText_) = browse;
    // The flag is captured by value because the connection outlives this call of the builder.
    connect(browse, &QPushButton::clicked, this, [this, postscript] { Browse(postscript); });
    pages_->addWidget(page);
  };
  filePage(false, o.fileSize);
  filePage(true, 0);
  // 223: Key map.
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    g->addWidget(new QLabel("Print:"), 0, 0);
    // Glyph choice and number format need separate groups: all five buttons share one parent, and
    // without groups Qt would let just one of them be checked.
    auto* glyphs = new QButtonGroup(page);
    addRadio(g, glyphs, 28, "All glyphs", 1, 0, o.keyMapGlyphs);
    addRadio(g, glyphs, 29, "Selected glyphs", 2, 0, o.keyMapGlyphs);
    g->addWidget(new QLabel("Number format:"), 0, 1);
    auto* format = new QButtonGroup(page);
    addRadio(g, format, 31, "Decimal", 1, 1, o.keyMapFormat);
    addRadio(g, format, 32, "Octal", 2, 1, o.keyMapFormat);
    addRadio(g, format, 33, "Hexadecimal", 3, 1, o.keyMapFormat);
    undefined_ = new QCheckBox("Print information for undefined glyphs");
    undefined_->setChecked(o.undefined != 0);
    g->addWidget(undefined_, 4, 0, 1, 2);
    pages_->addWidget(page);
  }
  // 224: Kerning pairs.
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    auto* group = new QButtonGroup(page);
    addRadio(g, group, 38, "With the current font", 0, 0, o.kernFont);
    addRadio(g, group, 39, "With a system font", 1, 0, o.kernFont);
    pages_->addWidget(page);
  }
  // 225: Sample glyphs.
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    auto* group = new QButtonGroup(page);
    addRadio(g, group, 42, "Full page", 0, 0, o.glyphMode);
    addRadio(g, group, 44, "Assorted sizes", 1, 0, o.glyphMode);
    addRadio(g, group, 46, "Show points", 2, 0, o.glyphMode);
    addRadio(g, group, 48, "Show points and coordinates", 3, 0, o.glyphMode);
    pages_->addWidget(page);
  }
  auto* line2 = new QFrame;
  line2->setFrameShape(QFrame::HLine);
  layout->addWidget(line2);
  auto* buttons = new QDialogButtonBox;
  print_ = buttons->addButton("Print...", QDialogButtonBox::AcceptRole);
  print_->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Selected before the signal is connected, so KindChanged runs once, through the direct call
  // below. That call has to come last, since it uses the pages, the path labels and the Print
  // button.
  kind_->setCurrentIndex(std::clamp<int>(o.kind, 1, 6) - 1);
  connect(kind_, &QComboBox::currentIndexChanged, this, &PrintSampleWindow::KindChanged);
  KindChanged();
}

// Gives null for a number that no addRadio call registered.
QRadioButton* PrintSampleWindow::radio(int item) const {
  for (const auto& [n, r] : radios_)
    if (n == item) return r;
  return nullptr;
}

// Numbers the pages from 220, so kind 1 shows page 220 and kind 6 shows page 225.
int PrintSampleWindow::ShownPage() const { return 220 + pages_->currentIndex(); }

// Brings the page and the Print button in line with the chosen kind. The two file kinds can be
// printed once a path is set, which may have happened in an earlier dialog, as the paths outlast
// the window.
void PrintSampleWindow::KindChanged() {
  const int k = kind_->currentIndex() + 1;
  pages_->setCurrentIndex(k - 1);
  bool enable = true;
  if (k == 2 || k == 3) {
    const std::string& path = k == 2 ? PrintSampleTextFile() : PrintSamplePostScriptFile();
    (k == 2 ? textPath_ : psPath_)->setText(QString::fromStdString(path));
    enable = !path.empty();
  }
  print_->setEnabled(enable);
  if (k == 1 && text_->isEnabled()) text_->selectAll();
}

void PrintSampleWindow::Browse(bool postscript) {
  const std::string path = postscript ? PromptOpenPostScriptFile() : PromptOpenTextFile();
  // An empty path changes nothing: the earlier file, its label and the state of Print all stay.
  if (path.empty()) return;
  (postscript ? PrintSamplePostScriptFile() : PrintSampleTextFile()) = path;
  (postscript ? psPath_ : textPath_)->setText(QString::fromStdString(path));
  print_->setEnabled(true);
}

// Collects the controls of all six pages, not just the visible one, so settings for the other
// kinds also reach the record.
PrintSampleOptions PrintSampleWindow::Options() const {
  PrintSampleOptions o;
  auto chosen = [this](std::initializer_list<int> items, int fallback) {
    for (int item : items)
      if (radio(item) && radio(item)->isChecked()) return item;
    return fallback;
  };
  o.kind = static_cast<int16_t>(kind_->currentIndex() + 1);
  o.textChoice = static_cast<int16_t>(chosen({6, 8, 10}, 6));
  o.fileSize = static_cast<int16_t>(fileSize_->value());
  o.textSize = static_cast<int16_t>(textSize_->value());
  o.kernFont = static_cast<int16_t>(chosen({38, 39}, 38));
  o.keyMapGlyphs = static_cast<int16_t>(chosen({28, 29}, 28));
  o.keyMapFormat = static_cast<int16_t>(chosen({31, 32, 33}, 31));
  o.undefined = undefined_->isChecked() ? 1 : 0;
  o.glyphMode = static_cast<uint16_t>(chosen({42, 44, 46, 48}, 42));
  o.text = text_->text().toStdString();
  return o;
}

// ---- the driver ----

namespace {

// The PostScript path: each program is written into an editor stream and
// passed through to the raw job.
PSSampleSettings JobSettings() {
  PSSampleSettings settings;
  settings.landscape = PrintIsLandscape();
  int32_t from = 0, to = 0;
  PrintGetPageRange(&from, &to);
  settings.firstPage = from > 0 ? from : 1;
  // An unset or reversed end means no upper limit: 0 and 0 give pages 1 to 65535, 5 and 3 give 5
  // to 65535, and 2 and 4 stay as they are.
  settings.lastPage = to > 0 && to >= settings.firstPage ? to : 65535;
  settings.pageSpans = PrintGetPageSpans();
  return settings;
}

// The writer fills the heap stream completely before any byte goes to the job, so a failure while
// writing sends nothing. The failure is caught so that the stream can be released, and then raised
// again.
template <typename Write>
void SendPostScript(Write write) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  const CaughtFailure f = CatchFailure([&] {
    write(heap);
    int32_t n = HeapStreamSize(heap);
    PrintPassThroughBytes(HeapStreamBytes(heap), &n);
  });
  ObjectRelease(heap);
  if (f.failed) RaiseFailure(f.code, f.value);
}

std::vector<int32_t> SelectedCodes() {
  std::vector<int32_t> codes;
  for (Obj ch : SelectedCharacters()) codes.push_back(TagDictGetLong(ch, tag::charNum));
  return codes;
}

// Prints one page for each selected glyph. PostScript is used for mode 0 alone; the other modes
// are drawn on the canvas even when the printer accepts PostScript.
void PrintSelectedGlyphPages(Obj font, int mode, bool postscript) {
  const std::vector<Obj> chars = SelectedCharacters();
  ProgressSetMax(0, static_cast<int32_t>(chars.size()), true);
  PSSampleSettings settings = JobSettings();
  if (postscript && mode == 0 && !chars.empty()) {
    PSSamplePrepareFont(font);
    settings.fontPrepared = true;
    // The first page defines TestFont with every glyph of the job; the
    // others reuse it.
    for (Obj ch : chars) settings.jobCodes.push_back(TagDictGetLong(ch, tag::charNum));
  }
  for (size_t i = 0; i < chars.size(); ++i) {
    ProgressSetValue(0, static_cast<int32_t>(i));
    // Pages are ended between glyphs, not after the last: three glyphs give two calls.
    if (i > 0) PrintEndPage();
    const int32_t code = TagDictGetLong(chars[i], tag::charNum);
    if (postscript && mode == 0) {
      SendPostScript([&](Obj stream) { PSPrintGlyphPage(stream, font, code, settings); });
      // Must stay after the send, since the first page has to go out with this flag still unset in
      // order to define the font.
      settings.jobDefined = true;
    } else {
      CanvasPrintGlyphPage(font, code, mode);
    }
  }
}

void RunPageKind(Obj font, const PrintSampleOptions& o, const std::string& fileText, bool postscript) {
  switch (o.kind) {
    case kPrintSampleText:
      if (o.textChoice == 6 || o.textChoice == 8) {
        CanvasPrintGlyphs(font, o.textSize, o.textChoice == 8);
      } else {
        const std::string printable = SampleTextToPrint(font, o.text);
        // The last argument is the text as entered, escapes included. For "notices" the joined
        // notices take its place, because the entered word is not what gets printed.
        CanvasPrintText(font, o.textSize, printable, o.text == "notices" ? printable : o.text);
      }
      break;
    case kPrintSampleFile:
      CanvasPrintDecodedTextFile(font, PrintSampleTextFile(), fileText, o.fileSize);
      break;
    case kPrintPostScriptFile:
      if (postscript) {
        SendPostScript([&](Obj stream) { PSPrintPSFile(stream, font, PrintSamplePostScriptFile(), JobSettings()); });
      } else {
        AlertByKind(32, "Selected printer does not support PostScript.");
      }
      break;
    case kPrintKeyMap: {
      // Format 31 gives base 10, 32 gives base 8 and 33 gives base 16.
      const int base = o.keyMapFormat == 32 ? 8 : o.keyMapFormat == 33 ? 16 : 10;
      if (postscript) {
        // All glyphs is passed as a null list below, which keeps it distinct from a selection that
        // happens to be empty.
        const std::vector<int32_t> codes = o.keyMapGlyphs == 29 ? SelectedCodes() : std::vector<int32_t>{};
        SendPostScript([&](Obj stream) {
          PSPrintKeyMap(stream, font, base, 36, o.keyMapGlyphs == 29 ? &codes : nullptr, o.undefined != 0,
                        JobSettings());
        });
      } else {
        CanvasPrintKeyMap(font, base, 36, o.keyMapGlyphs == 29, o.undefined != 0);
      }
      break;
    }
    case kPrintKerningPairs:
      CanvasPrintKerning(font, o.kernFont == 38, o.kernFont == 38 ? 48 : 0);
      break;
    case kPrintSampleGlyphs:
      // Turns the button ids into modes: 42 becomes 0, 44 becomes 1, 46 becomes 2 and 48 becomes
      // 3. Mode 0 is the same case that PrintSampleDriver allows PostScript for.
      PrintSelectedGlyphPages(font, (o.glyphMode - 42) / 2, postscript);
      break;
    default:
      break;
  }
}

}  // namespace

namespace {

// The folder of the font's document file, else of the file it was opened
// from; "" when it has neither.
std::string FontFileFolder(Obj font) {
  Obj doc = TagDictGet(font, tag::document);
  Obj file = doc ? TagDictGet(doc, tag::file) : nullptr;
  if (!file && doc) file = TagDictGet(doc, tag::importedfile);
  if (!file) return std::string();
  const std::string path = Send<sel::MFileGetPathname_t>(file);
  const size_t slash = path.rfind('/');
  // A path such as "/fonts/a/b.x" gives "/fonts/a", without the final slash; a bare file name
  // gives an empty string.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// Runs one job from start to finish on behalf of PrintSampleCommand. Failures while printing are
// passed on to the caller after the progress display and the job have been ended; a null font does
// nothing.
void PrintSampleDriver(Obj font, const PrintSampleOptions& o) {
  if (!font) return;
  const bool mayUsePostScript =
      o.kind == kPrintPostScriptFile || o.kind == kPrintKeyMap || (o.kind == kPrintSampleGlyphs && o.glyphMode == 42);
  // A text file is read before the job starts: one that cannot be printed
  // says why and no job is begun.
  std::string fileText, message;
  if (o.kind == kPrintSampleFile && !ReadPrintTextFile(PrintSampleTextFile(), &fileText, &message)) {
    Alerts().AlertShow(kAlertQuestion, {}, message, nullptr, {});
    return;
  }
  // A printed file goes beside the font by default.
  PrintSetProposedFolder(FontFileFolder(font));
  // Returning here leaves nothing to undo, because the busy cursor and the progress display are
  // started later.
  if (!PrintBeginDoc(nullptr, PrintSampleJobName(font, o.kind), mayUsePostScript)) return;
  // PostScript goes to a printer that speaks it, for the kinds that have
  // a PostScript form; everything else is drawn.
  const bool postscript = mayUsePostScript && PrintUsesPassThrough();
  Progress().SetBusyCursor(true);
  ProgressBegin(kProgressDialogId, 1, 0, 0, 0, false);
  ProgressSetLocText("Printing...");
  // Caught and held, so that the progress display and busy cursor are ended on both paths before
  // the job itself is closed.
  const CaughtFailure f = CatchFailure([&] { RunPageKind(font, o, fileText, postscript); });
  ProgressEnd();
  Progress().SetBusyCursor(false);
  if (f.failed) {
    // The second argument is true for a job that failed and false for one that ran through. The
    // job is ended before the failure is raised again.
    PrintEndDoc(nullptr, true);
    RaiseFailure(f.code, f.value);
  }
  // A queue that refuses the job says why.
  const CaughtFailure end = CatchFailure([] { PrintEndDoc(nullptr, false); });
  if (!end.failed) return;
  // Without a stated reason the failure goes up to the caller; with one, the alert below is the
  // whole answer and the driver returns normally.
  if (PrintRefusal().empty()) RaiseFailure(end.code, end.value);
  AlertExpl(32, "The printer did not take the job.", PrintRefusal());
}

// Prepares the record, shows the dialog, stores the choices and then prints. The order lets the
// dialog start from checked values.
void PrintSampleCommand(Obj font, bool keep) {
  uint8_t* pref = PrefGetPtr(kRecPrintSample);
  std::array<uint8_t, kPrintSampleRecordSize> local{};
  // Without a preference record a zeroed local one stands in, and the choices last for this call
  // alone. PrintSampleCheck turns its zeros into defaults where zero is not allowed, such as the
  // kind.
  uint8_t* record = pref ? pref : local.data();
  if (!keep) PrintSampleDefaults(record, kPrintSampleRecordSize);
  PrintSampleCheck(record, kPrintSampleRecordSize);
  PrintSampleOptions options = ReadPrintSampleRecord(record);
  {
    PrintSampleWindow window(options, DialogParent());
    // Cancel leaves the choices made in the window unstored, but defaults or repairs already
    // written to the record above remain. The enclosing block also destroys the window before
    // printing begins.
    if (window.exec() != QDialog::Accepted) return;
    options = window.Options();
  }
  // Stored before the job runs, so the choices are kept even when printing fails or is canceled.
  WritePrintSampleRecord(options, record);
  const CaughtFailure f = CatchFailure([&] { PrintSampleDriver(font, options); });
  if (!f.failed) return;
  // A failure with code 0 is taken as the user's cancel and ends here with a notice; other codes
  // are raised again.
  if (f.code == 0) {
    AlertByKind(16, "Printing was canceled.");
    return;
  }
  RaiseFailure(f.code, f.value);
}

void InstallPrintSampleDialog() {
  SetPrefsRecordDefaults(kRecPrintSample, &PrintSampleDefaults);
  SetPrefsRecordCheck(kRecPrintSample, &PrintSampleCheck);
  // The current hooks are fetched, one is replaced and the set is put back, so hooks installed
  // elsewhere survive.
  NativeSaveHooks hooks = GetNativeSaveHooks();
  // The preference is looked up at each call, so a change to it takes effect the next time the
  // command runs.
  hooks.printFontSample = [](Obj font) { PrintSampleCommand(font, PrefGetValue(kPrefKeepSettings) != 0); };
  SetNativeSaveHooks(hooks);
}

}  // namespace kip
