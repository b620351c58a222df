// The engine font sender: streams an engine FONT into any receiver of the
// transfer protocol (transfer.h).  Every font the engine reads reaches the
// editor this way (on the reader thread, into a TRANSFER_LOG).
//
// The sender changes the font it sends: quadratic outlines become cubic,
// and with kSendSplitUnicodes encoding slots are renamed for the copies.
// A multiple-master font is sent through instances (one per master, or
// with kSendInstance one at the font's blend); the caller's font stays
// the caller's.  Failures (the receiver's, a cancelling progress callback
// throwing Error(kErrCancelled)) pass out to the caller.
#pragma once

#include <cstdint>

#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"

namespace eng {

enum : int {
  kSendInstance = 0x2,          // a multiple-master font as its current instance
  kSendLayoutPass = 0x4,        // run the layout pass first
  kSendSplitUnicodes = 0x800,   // one glyph per Unicode value (copies for the others)
};

// Progress between glyphs (done, total); a stop throws Error(kErrCancelled).
using TransferProgress = void (*)(int done, int total);

// false for a null font or receiver; otherwise the receiver's is_ok
// answer, or true after a refused glyph count (status -9) or after the
// masters of a multiple-master font were sent one by one.
bool SendFontToTransfer(int32_t kind, int flags, FONT* font, bv2kip_transfer* receiver, int32_t spare,
                        TransferProgress callback);
// One glyph from begin_glyph to end_glyph.
void SendGlyphToTransfer(FONT* font, GLYPH* glyph, const char* name, const int32_t* values, int32_t count,
                         bv2kip_transfer* receiver);
// One outline (made cubic first) and its end_outline; nothing for a null
// contour or receiver or a contour of several masters.
void SendOutlineToTransfer(CONTOUR* contour, bv2kip_transfer* receiver);
// The glyph's stems of master 0 and its replacement program.
void SendHintsToTransfer(const GLYPH* glyph, bv2kip_transfer* receiver);
// The n-th slot (from 0) of the encoding that holds glyphName gets
// newName; nothing for null arguments or fewer matches.
void RenameEncodingEntry(ENCODING* encoding, const char* glyphName, const char* newName, int n);

}  // namespace eng
