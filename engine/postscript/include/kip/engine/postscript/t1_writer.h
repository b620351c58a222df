// T1ESTREAM: writes an engine FONT as a PostScript Type 1 font program,
// single master or multiple master, as PFB (binary, segmented) or PFA
// (hexadecimal text).
//
// One writer serves one output: construct it on a path (or on a memory
// sink), optionally set the glyph selection and the message sink, call
// WriteFont or WriteMMFont once, destroy it.  The program is composed in
// memory (so that PFB segment lengths are known) and reaches the file in
// one flush at the end; the entry points answer 1 only after that flush
// succeeded.  Callers that replace a file write to a work file beside it
// and rename it afterwards.
//
// Numbers are formatted with std::to_chars ('.' whatever the locale);
// texts are escaped for PostScript strings and names are cut to PostScript
// name characters.  Nothing here is process-wide: glyph order, scratch and
// stems live in the writer.
//
// Layers (one source file each):
//   t1_writer.cpp          stream, options, sections, eexec, PFB/PFA, texts
//   t1_writer_dict.cpp     font and Private dictionaries, glyph preparation,
//                          Subrs and CharStrings
//   t1_writer_glyph.cpp    charstrings: numbers, hint subroutines, paths,
//                          flex, seac, stem3
//   t1_writer_mm.cpp       multiple-master dictionaries and charstrings
//   t1_writer_text.cpp     the fixed PostScript text (OtherSubrs, the
//                          multiple-master support procedures)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/messages.h"

namespace eng {

class TTF_FILE;

// The option word.
enum T1WriterOptions : uint32_t {
  T1_ENCODING_MASK = 0x3,            // 0 custom, 1 standard, 2 by the font's kind, 3 by codes
  T1_AUTOHINT = 0x4,                 // autohint glyphs without hints
  T1_ALT_COPYRIGHT = 0x8,            // (no alternative copyright is kept: no effect)
  T1_FIXED_VERSION = 0x10,           // fixed version texts; StandardEncoding
  T1_SKIP_FLAGGED_CONTOURS = 0x20,   // contours whose move node is flagged are left out
  T1_SORT_GLYPHS = 0x40,             // CharStrings sorted (no selection)
  T1_FSTYPE = 0x80,                  // /FSType in FontInfo
  T1_PRECISE_MATRIX = 0x100,         // "%.10g" matrix; boxes in font units
  T1_DECOMPOSE = 0x200,              // every composite decomposed (no seac)
  T1_FULL_OTHERSUBRS = 0x400,        // flex and hint-replacement OtherSubrs (flex only then)
  T1_STANDARD_NAMES = 0x1000,        // glyphs named by StandardEncoding codes
  T1_ENCODING_SWAP = 0x2000,         // inverts the standard choice for kinds 1 and 4
  T1_NO_INSTANCE_NAME = 0x8000,      // an instance keeps the plain FontName and FullName
  T1_ALT_FAMILY = 0x20000,           // FamilyName prefers the alternative family
};

enum T1Flavour : int { kT1Pfb = 0, kT1Pfa = 1 };

// Stop codes: once set, nothing more is written.
enum T1StopCode : int16_t {
  kT1StopNone = 0,
  kT1StopBadKeyword = 9,   // a keyword number above 90
  kT1StopCancelled = 100,  // the progress callback asked to stop
};

// Progress: kind 2 once at the start (value 0, total); kind 0 between
// stages (its answer is ignored); kind 1 every tenth glyph (value: the
// position) while glyphs are prepared and written: a non-zero answer
// cancels (stop code 100).
using T1WriterProgress = std::function<int(int kind, int64_t value, int64_t total)>;

class T1ESTREAM {
 public:
  // The writer's limits.
  static constexpr int kMaxStems = 1000;          // per direction and glyph
  static constexpr int kMaxSubrs = 65535;         // beyond: later glyphs keep one hint group
  static constexpr int kCharStringCut = 29968;    // nodes after this many bytes are dropped
  static constexpr int kMaxCharString = 65535;    // beyond: an empty glyph with its width
  static constexpr int kMaxNameLength = 255;
  static constexpr int kLenIV = 4;

