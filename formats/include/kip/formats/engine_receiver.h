// The receiver's own state (BV2KipTransfer::_Impl) and the reader's calls
// onto the UI thread.
//
// The record holds the contour being received, the name texts and notice
// trail rules, and the font and design choice of a file with several fonts
// or design axes.  Its choice state is written by the reader thread's
// answerer (OpenAnswerer) only while no UI call runs, and by ChooseFonts
// on the UI thread only while the reader waits for it: one thread at a
// time.  Everything that makes editor objects runs on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kip/formats/engine_transfer.h"
#include "kip/model/contour_builder.h"
#include "kip/runtime/object.h"

namespace kip {

// The longest axis name, font name and notice kept (bytes, without the
// terminator), the user name, and the composed notice-trail line.
constexpr size_t kReceiverNameBytes = 259;
constexpr size_t kReceiverUserNameBytes = 263;
constexpr size_t kNoticeTrailLineBytes = 511;
// Design axes the choice record holds.
constexpr size_t kMaxChoiceAxes = 4;

// At most `limit` bytes of `text`, never ending inside a UTF-8 sequence
// (bytes that are not UTF-8 are cut as single bytes).
std::string CutAtCharacter(const std::string& text, size_t limit);

// The owner texts of the notice-trail line: the user name of the
// preferences and the texts of preference records 26 and 27.  The program
// installs the routine; none: empty texts.
struct NoticeOwnerTexts {
  std::string userName;
  std::string record26;
  std::string record27;
};
using NoticeOwnerRoutine = std::function<NoticeOwnerTexts()>;
void SetNoticeOwnerRoutine(NoticeOwnerRoutine routine);

// The multiple-master choice record: the fonts of the file with one
// selection byte each, up to four axes with a name and three values
// (minimum, maximum, the design), and two result bytes: result[0] set keeps
// the selection as it was, result[1] set chooses the design (the third
// value of each axis) instead of fonts.
struct MMChoiceRecord {
  struct Axis {
    std::string name;  // at most kReceiverNameBytes
    double values[3] = {0, 0, 0};
  };
  std::vector<std::string> fontNames;
  std::vector<uint8_t> selected;
  std::vector<Axis> axes;
  uint8_t result[2] = {0, 0};
};
// The multiple-master instance dialog: true when the user confirmed.  The
// dialogs library installs one; none: the choice counts as cancelled.
using MMInstanceDialogRoutine = std::function<bool(MMChoiceRecord* record, uint8_t flag)>;
void SetMMInstanceDialog(MMInstanceDialogRoutine routine);
MMInstanceDialogRoutine GetMMInstanceDialog();

class BV2KipTransfer::_Impl {
 public:
  explicit _Impl(BV2KipTransfer* owner);
  ~_Impl();
  _Impl(const _Impl&) = delete;
  _Impl& operator=(const _Impl&) = delete;

  // Before and after each open: the contour and the choice state go.
  void Reset();

  // --- contours (UI thread) ---
  // Points in font units, fractional when the sender's are (the exact
  // outline calls).
  void SetCurrentPoint(double x, double y) { current[0] = x, current[1] = y; }
  void SetStartPoint(double x, double y) { start[0] = x, start[1] = y; }
  // Starts a contour at (x, y), closed unless `open`; the contour before
  // it is finished first.
  void BeginPath(double x, double y, bool open);
  // Finishes the contour: a closed one whose last point is not its start
  // gets the closing line; it joins `outline`.
  void EndPath();

  // --- names (UI thread) ---
  void SetNameText(int32_t kind, const char* text);
  void AddNoticeTrail();

  // --- choices ---
  // Reader thread, before a choice: what the file offers.
  void SetOffer(int32_t count, const char* names);
  void AddAxis(const char* name, double minimum, double maximum);
  void SetDesign(const double* values, size_t count);
  // Whether a choice needs the user (several fonts or design axes).
  bool NeedsChoice() const;
  // Pushes the map of a file that needs no choice: font 0 only.
  void PushSingleChoice();
  // Pushes a map with nothing selected (a stop).
  void PushNoChoice();
  // UI thread, while the reader waits: the Choose Font or the
  // multiple-master dialog.
  void ChooseFonts();
  // The top choice map.
  bool Chosen(int32_t index) const;
  // The design chosen instead of fonts: its values into `values` (count
  // entries; axes beyond the record keep theirs).
  bool DesignChosen(double* values, size_t count) const;

  BV2KipTransfer* owner;
  Obj font = nullptr;     // the editor font being filled (the receiver's)
  bool pathOpen = false;  // a contour is being received
  // Its points as they come (in internal units): its CubicPath is made
  // holding them all when it ends.
  CubicContourBuilder points;
  Obj outline = nullptr;  // where finished contours go
  bool pathClosed = false;
  double current[2] = {0, 0};
  double start[2] = {0, 0};

  std::vector<std::string> axisNames;
  std::vector<double> axisValues1, axisValues2, axisValues3;
  bool designChosen = false;
  std::vector<std::vector<bool>> choices;
  int32_t fontCount = 0;
  std::vector<std::string> fontNames;
  uint8_t dialogFlag = 1;
  // Set from any thread by a stop: a choice not yet shown is not shown.
  std::atomic<bool> stopped{false};
};

// The reader thread's calls onto the UI thread: runs (impl.*call)() there
// and waits for it.  The program's reader thread does it through its
// command centre; without one the open's own loop runs pending calls.
class TransferUICalls {
 public:
  virtual ~TransferUICalls() = default;
  virtual void CallAndWait(BV2KipTransfer::_Impl* impl, void (BV2KipTransfer::_Impl::*call)()) = 0;
};

}  // namespace kip
