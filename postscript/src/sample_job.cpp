// The PostScript sample jobs of File > Print...: job head and trailer, the
// TestFont download, the header procedures and the three page bodies.
#include "kip/postscript/sample_job.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/utf.h"

namespace kip {
namespace {

// The count goes in as the wanted length and comes back as the written one, so a short write
// becomes a failure and not a truncated job. Empty text is skipped without a call.
void Put(Obj stream, std::string_view text) {
  int32_t n = static_cast<int32_t>(text.size());
  if (n == 0) return;
  StreamWrite(stream, &n, text.data());
  if (n != static_cast<int32_t>(text.size())) RaiseFailure(-202, 0);
}

// printf of one number, '.' whatever the locale.
template <typename T>
std::string F(const char* format, T v) {
  // The result is cut at 63 characters, so this is for single numbers. The format must match the
  // type of v. Every comma is replaced, so a format must not contain one of its own.
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  for (char* p = text; *p; ++p)
    if (*p == ',') *p = '.';
  return text;
}

// "%g" ("%.6g"): to_chars gives printf's text without its format parsing,
// always with '.'.
std::string G6(double v) {
  // 0.5 gives "0.5" and 1234567 gives "1.23457e+06", both of which PostScript reads as numbers.
  // The printf form is used if the conversion reports an error.
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
  return error == std::errc() ? std::string(text, end) : F("%.6g", v);
}

// The line comes back already escaped, so callers can put it straight between the parentheses of a
// PostScript string.
std::string Label(int line) { return PSHeaderText(PSSampleTemplateLine("PageHeader", line)); }

// Keeps the font's two scales: glyph data is in internal units, while the printed numbers are in
// output units. With em 2048 and userEm 1000, ToUser turns 1024 into 500. The defaults keep the
// division valid for a font without a usable em.
struct FontFacts {
  double em = 1000;      // internal units
  double userEm = 1000;  // output units
  double descent = 200;  // internal, positive
  double ToUser(double internal) const { return internal * userEm / em; }
};

// Font measures are 16.16 fixed point, hence the division by 65536. An output em outside 1 to
// 32767 is replaced by the internal em, capped at 32767, because PSSamplePrepareFont passes the
// value on as a 16-bit integer. The descent loses its sign, so either convention in the font gives
// a positive depth.
FontFacts FactsOf(Obj font) {
  FontFacts f;
  const double em = TagDictGetMReal(font, tag::em) / 65536.0;
  if (em > 0) f.em = em;
  const int32_t userEm = TagDictGetLong(font, tag::UserEm);
  f.userEm = userEm > 0 && userEm <= 32767 ? userEm : std::min(f.em, 32767.0);
  f.descent = std::abs(TagDictGetMReal(font, tag::descent) / 65536.0);
  return f;
}

// A missing name becomes empty text, since a std::string must not be made from a null pointer.
std::string FontNameText(Obj font) {
  const char* n = TagDictGetCStr(font, tag::name);
  return n ? n : "";
}

// An unused slot counts as no character, just like a code outside 0 to 65535, so callers need one
// null test.
Obj CharAtCode(Obj font, int32_t code) {
  if (code < 0 || code > 0xFFFF) return nullptr;
  Obj ch = FontGetChar(font, code, nullptr, 0);
  return ch && CharIsUsed(ch, nullptr) ? ch : nullptr;
}

// A code without a name in the font's encoding gets a made-up one, such as "c300" for 300, so that
// the printed label is never empty.
std::string GlyphNameOrCode(Obj font, int32_t code) {
  Obj vector = TagDictGet(font, tag::Encoding);
  Obj name = vector && code >= 0 ? EncodingObjGetName(vector, code) : nullptr;
  if (name && !MStrView(name).empty()) return std::string(MStrView(name));
  return "c" + std::to_string(code);
}

// The sample writer's date.
std::string NowText(const PSSampleSettings& settings) {
  if (!settings.printedOn.empty()) return settings.printedOn;
  if (GetPSOutputServices().nowDateTime) return GetPSOutputServices().nowDateTime();
  return {};
}

// Holds what one job shares: the stream, the font, the settings and the font's scales. It also
// sets process-wide state, the line end and the glyph subset, and puts this back in its
// destructor, even when a write fails half way. The settings are kept by reference and must
// outlive it.
struct JobScope {
  Obj stream;
  Obj font;
  const PSSampleSettings& settings;
  FontFacts facts;
  // This initializer runs before the constructor's body, so it catches the old line end before
  // CRLF is set.
  int16_t savedLineEnd = MStreamGetLineEnd();
  JobScope(Obj s, Obj f, const PSSampleSettings& st) : stream(s), font(f), settings(st), facts(FactsOf(f)) {
    MStreamSetLineEnd(kLineEndCRLF);
  }
  ~JobScope() {
    MStreamSetLineEnd(savedLineEnd);
    PSOutput().subset.clear();
  }
  std::string End() const { return "\r\n"; }
  void Line(const std::string& text) const { Put(stream, text + "\r\n"); }

