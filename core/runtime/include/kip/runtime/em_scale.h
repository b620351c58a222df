// Conversion between the internal em (where outline coordinates are stored,
// normally 125 units) and the user's units per em (normally 1000), for
// values, points, rectangles and the text of number fields.
//
// The current pair of ems is process-wide: whoever works on a font sets it
// from that font before converting (views when they become active, dialogs
// when they open, writers before they write) and sets it back afterwards;
// there is no stack of scales.  The pair is stored as one atomic value: a
// reader on any thread sees a pair that was set, never half of one (set both
// with EmScaleSetPair; the single setters change one half of the current
// pair atomically).
//
// Conversions never fail: results beyond +-32767 units are clamped.  Texts
// are formatted and parsed with the user's decimal separator from the core
// services, whatever the process locale.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"

namespace kip {

struct EmScalePair {
  Fixed em;
  Fixed userEm;
};
void EmScaleSetPair(Fixed em, Fixed userEm);
EmScalePair EmScaleGetPair();
void EmScaleSetEm(Fixed em);
void EmScaleSetUserEm(Fixed userEm);
Fixed EmScaleGetEm();
Fixed EmScaleGetUserEm();
Fixed EmScaleGetRatio();         // em / user em
Fixed EmScaleGetInverseRatio();  // user em / em

// User units to internal units (unchanged when the ems are equal).
Fixed EmScaleFromUser(Fixed value);
// Internal units to user units (unchanged when the ems are equal).
Fixed EmScaleToUser(Fixed value);
// The nearest whole user unit, halves away from zero, saturated to
// -32768..32767.
int16_t EmScaleToUserRounded(Fixed value);
// User units to internal units in double precision, not clamped.
double EmScaleFromUserDouble(Fixed value);
void EmScalePointFromUser(const FixPoint& p, FixPoint* out);
void EmScalePointToUser(const FixPoint& p, FixPoint* out);
void EmScaleRectFromUser(const FixRect& r, FixRect* out);
void EmScaleRectToUser(const FixRect& r, FixRect* out);

// An internal value as user text ("500", "0.5", or "0,5" with a comma as
// the user's decimal separator).
std::string EmScaleFormatUser(Fixed value);
// A 16.16 value as short text: "%g" (six significant digits) without
// leading blanks or trailing zeros, with the user's decimal separator.
std::string FixFormatShort(Fixed value);
// Parses user text into an internal value.  A text that is not a number
// answers false and leaves out unwritten; a number too large for 16.16 is
// accepted saturated, as number fields accept it.
bool EmScaleParseUser(const std::string& text, Fixed* out);
// Removes leading spaces in place.
void TextTrimLeadingSpaces(std::string& text);

}  // namespace kip
