// FontRW::FontOpen: any font file the editor reads into a document.
//
// The order of the attempts: the native document, the engine (on the
// reader thread), the PostScript interpreter.  Each attempt swallows what
// means "not my format" and lets through only the cancel and the memory
// codes; the file not being reachable at all is failure 5 before any
// attempt, so a damaged font is never reported as an access problem.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_file_problem.h"
#include "kip/formats/font_files.h"
#include "kip/formats/hint_pass.h"
#include "kip/formats/native_document.h"
#include "kip/formats/otf_bridges.h"
#include "kip/formats/source_hinting.h"
#include "kip/formats/source_layout.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_pair_scope.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/error_report.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

constexpr int32_t kOpenCancelValue = 0x10000;
constexpr int32_t kOpenEm = 125;
constexpr int kProgressDialog = 146;

FontFileHooks& Hooks() {
  static FontFileHooks hooks;
  return hooks;
}

bool IsCancel(const CaughtFailure& f) { return f.code == kFailStop && f.value == kOpenCancelValue; }
bool IsMemory(const CaughtFailure& f) { return f.code == kFailNoMemory || f.code == -1100; }

// A TrueType or OpenType collection ("ttcf").
bool IsCollectionFile(const std::string& path) {
  char tag[4] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read = ::read(fd, tag, sizeof tag) == static_cast<ssize_t>(sizeof tag);
  ::close(fd);
  return read && std::memcmp(tag, "ttcf", 4) == 0;
}

// The file must be a readable regular file: anything else is failure 5
// (a folder, no permission, a file that vanished since it was chosen).
void RequireReadableFile(const std::string& path) {
  // The report names the cause: no such file, a folder, no permission.
  struct stat st {};
  if (path.empty()) RaiseFailureWithCause(kFailAccessDenied, FailureValueForAction(kActionReadFile), ENOENT);
  if (::stat(path.c_str(), &st) != 0)
    RaiseFailureWithCause(kFailAccessDenied, FailureValueForAction(kActionReadFile), errno);
  if (S_ISDIR(st.st_mode)) RaiseFailureWithCause(kFailAccessDenied, FailureValueForAction(kActionReadFile), EISDIR);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseFailureWithCause(kFailAccessDenied, FailureValueForAction(kActionReadFile), errno);
  ::close(fd);
}

// The progress window of the open, closed on every way out.
struct ProgressScope {
  ProgressScope() { Progress().ProgressBegin(kProgressDialog, 1); }
  ~ProgressScope() { End(); }
  void End() {
    if (open) Progress().ProgressEnd();
    open = false;
    Progress().SetBusyCursor(false);
  }
  bool open = true;
};

// A stream on the file, closed and released however the attempt ends.
struct ReadStream {
  explicit ReadStream(const std::string& path) : stream(ObjectRetain(NewFileStreamForPath(path))) {}
  ~ReadStream() {
    if (opened) CatchFailure([&] { Send<sel::MStreamClose_t>(stream); });
    ObjectRelease(stream);
  }
  void Open() {
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    opened = true;
  }
  Obj stream;
  bool opened = false;
};

template <typename F>
void ForEachChar(Obj font, F&& f) {
  Obj chars = TagDictGet(font, tag::chars);
  if (!chars) return;
  std::vector<std::pair<int32_t, Obj>> all;
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t key, Obj value, intptr_t arg, Obj) {
        reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(arg)->emplace_back(key, value);
      },
      reinterpret_cast<intptr_t>(&all), false);
  for (const auto& [number, character] : all)
    if (character && ObjectIsKindOf(character, kClass_TagDict)) f(number, character);
}

// The Unicode value the glyph name at the character's number implies, or -1.
int32_t UnicodeFromName(Obj font, int32_t number) {
  Obj encoding = TagDictGet(font, tag::Encoding);
  if (!encoding) return -1;
  Obj name = EncodingObjGetName(encoding, number);
  return name ? GlyphNameToUnicode(name) : -1;
}

// A character without a Unicode value takes its name's, unless another
// character of the font already has that value.
void CharAddMissingUnicode(Obj font) {
  ForEachChar(font, [&](int32_t number, Obj character) {
    if (TagDictKnown(character, tag::Unicode)) return;
    const int32_t u = UnicodeFromName(font, number);
    if (u < 0 || FontCharNumForUnicode(font, u) != -1) return;
    TagDictPutLong(character, tag::Unicode, 0, u);
  });
}

