// Failure codes of the font engine.
//
// The engine reports exhausted resources and range errors by throwing a
// plain int, one of the codes below; the bridge to the editor core catches
// the int and turns it into an editor failure.  Code that calls the engine
// therefore catches `int`.  The byte stream never throws: it keeps a sticky
// error flag instead (see bytestream.h).
#pragma once

namespace eng {

enum ErrorCode : int {
  kErrNoMemory = -1,           // an array or table cannot grow (heap refused, or size overflow)
  kErrRange = -2,              // an index or count out of range
  kErrImageBits = 2005,        // image bits cannot be allocated (or the size overflows)
  kErrPoolExhausted = 10001,   // a pool block or list storage cannot be had
  kErrPoolRequest = 10002,     // a pool request larger than a block
  kErrHeapEmpty = 10003,       // a heap read while empty
  kErrPointStackFull = 10004,  // a point list at its largest size
  kErrListFull = 10005,        // a growable list at its largest size
  kErrDegenerate = 10006,      // a coordinate out of range or a degenerate segment
};

// Throws `code` as a plain int.
[[noreturn]] void Throw(int code);

}  // namespace eng