  // The fields of the sample LIST resources.
  void Template(const std::string& list) const {
    const FontFacts f = facts;
    const std::string now = NowText(settings);
    // The callback gets a field's code as its character minus 48, so "^3" arrives as 3 and a G as
    // 23. It writes the field's value to the stream itself and returns the text after the field
    // unchanged. Codes without a case write nothing.
    ExpandTemplate(
        stream, font, [&list](int i) { return PSSampleTemplateLine(list, i); },
        [f, now](Obj st, Obj fo, int code, const std::string& rest) -> std::string {
          switch (code) {
            case 3: Put(st, PSHeaderText(now)); break;
            case 'G' - 48: Put(st, F("%d", static_cast<int>(std::lround(f.userEm)))); break;
            case 'W' - 48: {
              const double ascent = TagDictGetMReal(fo, tag::ascent) / 65536.0;
              // The ascent is written as a fraction of the em: 1638 in an em of 2048 gives
              // 0.799805.
              Put(st, G6(ascent / f.em));
              break;
            }
            case 'M' - 48: {
              std::string names;
              // Names for the upper half of the byte range, 16 to a line. They must agree with
              // PSHeaderText, which sends the euro as 219 and the no-break space as 202; the fixed
              // names here match those two choices. A code without a name becomes .notdef, so the
              // list keeps all 128 places.
              for (int c = 128; c < 256; ++c) {
                std::string n;
                if (c == 219) {
                  n = "Euro";
                } else if (c == 202) {
                  n = "nbspace";
                } else if (c == 240) {
                  n = "apple";
                } else if (Obj name = EncodingGetName(EncIdMacintosh(), c)) {
                  n = CleanPSName(MStrView(name));
                }
                names += "/" + (n.empty() ? std::string(".notdef") : n);
                if (c % 16 == 15) names += "\r\n";
              }
              Put(st, names);
              break;
            }
            default: break;
          }
          return rest;
        });
  }

  // PSPageSetup: the default matrix, turned for a landscape page.
  std::string PageSetup() const {
    std::string s = "initmatrix initclip" + End();
    // The clip box leaves its four corners on the stack. The topmost, the upper edge, becomes a
    // shift of the origin to the top left, the other three are popped, and the turn by -90 degrees
    // makes the long side horizontal. For a page of 612 by 792 the origin moves to 0 792.
    if (settings.landscape) s += "gsave clippath pathbbox grestore 0 exch translate pop pop pop -90 rotate" + End();
    return s;
  }