  // Opens path for writing (created or truncated); Good() tells whether it
  // opened.  flavour: kT1Pfb or kT1Pfa.
  T1ESTREAM(const char* path, int flavour);
  // Writes into *sink (replaced by the program at the end) instead of a
  // file: for tests and fuzzing.
  T1ESTREAM(std::vector<uint8_t>* sink, int flavour);
  virtual ~T1ESTREAM();
  T1ESTREAM(const T1ESTREAM&) = delete;
  T1ESTREAM& operator=(const T1ESTREAM&) = delete;

  bool Good() const;
  // Glyph indices to write, in this order (indices outside the font and
  // repeats are skipped and reported).  An empty span selects every glyph.
  // The span is copied.
  void SetSelection(std::span<const int32_t> glyphs);
  void SetMessageSink(EngineMessageSink sink) { sink_ = std::move(sink); }
  // At most this many Subrs (1 .. kMaxSubrs, the default); past it, later
  // glyphs keep their first hint group.  A reader with a lower limit (the
  // font development kit's) asks for it.
  void SetSubroutineLimit(int limit) { subrLimit_ = limit < 1 ? 1 : (limit > kMaxSubrs ? kMaxSubrs : limit); }
  int SubroutineLimit() const { return subrLimit_; }

  // A single-master program (a multiple-master font: its instance at the
  // font's blend vector).  1 when it finished with no stop code and the
  // bytes reached the file.
  int WriteFont(FONT* font, uint32_t options, T1WriterProgress progress = nullptr);
  // A multiple-master program; a font of one master is written by
  // WriteFont (without progress calls).
  int WriteMMFont(FONT* font, uint32_t options, T1WriterProgress progress = nullptr);

  int16_t StopCode() const { return stop_; }
  // The name glyph `glyph` was written under in CharStrings ("" when it
  // was not written), valid after a write.
  std::string WrittenName(int glyph) const;
  // Glyphs written, made .notdef included.
  int WrittenGlyphCount() const { return writtenCount_; }
  // What the last write worked on (its copies of the prepared glyphs, its
  // hint subroutines and per-glyph scratch), which the stream keeps until it
  // writes again or is destroyed.  A caller with more to do can take it and
  // free it beside that work: freeing a large font's copies is a tenth of
  // the write.  Empty before a write and after it was taken.
  std::shared_ptr<void> TakeWorkState() { return std::move(workState_); }

  struct Impl;

 private:
  int Run(FONT* font, uint32_t options, T1WriterProgress progress, bool multipleMaster);

  std::unique_ptr<TTF_FILE> file_;
  std::vector<uint8_t>* memorySink_ = nullptr;
  int flavour_ = kT1Pfb;
  bool opened_ = false;
  int16_t stop_ = 0;
  std::vector<int32_t> selection_;
  bool hasSelection_ = false;
  EngineMessageSink sink_;
  int subrLimit_ = kMaxSubrs;
  std::vector<std::string> writtenNames_;
  int writtenCount_ = 0;
  std::shared_ptr<void> workState_;
};

// --- pieces exposed for tests -------------------------------------------------

// The Type 1 charstring number encoding of v, appended to out.
void T1PutNumber(std::vector<uint8_t>* out, int32_t v);
// eexec / charstring encryption in place with the register r.
void T1Encrypt(uint8_t* bytes, size_t n, uint16_t* r);
// A PostScript string body: \ and parentheses that do not pair up
// escaped (paired ones and line feeds stand as they are), other bytes
// outside 32 .. 126 as three-digit octal escapes.
std::string T1EscapeString(const char* text);
// A PostScript name from a text: characters outside 33 .. 126 and the
// delimiters ( ) < > [ ] { } / % are left out; "" when nothing remains.
std::string T1NameCharacters(const char* text);
// The glyph-name cut: the first token at blanks and delimiters (at most
// 255 characters), "" when there is none.
std::string T1CutGlyphName(const char* name);
// A real as the writer prints it: printf-like "%.Ng" (general) or "%.Nf"
// (fixed) in the C locale, a whole value as an integer; a non-finite value
// prints `fallback`.
std::string T1FormatReal(double x, char format, int precision, double fallback = 0.0);
// The keyword text of keyword number id (1 .. 90), null outside.
const char* T1KeywordText(int id);

}  // namespace eng