// The interpreter's font: every character's value comes from its name.
void CharSetUnicodeFromName(Obj font) {
  ForEachChar(font, [&](int32_t number, Obj character) {
    const int32_t u = UnicodeFromName(font, number);
    if (u >= 0)
      TagDictPutLong(character, tag::Unicode, 0, u);
    else
      TagDictRemove(character, tag::Unicode);
  });
}

// What the attempts found.
struct OpenResult {
  Obj result = nullptr;  // a font or a PSArray of fonts
  Obj ownedDoc = nullptr;  // a document read from the file (one reference, ours until answered)
  bool fromNative = false;
  bool fromEngine = false;
  int64_t trailingBytes = 0;  // a native document's bytes after its end
};

// The warning icon's alert flags.
constexpr AlertFlags kAlertIconWarningFlags = static_cast<AlertFlags>(0x20);

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The native attempt: null when the file holds no native document.
void TryNative(Obj& doc, const std::string& path, OpenResult* out) {
  Progress().ProgressSetLocText("Reading Kipwriter database...");
  Obj root = nullptr;
  const CaughtFailure caught = CatchFailure([&] {
    ReadStream in(path);
    in.Open();
    root = FontRW::FontRead(in.stream);
  });
  if (caught.failed) {
    if (IsCancel(caught) || IsMemory(caught)) RaiseFailure(caught.code, caught.value);
    return;  // not a native document
  }
  if (!root) return;
  const int64_t trailing = FilerTrailingBytes(NativeDocumentFiler());
  const bool isFont = ObjectIsKindOf(root, kClass_OutlineFont);
  const bool isDoc = ObjectIsKindOf(root, kClass_KipDoc);
  if (!isFont && !isDoc) {
    ObjectRelease(root);
    return;
  }
  Obj living = doc;
  bool upgrade = false;
  Obj font = nullptr;
  const CaughtFailure placed = CatchFailure([&] {
    if (isFont) {
      // A document of an older version: its root is the font itself.
      font = root;
      KipDocReplaceFont(doc, font);
      upgrade = true;
    } else {
      font = TagDictGet(root, tag::font);
      if (!font) RaiseFailure(kFailUnknownFormat, FailureValueForAction(kActionReadFile));
      KipDocReplaceFont(doc, nullptr);
      living = root;
      upgrade = TagDictGetLong(doc, tag::version) > TagDictGetLong(root, tag::version);
    }
    Send<sel::DictInit_t>(living);
    Obj file = Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr);
    TagDictPutObj(living, tag::file, kTagPutAdopt, file);
    if (upgrade) {
      if (Obj encoding = TagDictGet(font, tag::Encoding))
        TagDictPutObj(font, tag::OriginalEncoding, kTagPutAdopt, Send<sel::Clone_t>(encoding));
      CharAddMissingUnicode(font);
      TagDictPutLong(living, tag::version, 0, 2);
    } else {
      DocMakeSaved(living);
    }
  });
  if (placed.failed) {
    if (isFont) KipDocReplaceFont(doc, nullptr);
    ObjectRelease(root);
    if (IsCancel(placed) || IsMemory(placed)) RaiseFailure(placed.code, placed.value);
    return;
  }
  out->result = font;
  out->fromNative = true;
  out->trailingBytes = trailing;
  if (isFont) {
    ObjectRelease(root);  // the document holds the font now
  } else {
    out->ownedDoc = root;  // the read's reference goes to the caller
  }
}

// The font that carries the licence data: the result, or the only font of
// an array of one.
Obj LicenceFont(Obj result) {
  if (!ObjectIsKindOf(result, kClass_PSArray)) return result;
  return PsOpLength(result) == 1 ? PsOpGet(result, 0) : nullptr;
}