  // The font as "TestFont" under its three names, put back afterwards.
  void DownloadTestFont(const std::set<int32_t>& subset) const {
    static constexpr uint16_t kTags[3] = {tag::PostScriptFontName, tag::FamilyName, tag::name};
    Obj saved[3] = {};
    bool had[3] = {};
    // The old values are retained because setting the new name may drop the font's own reference
    // to them. Whether a tag existed at all is kept apart, so an absent one can be removed again.
    for (int i = 0; i < 3; ++i) {
      had[i] = TagDictKnown(font, kTags[i]);
      saved[i] = had[i] ? TagDictGet(font, kTags[i]) : nullptr;
      if (saved[i]) ObjectRetain(saved[i]);
    }
    const auto restore = [&] {
      for (int i = 0; i < 3; ++i) {
        if (had[i] && saved[i]) {
          TagDictPutObj(font, kTags[i], 0, saved[i]);
          ObjectRelease(saved[i]);
        } else {
          TagDictRemove(font, kTags[i]);
        }
        saved[i] = nullptr;
      }
    };
    std::string program;
    // Failures are caught here because the font still carries the borrowed name; the failure is
    // raised again once the font is back as it was.
    const CaughtFailure caught = CatchFailure([&] {
      for (uint16_t t : kTags) TagDictPutPSString(font, t, 0, "TestFont");
      PSOutput().subset = subset;
      program = PSFontProgram(font, kPSType3);
    });
    PSOutput().subset.clear();
    restore();
    if (caught.failed) RaiseFailure(caught.code, caught.value);
    // Written after the names are restored, so a failing stream cannot leave the font renamed.
    Put(stream, program);
  }

  // PSJobBegin.
  void Begin(int size, bool download, const std::set<int32_t>& subset) const {
    Template("SampleHeader");
    Put(stream, PageSetup());
    Line("/First_Page " + std::to_string(settings.firstPage) + " def /Last_Page " +
         std::to_string(settings.lastPage) + " def /CurPage 1 def");
    if (!settings.fontPrepared) PSSamplePrepareFont(font);
    if (download) DownloadTestFont(subset);
    Template("RecodeStrings");
    Template("PageHeaderPS");
    if (settings.pageSpans.size() > 1) {
      // A page prints when it lies in one of the spans.
      std::string spans;
      for (const auto& [first, last] : settings.pageSpans)
        spans += (spans.empty() ? "" : " ") + std::to_string(first) + " " + std::to_string(last);
      // The spans become one flat array of pairs. CorrectPage starts from false and ors in a test
      // for each pair: with [1 3 5 5], page 5 passes by the second pair and page 4 by neither. A
      // page past Last_Page quits the job, unless Last_Page is 9999.
      Line("/KipPages[" + spans + "]def");
      Line("/CorrectPage{CurPage Last_Page gt Last_Page 9999 ne and{quit}if false 0 2 KipPages length 1 sub"
           "{KipPages exch 2 getinterval aload pop CurPage ge exch CurPage le and or}for}B");
    }
    if (download) SelectTestFont(size);
  }

  // A later page of a job whose first page defined the procedures and
  // TestFont: the page's own dictionary back as a first page leaves it
  // (margins from the page's image area, the leading of TestFont at 1
  // point).  CurPage goes on from the pages before, so the print range
  // counts the pages of the whole job.
  void Resume() const {
    Line("%%BeginDocument printsample");
    Line("Dummy begin");
    Put(stream, PageSetup());
    Line("WrapDict/_inited false put");
    SelectTestFont(1);
  }

  void SelectTestFont(int size) const { Line("/TestFont findfont " + std::to_string(size) + " _ScaleFont setfont"); }

  // PSJobEnd.  A job of one program leaves its last page to the printer's
  // page end, unless it lies outside the print range (before it: quit, so
  // nothing more is shown).  A page of a job of many pages (jobCodes) ends
  // itself through the counting showpage instead: a page before the range
  // is erased and the job goes on, a page past it ends the job, and the
  // printer's page end then finds the page closed.
  void Finish(bool pageOfJob = false) const {
    Line(pageOfJob ? "showpage" : "CorrectPage not{quit}if");
    Line("%%EndDocument");
    Line("end");
    Line("%%EOF");
  }

