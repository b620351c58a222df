// Failure codes of the font engine.
//
// The engine reports exhausted resources and range errors by throwing one
// exception type, `eng::Error`, which carries one of the integer codes below
// (later engine libraries add their own codes; the type stays the same).
// Every engine failure is thrown through `eng::Throw`.  The bridge to the
// editor core is the one place that turns an `eng::Error` into an editor
// failure.  The byte stream never throws: it keeps a sticky error flag
// instead (see bytestream.h); a contour records failed growth in its error
// field.
#pragma once

#include <exception>

namespace eng {

enum ErrorCode : int {
  kErrNoMemory = -1,           // an array or table cannot grow (heap refused, or size overflow)
  kErrRange = -2,              // an index or count out of range; also a bad sfnt table directory
  // Codes of the OpenType layout code and its sfnt container (-2 and these
  // all mean malformed input or a misused container).
  kErrNoSourceStream = -3,     // sfnt container: no source stream
  kErrNoOwnerFont = -4,        // sfnt table without an owning font where one is needed
  kErrTableNotInSource = -6,   // sfnt table copied from the source is not in the source
  kErrNoOutputStream = -7,     // sfnt container: no output stream
  kErrNoTargetFont = -8,       // variation table without a target font
  kErrAxisCount = -9,          // 'gvar' axis count differs from the font's design
  kErrBufferOverrun = -100,    // read or seek beyond the end of a layout buffer
  kErrFormat = -101,           // a layout table format that is not read
  kErrSequenceCount = -200,    // more sequences than covered glyphs
  kErrImageBits = 2005,        // image bits cannot be allocated (or the size overflows)
  kErrPoolExhausted = 10001,   // a pool block or list storage cannot be had
  kErrPoolRequest = 10002,     // a pool request larger than a block
  kErrHeapEmpty = 10003,       // a heap read while empty
  kErrPointStackFull = 10004,  // a point list at its largest size
  kErrListFull = 10005,        // a growable list at its largest size
  kErrDegenerate = 10006,      // a coordinate out of range or a degenerate segment
  kErrOverlapUnpaired = 10007,  // overlap removal: the edges at a vertex cannot be paired
  kErrOverlapSweep = 10008,     // overlap removal: the sweep left edges unfinished
  kErrNotAvailable = 10009,     // a service whose library is not installed (or not built yet)
  kErrCancelled = 0x10000,      // the user stopped a read, send or generation (progress callback)
};

// An engine failure: the integer code and a text that names it.
class Error : public std::exception {
 public:
  explicit Error(int code) noexcept;
  int code() const noexcept { return code_; }
  // "engine error <code> (<name>)", or "engine error <code>" for a code
  // without a name here.
  const char* what() const noexcept override { return text_; }

 private:
  int code_;
  char text_[64];
};

// The name of a code ("no memory", "range", ...), or nullptr.
const char* ErrorName(int code) noexcept;

// Throws `Error(code)`.
[[noreturn]] void Throw(int code);

}  // namespace eng
