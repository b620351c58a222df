// Blending two fonts: the outlines, advance widths, stroke widths and
// kerning of a destination font made from the Blend font and the With font
// at an amount in percent (0 gives the Blend font, 100 the With font, values
// outside 0..100 extrapolate).  Characters whose outlines are not
// compatible (path counts, path kinds, point counts) are left alone and
// logged.  Blending links the three fonts' documents ("InterpLinks").
//
// Every blended quantity q becomes qBlend + t * (qWith - qBlend) with
// t = amount / 100 (the 16.16 percent divided by 100 as an integer,
// truncated: 0.75 % gives 491/65536).  Coordinates that leave the 16.16
// range saturate; they never wrap.
//
// Codes pass between the fonts by glyph name through three working
// encoding ids when re-encoding is on: 999 the Blend font's encoding, 998
// the With font's, 997 the destination's (left registered after a run).
//
// A blend into an existing font is undoable: each changed character is one
// step (its own history, menu command 452).  A new destination is a new
// document and changes without steps.
//
// The application lends what the blend needs of windows, progress and the
// log (SetBlendServices); without them a run works on the fonts alone.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int32_t kBlendEncodingId = 999;
constexpr int32_t kWithEncodingId = 998;
constexpr int32_t kDestinationEncodingId = 997;
constexpr uint16_t kBlendCommandNumber = 452;

// Compatibility codes.
constexpr int16_t kBlendDifferentPathCount = 11506;
constexpr int16_t kBlendDifferentPathKind = 11507;
constexpr int16_t kBlendDifferentPointCount = 11508;
constexpr int16_t kBlendUnmappableComponent = 11509;

// Preference record 41.
struct BlendSettings {
  Fixed amount = 50 << 16;  // percent
  uint8_t insertPoints = 1;
  uint8_t correctDirections = 1;
  uint8_t reencode = 1;
  int16_t glyphs = 17;  // 17 all existing source glyphs, 18 the destination's selection
};
constexpr int32_t kBlendSettingsRecord = 41;
constexpr int16_t kBlendAllGlyphs = 17;
constexpr int16_t kBlendSelectedGlyphs = 18;
void BlendSettingsInit(BlendSettings* settings);
// The 10 bytes of the record: amount (32-bit), the three flags, a spare
// byte, glyphs (16-bit), in memory order.  Reading takes values out of
// range back to the defaults' and limits (amount -100..200 %).
constexpr size_t kBlendSettingsRecordSize = 10;
void BlendSettingsFromRecord(const uint8_t* record, BlendSettings* settings);
void BlendSettingsToRecord(const BlendSettings& settings, uint8_t* record);

// The state of one run.
struct BlendJob {
  BlendSettings* settings = nullptr;
  int32_t blended = 0;
  int32_t visited = 0;
  Obj docMan = nullptr;
  int16_t firstError = 0;
  bool undoable = false;  // the destination existed before the run
};

// The fonts of the last run, which the dialog offers first: each an open
// font, or an MFile picked with "Other..." (opened when the run starts).
struct BlendChoices {
  Obj blend = nullptr, with = nullptr, destination = nullptr;  // retained
  std::string blendName, withName, destinationName;
};
BlendChoices& BlendRemembered();
void BlendSetChoice(Obj* slot, Obj value);  // retains the new value, releases the old
void BlendForgetChoices();

// What the application lends a run.
struct BlendServices {
  // The platform record handed to the open prompt of "Other...".
  void* promptRecord = nullptr;
  // Opens a font file (an MFile) in a new window; answers its font.
  std::function<Obj(Obj file)> openFontFile;
  // A new document with its font window in front; answers the document.
  std::function<Obj()> newFontDocument;
  // The document manager of a font's window (null when it has none).
  std::function<Obj(Obj font)> docManOf;
  // The characters selected in a font's window.
  std::function<std::vector<Obj>(Obj font)> selection;
  // The font window's title, grid and drawing brought up to date.
  std::function<void(Obj font)> refreshFontWindow;
  // Progress: opened with a maximum and a message, stepped (a step may
  // raise the user's cancel), closed.
  std::function<void(int32_t maximum, const std::string& message)> progressOpen;
  std::function<void()> progressStep;
  std::function<void()> progressClose;
  std::function<void(bool busy)> busyCursor;
  // The application log: a text appended, and the log closed.
  std::function<void(const std::string& text)> log;
  std::function<void()> closeLog;
};
void SetBlendServices(BlendServices services);
const BlendServices& GetBlendServices();

// The outline check of a list of characters (first = reference): answers
// 0 or a compatibility code with the list index of the failing character
// and the 1-based path number; flag 1 inserts points so contours match,
// flag 2 corrects contour directions first.  It may change the characters
// it is given.  BlendOutlinesMatch is the built-in check; another can be
// installed (null restores it).
using BlendOutlineCheck = int16_t (*)(Obj characters, int32_t flags, int32_t* index, int32_t* path);
int16_t BlendOutlinesMatch(Obj characters, int32_t flags, int32_t* index, int32_t* path);
void SetBlendOutlineCheck(BlendOutlineCheck check);

// t = amount / 100, truncated.
Fixed BlendFactor(Fixed amount);
// v + t * (w - v) rounded as FixedMul rounds, saturated to the 16.16 range.
Fixed BlendValue(Fixed v, Fixed w, Fixed t);

// The whole run after the dialog (the choices are in BlendRemembered()).
// A failure (the user's cancel included) passes on after the characters
// done so far are tidied.
void BlendFontsExecute(BlendJob* job);
// One character: checked on clones, blended into d, logged when not
// compatible.
void BlendGlyph(Obj a, Obj b, Obj d, BlendJob* job, Obj blendFont, Obj withFont);
// The checked clones blended into d: 0 or 11509.
int16_t InterpolateGlyph(Obj a, Obj b, Obj d, BlendJob* job);
// In place: every coordinate of c moves toward o's by t.
void InterpolateContour(Obj c, Obj o, Fixed t);
void BlendKerning(BlendJob* job, Obj blendFont, Obj withFont, Obj destination);

// Interpolation links: groups [destination, Blend, With] in each member
// document's "InterpLinks" list.
bool InterpLinksFind(Obj blendFont, Obj withFont, Obj destination);
void InterpLinksAdd(Obj blendFont, Obj withFont, Obj destination);
// A font's window closes: its groups leave every member's list, and
// "UpdateInterpLink" is posted for each member and once more with none.
void InterpLinksRemove(Obj font);

}  // namespace kip