  // Opens a gsave that this class does not close. The page writers send a brace before it and
  // "grestore}" after the header lines, so all of the header must be written between those two.
  void Title(const std::string& title) const {
    Line("gsave");
    Line("(" + PSHeaderText(title) + ") _PageHeader");
  }
  void HeaderFont(double x) const {
    Line("(" + Label(2) + " " + PSHeaderText(FontNameText(font)) + ") 1 " + G6(x) + " InsetShow");
  }
  void HeaderNotice() const {
    std::string notice;
    Obj copyright = TagDictGet(font, tag::Copyright);
    const char* c = copyright ? LODictGetCStr(copyright, 2) : nullptr;
    if (c && *c) {
      notice = c;
    } else if (const char* n = TagDictGetCStr(font, tag::Notice)) {
      notice = n;
    }
    // The limit counts bytes before escaping; the string in the job can be longer, as an escape
    // takes up to four characters.
    if (notice.size() > 768) notice.resize(768);
    Line("(" + Label(5) + " " + PSHeaderText(notice) + ") 2 0 2.2 1 NoticeShow");
  }
  void HeaderPrintedBy() const {
    // Line 28 holds the date field "^3".
    std::string line = PSSampleTemplateLine("PageHeader", 28);
    const size_t at = line.find("^3");
    // The date is put in by hand, because this line does not go through Template. The parts are
    // escaped one by one, and a line without the field is used whole, since substr then takes
    // everything.
    std::string text = PSHeaderText(line.substr(0, at));
    if (at != std::string::npos) text += PSHeaderText(NowText(settings)) + PSHeaderText(line.substr(at + 2));
    Line("(" + text + ") 4 0 InsetShow");
  }
  // The begin of the first line is matched by the end of the last, so these lines must be sent as
  // a group. The right margin is drawn in by the width of one space.
  void Margins() const {
    Line("_PageHeaderDict begin imagearea");
    Line("top boxsize tw2 add sub _SetTM");
    Line("left _SetLM");
    Line("bottom _GetLeading 2 div add _SetBM");
    Line("right ( ) stringwidth pop sub _SetRM end");
  }
};

}  // namespace

// Must run before TestFont is generated. Begin does it unless the settings say that the caller has
// done so.
void PSSamplePrepareFont(Obj font) {
  // TestFont is a Type 3 font: no hints.
  PSFontOutputSetup(font, static_cast<int16_t>(std::lround(FactsOf(font).userEm)), 0, false);
}

// Turns UTF-8 into Mac Roman bytes, escaped for a PostScript string. Parentheses and backslashes
// get a backslash, and bytes outside 32 to 126 become octal: an e with acute accent is byte 142
// and is written as \216. Characters that the encoding lacks are left out.
std::string PSHeaderText(std::string_view utf8) {
  std::u32string wide;
  if (!text::Utf8ToUtf32(std::string(utf8), wide)) {
    wide.clear();
    // Text that is not valid UTF-8 is still printed: its ASCII bytes stay and each other byte
    // becomes a question mark.
    for (unsigned char c : utf8) wide.push_back(c < 0x80 ? c : U'?');
  }
  std::string out;
  for (char32_t u : wide) {
    int32_t byte = -1;
    if (u < 0x80) {
      byte = static_cast<int32_t>(u);
    } else if (u == 0x20AC) {
      byte = 219;
    } else if (u == 0xA0) {
      byte = 202;
    } else {
      const int32_t code = EncodingCodeForUnicode(static_cast<int32_t>(u), EncIdMacintosh());
      if (code >= 128 && code < 256) byte = code;
    }
    if (byte < 0) continue;
    if (byte == '(' || byte == ')' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 32 || byte > 126) {
      // Three digits are always written, so a digit that follows in the text is not read as part
      // of the escape.
      out += F("\\%03o", byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// Bases other than 8 and 16 count as 10. Code 65 gives "o101", "$41" or "65", and for a negative
// code the sign follows the prefix, as in "$-A" for -10.
std::string PSCodeInBase(int base, int32_t code) {
  if (base != 8 && base != 16) base = 10;
  std::string digits;
  // The widening lets even the smallest 32-bit integer be negated without overflow.
  uint32_t v = static_cast<uint32_t>(code < 0 ? -static_cast<int64_t>(code) : code);
  // The body runs at least once, so 0 gives one digit and not empty text.
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[v % static_cast<uint32_t>(base)]);
    v /= static_cast<uint32_t>(base);
  } while (v);
  if (code < 0) digits.insert(digits.begin(), '-');
  return (base == 8 ? "o" : base == 16 ? "$" : "") + digits;
}

// If the job defined KipPageOpen, the page is shown only when that is true, which avoids a second
// page after one that ended itself. Without the definition the page is shown. The pop removes the
// dictionary that "where" leaves.
std::string_view PSSamplePageEnd() {
  return "/KipPageOpen where{pop KipPageOpen{showpage}if}{showpage}ifelse\r\n";
}

void PSPrintPSFile(Obj stream, Obj font, const std::string& path, const PSSampleSettings& settings) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  // The file is checked before the first write, so a missing or unreadable file, or a directory,
  // leaves the stream untouched.
  if (ec || !in || !fs::is_regular_file(path, ec)) RaiseFailure(-43, 0);
  JobScope job(stream, font, settings);
  job.Begin(1, true, {});
  Put(stream, "{" + job.End() + job.PageSetup());
  job.Title(PSSampleTemplateLine("PageHeader", 18));
  job.Line("(" + Label(3) + " " + PSHeaderText(path) + ") 1 0 InsetShow");
  job.HeaderFont(.5);
  job.HeaderNotice();
  job.HeaderPrintedBy();
  job.Line("grestore} _SetPageHeader _DoPageHeader");
  // The file runs as an embedded file of its exact length: an error in it,
  // a string it leaves open or binary bytes end there, and the rest of
  // the file is skipped before the trailer.
  job.Line("{/KipPSFile currentfile<</EODCount " + std::to_string(size) +
           "/EODString()>>/SubFileDecode filter def KipPSFile cvx stopped pop KipPSFile flushfile}bind exec");
  std::vector<char> buffer(1 << 16);
  // The byte count announced above is fixed, so exactly that many bytes must follow. A file that
  // has grown since is cut at its old size.
  uintmax_t left = size;
  while (left > 0) {
    const auto want = static_cast<std::streamsize>(std::min<uintmax_t>(left, buffer.size()));
    in.read(buffer.data(), want);
    std::streamsize got = in.gcount();
    if (got <= 0) {
      // A file that shrank: blanks keep the count.
      std::fill(buffer.begin(), buffer.begin() + want, ' ');
      got = want;
    }
    Put(stream, std::string_view(buffer.data(), static_cast<size_t>(got)));
    left -= static_cast<uintmax_t>(got);
  }
  Put(stream, job.End());
  job.Finish();
}

// Prints a cell for each selected code, or for all codes below the font's maxChars. The page
// header is sent first as a procedure, then the margins and the leading, then the cells. Undefined
// codes are skipped or get a labelled empty cell, depending on printUndefined.
void PSPrintKeyMap(Obj stream, Obj font, int base, int size, const std::vector<int32_t>* selectedCodes,
                   bool printUndefined, const PSSampleSettings& settings) {
  JobScope job(stream, font, settings);
  job.Begin(size, true, {});
  const FontFacts& f = job.facts;
  Put(stream, "{" + job.End() + job.PageSetup());
  job.Title(PSSampleTemplateLine("PageHeader", 20));
  job.Line("(" + Label(1) + " " + std::to_string(size) + ") 1 0 InsetShow");
  job.HeaderFont(.25);
  job.HeaderNotice();
  job.HeaderPrintedBy();
  job.Line("grestore} _SetPageHeader");
  job.Line("_PageHeaderDict begin imagearea");
  job.Line(std::to_string(size) + " _SetLeading");
  job.Line("top boxsize tw2 add sub _SetTM");
  job.Line("left _SetLM");
  job.Line("bottom _GetLeading 2 div add _SetBM");
  job.Line("right ( ) stringwidth pop sub _SetRM end");
  job.Line("_DoPageHeader");
  job.Line("/TestFont findfont " + std::to_string(size) + " scalefont setfont");
  job.Line("Init_Key_Pos");
  const auto cell = [&](int32_t code) {
    Obj ch = CharAtCode(font, code);
    if (!ch) {
      if (printUndefined)
        job.Line("0 () false () () (" + PSCodeInBase(base, code) + " " + Label(24) + ") Key_Get_XY 0 " +
                 std::to_string(size) + " .8 Key_Map_Char");
      return;
    }
    const double width = f.ToUser(TagDictGetMReal(ch, tag::width) / 65536.0);
    FixRect box{};
    CharGetBBox(ch, &box);
    // A box whose right edge lies left of its left edge holds no outline, and its left bearing is
    // taken as 0. The sign of the bearing is also sent as a flag in front of the label.
    const double left = box.right >= box.left ? f.ToUser(box.left / 65536.0) : 0;
    std::string s = " " + G6(width) + " (" + Label(23) + " " + F("%.0f", width) + ") ";
    s += left < 0 ? "true (" : "false (";
    s += Label(22) + " " + F("%6.0f", left) + ") ";
    // The code text: the character itself in the header font where it has
    // one, the code in the base, then the keystroke text or glyph name.
    std::string own;
    if (code < 256) {
      // A single byte can be shown from TestFont, so it is sent as a hex string. Higher codes send
      // an empty string and are drawn inline below.
      s += F("<%02x> ", code);
      const int32_t u = FontCharUnicode(font, code);
      // Space, control codes and delete have no visible form and are left out of the label. A
      // character that PSHeaderText cannot map leaves this part empty too.
      if (u > 0x20 && u != 0x7F && u <= 0x10FFFF) {
        std::string utf8;
        text::AppendUtf8(utf8, static_cast<char32_t>(u));
        own = PSHeaderText(utf8);
      }
    } else {
      s += "() ";
    }
    // The inner parentheses need no backslash because they are balanced. Code 65 in base 16 with
    // the key text A gives "(A ($41) A)".
    s += "(" + own + (own.empty() ? "" : " ") + "(" + PSCodeInBase(base, code) + ")";
    std::string key = code < 256 ? CharKeyText(code) : std::string();
    if (key.empty()) key = GlyphNameOrCode(font, code);
    s += " " + PSHeaderText(key) + ")";
    s += " Key_Get_XY " + F("%6.0f", left) + " " + std::to_string(size) + " 1 Key_Map_Char";
    job.Line(s);
    // The cell must be sent before the glyph, since Key_Map_Char comes with the cell's position.
    // The font is selected again because the inline drawing depends on its scale.
    if (code >= 256) {
      job.Line("/TestFont findfont " + std::to_string(size) + " _ScaleFont setfont");
      Put(stream, PSInlineGlyph(ch, false));
    }
  };
  if (selectedCodes) {
    for (int32_t code : *selectedCodes) cell(code);
  } else {
    // The clamp keeps a damaged maxChars from producing a negative or endless run of cells.
    const int32_t maxChars = std::clamp<int32_t>(TagDictGetLong(font, tag::maxChars), 0, 0x10000);
    for (int32_t code = 0; code < maxChars; ++code) cell(code);
  }
  job.Finish();
}

// Prints one glyph large with its measures in the header. It can stand alone or be a page of a
// longer job: the first page of such a job sends the procedures and TestFont, and the later ones
// only resume. A code without a character still gets its page, with zero measures.
void PSPrintGlyphPage(Obj stream, Obj font, int32_t code, const PSSampleSettings& settings) {
  JobScope job(stream, font, settings);
  Obj ch = CharAtCode(font, code);
  const FontFacts& f = job.facts;
  // Only the page's glyph goes into TestFont; a code above 255 is drawn
  // inline, and TestFont (then only .notdef) gives it the font's matrix.
  const bool inlineGlyph = code >= 256;
  if (settings.jobCodes.empty()) {
    // INT32_MIN equals no character code, so the subset is not empty, which would set no limit,
    // and yet selects no glyph.
    job.Begin(1, true, {inlineGlyph ? INT32_MIN : code});
  } else if (settings.jobDefined) {
    job.Resume();
  } else {
    std::set<int32_t> subset;
    // The first page downloads the glyphs for the whole job, because the later pages reuse
    // TestFont. Codes above 255 are left out, as their pages carry the outline themselves.
    for (int32_t c : settings.jobCodes)
      if (c >= 0 && c < 256) subset.insert(c);
    if (subset.empty()) subset.insert(INT32_MIN);
    job.Begin(1, true, subset);
  }
  const std::string name = GlyphNameOrCode(font, code);
  Put(stream, "{" + job.End() + job.PageSetup());
  job.Title(name);
  job.HeaderFont(.25);
  FixRect box{};
  double width = 0;
  if (ch) {
    CharGetBBox(ch, &box);
    width = TagDictGetMReal(ch, tag::width) / 65536.0;
  }
  // An inverted box means there is no outline, so all four edges are printed as 0.
  if (box.right < box.left) box = FixRect{};
  const auto user = [&](Fixed v) { return G6(f.ToUser(v / 65536.0)); };
  job.Line("(" + Label(4) + " " + G6(f.ToUser(width)) + ") 1 0 InsetShow");
  job.Line("(" + Label(7) + " " + user(box.left) + ") 2 0 InsetShow");
  job.Line("(" + Label(10) + " " + user(box.bottom) + ") 2 .25 InsetShow");
  job.Line("(" + Label(9) + " " + user(box.right) + ") 2 .5 InsetShow");
  job.Line("(" + Label(8) + " " + user(box.top) + ") 2 .75 InsetShow");
  std::string key = code < 256 ? CharKeyText(code) : std::string();
  job.Line("(" + Label(11) + " " + (key.empty() ? std::string("*") : PSHeaderText(key)) + ") 3 0 InsetShow");
  job.Line("(" + Label(14) + " " + std::to_string(code) + ") 3 .25 InsetShow");
  job.Line("(" + Label(13) + " " + F("%X", static_cast<unsigned>(code)) + ") 3 .5 InsetShow");
  job.Line("(" + Label(12) + " " + F("%o", static_cast<unsigned>(code)) + ") 3 .75 InsetShow");
  job.HeaderPrintedBy();
  job.Line("grestore} _SetPageHeader");
  job.Margins();
  const int size = settings.landscape ? 288 : 576;
  const int baseOffset = settings.landscape ? 90 : 54;
  job.Line("_PageHeaderDict begin");
  job.Line("/TestFont findfont " + std::to_string(size) + " _ScaleFont setfont");
  job.Line("/do_cr_wrap false def");
  const double left = f.ToUser(box.left / 65536.0);
  // A glyph that reaches left of its origin is moved right by that amount so it stays inside the
  // margin. With a bearing of -50, an output em of 1000 and size 576 this is 28.8, rounded to 29.
  const long shift = left < 0 ? -std::lround(size * std::round(left) / f.userEm) : 0;
  // The baseline is lifted by the scaled descent plus a fixed offset: 200 of 1000 at size 576
  // gives 115, plus 54 makes 169.
  const long rise = std::lround(size * f.ToUser(f.descent) / f.userEm) + baseOffset;
  job.Line(std::to_string(shift) + " _GetLM tw2 add add " + std::to_string(rise) + " moveto end");
  if (!inlineGlyph) {
    job.Line(F("<%02x> show", code));
  } else if (ch) {
    job.Line("/TestFont findfont " + std::to_string(size) + " _ScaleFont setfont");
    Put(stream, PSInlineGlyph(ch, false));
  }
  // The header is drawn after the glyph here, through the procedure stored earlier; in the other
  // two jobs it is drawn first.
  job.Line("_DoPageHeader");
  job.Finish(!settings.jobCodes.empty());
}

}  // namespace kip