// The source's own GSUB, GPOS and GDEF beside the glyph names the open
// recorded (source_layout.h), read from the file itself, where the layout
// model cannot hold them (lookups the import named as not kept, feature
// parameters), and its MATH and gasp, which the editor never models: only
// a single sfnt whose glyphs are the first names read, so glyph ids and
// names agree; otherwise the record goes and generation falls back to the
// feature text (which names what it leaves out).
// `source` is the font's record as the open left it (FontSourceLayout).
void KeepSourceLayoutTables(Obj font, const std::string& path, SourceLayout source) {
  const CaughtFailure caught = CatchFailure([&] {
    if (IsCollectionFile(path)) RaiseFailure(kFailUnknownFormat, 0);
    ReadStream in(path);
    in.Open();
    const SfntDirectory dir = ReadSfntDirectory(in.stream, 0);
    const std::vector<uint8_t> maxp = ReadSfntTable(in.stream, dir, SfntTag("maxp"));
    const size_t glyphs = maxp.size() >= 6 ? size_t{maxp[4]} << 8 | maxp[5] : 0;
    // Glyphs the open adds (a copy for each further code point of a glyph)
    // follow the source's own, whose names come first in its order.
    if (glyphs == 0 || glyphs > source.glyphNames.size()) RaiseFailure(kFailUnknownFormat, 0);
    source.glyphNames.resize(glyphs);
    source.gsub = ReadSfntTable(in.stream, dir, SfntTag("GSUB"));
    source.gpos = ReadSfntTable(in.stream, dir, SfntTag("GPOS"));
    source.gdef = ReadSfntTable(in.stream, dir, SfntTag("GDEF"));
    source.math = ReadSfntTable(in.stream, dir, SfntTag("MATH"));
    source.gasp = ReadSfntTable(in.stream, dir, SfntTag("gasp"));
  });
  if (caught.failed && (IsCancel(caught) || IsMemory(caught))) RaiseFailure(caught.code, caught.value);
  // Only a layout the model cannot hold is kept this way.
  LayoutTexts texts;
  const bool needed = FontLayoutTexts(font, &texts) && (LayoutPrologNamesLostLookups(texts.prolog) ||
                                                        LayoutHasFeatureParameters(source.gsub) ||
                                                        LayoutHasFeatureParameters(source.gpos));
  if (caught.failed) {
    FontSetSourceLayout(font, SourceLayout());
    return;
  }
  if (!needed || !source.HasTables()) {
    // The tables the editor does not model stay whatever the layout.
    source.gsub.clear();
    source.gpos.clear();
    source.gdef.clear();
    if (!source.HasOtherTables()) source.glyphNames.clear();
  }
  FontSetSourceLayout(font, source);
}

// A TrueType source's own programs and instructed glyphs (source_hinting.h),
// read from the file itself under the glyph names the open recorded: only
// a single sfnt with TrueType outlines.  A file that does not read keeps
// none (generation then makes its programs).
void KeepTrueTypeHinting(Obj font, const std::string& path, const SourceLayout& names) {
  if (names.glyphNames.empty()) return;
  SourceHinting hinting;
  bool kept = false;
  const CaughtFailure caught = CatchFailure([&] {
    if (IsCollectionFile(path)) return;
    ReadStream in(path);
    in.Open();
    const SfntDirectory dir = ReadSfntDirectory(in.stream, 0);
    if (dir.Find(SfntTag("glyf")) == nullptr) return;
    const auto table = [&](const char* tag) {
      const char text[5] = {tag[0], tag[1], tag[2], tag[3], 0};
      return ReadSfntTable(in.stream, dir, SfntTag(text));
    };
    kept = CollectSourceHinting(table, names.glyphNames, &hinting);
  });
  if (caught.failed && (IsCancel(caught) || IsMemory(caught))) RaiseFailure(caught.code, caught.value);
  if (caught.failed || !kept || !DigestSourceHinting(font, &hinting)) return;
  FontSetSourceHinting(font, &hinting);
}

