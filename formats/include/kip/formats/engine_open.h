// Opening a font file through the engine.
//
// OpenFontThroughEngine runs the engine's open dispatcher (LoadFontFile,
// installed by the file-access library through SetLoadFontFile) on a reader
// thread that records every transfer call into a TRANSFER_LOG.  The calling
// (UI) thread meanwhile replays finished glyphs into a BV2KipTransfer and
// runs the choice dialogs the reader asks for.  Who owns the reader thread
// and keeps the interface alive is the installed TransferReaderRunner (the
// program's reader thread with its "Please Wait" dialog); without one the
// open runs its own thread and loop, pumping the installed
// OpenProgressRunner (or a plain wait).  Stop is per open: the reader's
// progress callback, which finds its open through a thread_local, throws
// the engine's cancel; the open ends with the silent cancel and nothing is
// kept.  Failures on the reader thread are kept and raised on the UI
// thread after the join.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kip/engine/font/transfer.h"
#include "kip/runtime/object.h"

namespace kip {

// The engine's progress callback: (done, total) -> 0; throws
// eng::Error(kErrCancelled) to stop.
using OpenProgressProc = int32_t (*)(int32_t done, int32_t total);

// The engine's open dispatcher: reads the font file at path (length bytes),
// streams each font into receiver and answers its status (0, -1 no source,
// -3 a reader failed, -5 a kind not read, -6, -9).  Runs on the reader
// thread and must touch no editor object.
using LoadFontFileRoutine = int32_t (*)(int32_t flags, const char* path, int32_t length, OpenProgressProc progress,
                                        eng::bv2kip_transfer* receiver);
void SetLoadFontFile(LoadFontFileRoutine routine);
LoadFontFileRoutine GetLoadFontFile();

// The open flags: file path, layout preparation, suitcase strikes, autohint
// preference 1.  Bit 11 (one glyph per code point) stays clear: a glyph the
// font maps from several codes reaches the editor as one character holding
// them all (its Unicode and MoreUnicodes).
constexpr int32_t kOpenThroughEngineFlags = 0x01D;
// The dispatcher's flag that leaves a TrueType-outline font's psautohint
// pass out of the read (the glyphs and their order are those of the hinted
// read); HintPass (hint_pass.h) runs the pass apart.
constexpr int32_t kOpenWithoutAutohintFlag = 0x1000;

// An open whose psautohint pass comes later: the read leaves it out, and
// the receiver keeps each glyph's character (retained, in the file's glyph
// order, as the glyphs were read) for ApplyHintPass to give it the pass's
// hints once the characters have their final numbers.
struct DeferredHintTarget {
  std::vector<Obj> glyphChars;
  // The digest of the file's bytes (FontFileDigest) when they were the same
  // before and after the open read them; none when they changed meanwhile
  // or could not be read.  The pass's read must find the same bytes.
  std::optional<uint64_t> fileDigest;
  DeferredHintTarget() = default;
  DeferredHintTarget(const DeferredHintTarget&) = delete;
  DeferredHintTarget& operator=(const DeferredHintTarget&) = delete;
  ~DeferredHintTarget() { Clear(); }
  void Clear() {
    for (Obj c : glyphChars) ObjectRelease(c);
    glyphChars.clear();
    fileDigest.reset();
  }
};
// A digest of a file's bytes (64-bit FNV-1a over them and their count);
// false when the file cannot be read.
bool FontFileDigest(const std::string& path, uint64_t* digest);

// What the UI thread does while the reader works.  All calls on the UI
// thread, between Begin and End.
class OpenProgressRunner {
 public:
  virtual ~OpenProgressRunner() = default;
  virtual void Begin(const std::string& path) { (void)path; }
  virtual void SetMessage(const std::string& message) { (void)message; }
  virtual void SetProgress(int32_t done, int32_t total) { (void)done, (void)total; }
  // Keeps the interface alive for about `milliseconds` (or until woken).
  virtual void Pump(int milliseconds) = 0;
  virtual void End() {}
};
// Installs the runner (null: the plain wait); answers the previous one.
OpenProgressRunner* SetOpenProgressRunner(OpenProgressRunner* runner);

class TransferUICalls;

// One open's read, as a reader runner sees it.
class TransferReadJob {
 public:
  virtual ~TransferReadJob() = default;
  // Reader thread: runs the dispatcher into the log.  Failures are kept,
  // never thrown; the log is finished however the read ends.  While it
  // runs, ProgressCheck on this thread answers for this job.
  virtual void Read() = 0;
  // Any thread.
  virtual void RequestStop() = 0;
  virtual bool StopRequested() const = 0;
  virtual bool Done() const = 0;
  // The dispatcher's status once Done (-5 until then, and when a failure
  // escaped the read).
  virtual int32_t Status() const = 0;
  // UI thread: runs a pending choice (when choices are not carried by a
  // TransferUICalls) and replays the glyphs the reader has finished.
  virtual void Step() = 0;
  // Any thread, while Step does not run: waits at most `milliseconds`
  // until the reader has finished records Step would replay (at once when
  // it has) or the read has ended; with a stop asked or the font refused,
  // until the read ends.
  virtual void WaitForWork(int milliseconds) = 0;
  // Glyphs announced by the file (0 until known) and built so far.
  virtual int32_t GlyphsAnnounced() const = 0;
  virtual int32_t GlyphsBuilt() const = 0;
  // The message of the file kind being read ("Reading TrueType font..."),
  // empty until known.
  virtual std::string Message() const = 0;
  virtual const std::string& Path() const = 0;

  // The engine progress callback of the read running on this thread: 0,
  // or throws eng::Error(kErrCancelled) once its job is asked to stop.
  static int32_t ProgressCheck(int32_t done, int32_t total);
};

// Owns the reader thread of an open.  UI thread.
class TransferReaderRunner {
 public:
  virtual ~TransferReaderRunner() = default;
  // Runs job.Read on a worker thread, calling job.Step from the
  // interface's loop until it is done, and joins the worker before it
  // returns (also when it raises).  A user stop calls job.RequestStop.
  virtual void RunRead(TransferReadJob& job) = 0;
  // Carries the reader's calls onto the UI thread (null: Step runs them).
  virtual TransferUICalls* UICalls() { return nullptr; }
};
// Installs the runner (null: the open's own thread and loop); answers the
// previous one.
TransferReaderRunner* SetTransferReaderRunner(TransferReaderRunner* runner);

// Asks the running open to stop (any thread; a no-op without an open).
void RequestOpenStop();
// True while an open runs.
bool OpenIsRunning();

// Opens the font file at path through the engine.  Answers the built
// OutlineFont, or a PSArray of fonts when several were chosen, with status
// 0; null with status -5 (empty path, a kind the editor does not open, a
// read abandoned, or an open already running), -9 (more than 32,767
// glyphs) or the dispatcher's status.  The caller owns the result and its
// documents: ReleaseOpenResult (engine_transfer.h).  A stop raises the
// silent cancel (0, 0x10000); no reader installed raises 10009; an engine
// failure on the reader thread is raised here as an editor failure.
// With `deferred`, a TrueType-outline font is read without its psautohint
// pass and deferred keeps its characters by glyph (see DeferredHintTarget).
Obj OpenFontThroughEngine(const std::string& path, int32_t* status, int32_t kind = 0,
                          DeferredHintTarget* deferred = nullptr);

// Opens a font held in memory on the calling thread (no reader thread):
// the dispatcher reads it as kind 7; same answers as above.
Obj OpenFontFromStream(const std::vector<uint8_t>& bytes, int32_t* status);

}  // namespace kip