// The engine attempt.  Answers false to go on to the interpreter.
bool TryEngine(const std::string& path, int32_t kind, ProgressScope& progress, OpenResult* out) {
  int32_t status = 0;
  Obj result = nullptr;
  const bool sfnt = kind == eng::kKindTrueType || kind == eng::kKindOpenType;
  auto warning = sfnt ? Hooks().licenceWarning : nullptr;
  if (warning) warning(path, 0);
  // A TrueType font shows its glyphs before its psautohint pass ends: the
  // pass runs apart (hint_pass.h) when the program can hear of its end.
  std::unique_ptr<DeferredHintTarget> deferred;
  if (kind == eng::kKindTrueType && HintPassesDeferred() && !IsCollectionFile(path))
    deferred = std::make_unique<DeferredHintTarget>();
  const CaughtFailure caught =
      CatchFailure([&] { result = OpenFontThroughEngine(path, &status, kind, deferred.get()); });
  if (warning) warning(path, caught.failed && IsCancel(caught) ? 1 : !caught.failed && !result && status == 0 ? 1 : 2);
  if (caught.failed) {
    if (IsCancel(caught) || IsMemory(caught)) RaiseFailure(caught.code, caught.value);
    return false;  // the engine could not read it (or is not installed)
  }
  if (result) {
    out->result = result;
    out->fromEngine = true;
    if (kind == eng::kKindTrueType || kind == eng::kKindOpenType) {
      if (Obj font = LicenceFont(result)) {
        const CaughtFailure kept = CatchFailure([&] {
          // The names the open recorded, read once for both (keeping the
          // hinting leaves that record as it was).
          SourceLayout source;
          if (!FontSourceLayout(font, &source)) return;
          KeepTrueTypeHinting(font, path, source);
          KeepSourceLayoutTables(font, path, std::move(source));
        });
        if (kept.failed) {
          ReleaseOpenResult(result);
          out->result = nullptr;
          RaiseFailure(kept.code, kept.value);
        }
      }
      // Only the file's own licence table is read; nothing is fetched.
      if (LoadEPARRoutine load = GetLoadEPARIntoFont())
        if (Obj font = LicenceFont(result)) {
          const CaughtFailure epar = CatchFailure([&] { load(font, path); });
          if (epar.failed) {
            ReleaseOpenResult(result);
            out->result = nullptr;
            RaiseFailure(epar.code, epar.value);
          }
        }
    }
    if (deferred && !ObjectIsKindOf(result, kClass_PSArray)) BeginFontHintPass(result, std::move(deferred), path);
    return true;
  }
  if (status == 0) RaiseFailure(kFailStop, kOpenCancelValue);  // the user stopped the reading
  if (status == eng::kTransferGlyphCountRefused) {
    progress.End();
    const std::string explanation = "This font has more than 32,767 glyphs, which this program cannot open.";
    Alerts().AlertShow(kAlertNote, {}, "Cannot open font", &explanation, {});
    RaiseFailure(kFailStop, kOpenCancelValue);
  }
  return false;
}

// The interpreter attempt.
void TryInterpreter(const std::string& path, OpenResult* out) {
  Obj (*read)(Obj) = Hooks().psFontRead;
  if (!read) return;
  Progress().ProgressSetLocText("Reading file...");
  Obj font = nullptr;
  const CaughtFailure caught = CatchFailure([&] {
    ReadStream in(path);
    in.Open();
    font = read(in.stream);
    if (font) {
      ObjectRetain(font);
      CharSetUnicodeFromName(font);
    }
  });
  if (caught.failed) {
    ObjectRelease(font);
    if (IsCancel(caught) || IsMemory(caught)) RaiseFailure(caught.code, caught.value);
    return;
  }
  out->result = font;  // retained once: released once the document holds it
}

// File > Open's built-in OpenType-CFF reader: the file through
// OpenType::FontRead (its licence data loaded from the same file) and
// nothing else.
void TryBuiltInOpenType(const std::string& path, OpenResult* out) {
  Obj font = nullptr;
  const CaughtFailure caught = CatchFailure([&] {
    ReadStream in(path);
    in.Open();
    font = OpenType::FontRead(in.stream);
  });
  if (caught.failed) {
    ObjectRelease(font);
    RaiseFailure(caught.code, caught.value);
  }
  out->result = font;  // one reference: released once the document holds it
}

// The kerning classes a reader left on the font belong to its document.
void MoveKerningClasses(Obj font, Obj doc) {
  for (uint16_t t : {tag::KernEqu1, tag::KernEqu2}) {
    Obj list = TagDictGet(font, t);
    if (!list) continue;
    TagDictPutObj(doc, t, 0, list);
    TagDictRemove(font, t);
  }
}

// Takes the partial font back out of its document after a failure.
void RemoveChars(Obj font) {
  if (font) CatchFailure([&] { TagDictRemove(font, tag::chars); });
}

}  // namespace

void SetFontFileHooks(const FontFileHooks& hooks) { Hooks() = hooks; }
const FontFileHooks& GetFontFileHooks() { return Hooks(); }

Obj FontRW::FontOpen(Obj doc, Obj file) {
  Obj chosen = nullptr;
  if (!file) {
    chosen = Hooks().chooseOpenFile ? Hooks().chooseOpenFile() : nullptr;
    if (!chosen) {
      Progress().SetBusyCursor(false);
      return nullptr;
    }
    file = chosen;
  }
  struct ReleaseChosen {
    Obj o;
    ~ReleaseChosen() { ObjectRelease(o); }
  } releaseChosen{chosen};

  const std::string path = Send<sel::MFileGetPathname_t>(file);
  // A file already open comes to the front; a collection opens again, for
  // another of its members.
  if (Obj other = FindDocByFile(file, doc); other && !IsCollectionFile(path)) {
    if (Hooks().bringDocumentToFront) Hooks().bringDocumentToFront(other);
    RaiseFailure(-49, 0);
  }

  // File > Open's "OpenType PS, built-in reader": this open reads only
  // through OpenType::FontRead.
  const bool builtIn = BuiltInOpenTypeOpenScope::TakeRequest() || BuiltInOpenTypeOpenScope::Active();
  OpenResult found;
  Obj font = nullptr;
  Obj docOfFont = nullptr;
  {
    EmPairScope em;
    EmScaleSetUserEm(kOpenEm << 16);
    EmScaleSetEm(kOpenEm << 16);
    ProgressScope progress;
    HeldRef holdFile(file);

    RequireReadableFile(path);
    bool fromInterpreter = false;
    if (builtIn) {
      TryBuiltInOpenType(path, &found);
      fromInterpreter = found.result != nullptr;
    } else {
      TryNative(doc, path, &found);
    }
    if (!found.result && !builtIn) {
      const int32_t kind = eng::SniffPostScriptFont(path.c_str()) ? eng::kKindUnknown : eng::ClassifyFontFile(path.c_str());
      if (kind != eng::kKindUnknown) TryEngine(path, kind, progress, &found);
    }
    if (!found.result && !builtIn) {
      TryInterpreter(path, &found);
      fromInterpreter = found.result != nullptr;
    }
    if (!found.result) {
      // No reader took it: the report names the file and what is wrong
      // with it.
      NoteFailureDetail(kFailUnknownFormat, FailureValueForAction(kActionReadFile), FileNameOf(path),
                        FontFileProblemAt(path));
      RaiseFailure(kFailUnknownFormat, FailureValueForAction(kActionReadFile));
    }
    if (ObjectIsKindOf(found.result, kClass_PSArray)) return found.result;

    // Attaching: the font's own document, else the given one.
    font = found.result;
    const CaughtFailure attached = CatchFailure([&] {
      docOfFont = TagDictGet(font, tag::document);
      if (!docOfFont) {
        KipDocReplaceFont(doc, font);
        docOfFont = doc;
      }
      if (builtIn) MoveKerningClasses(font, docOfFont);
    });
    if (fromInterpreter) ObjectRelease(font);  // the document holds it (or the failure frees it)
    if (attached.failed) {
      if (!fromInterpreter) RemoveChars(font);
      if (found.fromEngine) ReleaseOpenResult(found.result);
      ObjectRelease(found.ownedDoc);
      RaiseFailure(attached.code, attached.value);
    }
    // The em pair comes back before the final stage.
  }

  // The final stage: the font at the editor's em; an interpreted font opens
  // with fresh hints and no unsaved changes.
  ProgressScope progress;
  const CaughtFailure finished = CatchFailure([&] {
    if (TagDictGetLong(font, tag::em) != kOpenEm) {
      NormalizeFontEm(font, kOpenEm << 16);
      TagDictPutLong(font, tag::em, 0, kOpenEm);
    }
    Progress().ProgressSetMax(0, 0, true);
    if (!found.fromNative && !found.fromEngine && !builtIn) {
      FontUpdateAllHints(font, 0);
      DocMakeDirty(docOfFont, false);
    }
  });
  if (finished.failed) {
    progress.End();
    CatchFailure([&] {
      RemoveChars(font);
      TagDictRemove(docOfFont, tag::font);
      TagDictRemove(docOfFont, tag::guides);
    });
    if (found.fromEngine) ReleaseOpenResult(font);
    ObjectRelease(found.ownedDoc);
    RaiseFailure(finished.code, finished.value);
  }
  // A document read whole with bytes after its end opens; the user hears
  // that they were left behind (a save writes the document without them).
  if (found.trailingBytes > 0) {
    progress.End();
    const std::string explanation =
        "They are not part of the document and were ignored. Saving the document writes it without them.";
    Alerts().AlertShow(kAlertIconWarningFlags, {}, "\"%@\" has %@ bytes after the end of its document.", &explanation,
                       {FileNameOf(path), GroupedNumber(found.trailingBytes)});
  }
  return font;
}

}  // namespace kip
