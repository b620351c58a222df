// ReportError: the alert shown for a failure that reached an outermost frame.
#include "kip/runtime/error_report.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <string>

#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"

namespace kip {

namespace {

// The low half of a failure value is the index here, and ErrorActionText accepts 1 to 8. The empty
// entry at 0 only keeps the numbering. A text added at the end also needs the bound of 9 in
// ErrorActionText raised, or it cannot be reached.
constexpr const char* kActionTexts[] = {
    "",
    "initialize the program",
    "save the document",
    "read the file",
    "convert the file",
    "revert to the previous version",
    "split the element",
    "create a composite path",
    "create new equivalence class",
};

// ErrorRowForCode takes the first row whose range holds the code, so the row from -32767 to 32767
// has to stay last: a row placed below it would not be found. The reasons are sentence fragments
// because they are passed as an argument of a longer message.
constexpr ErrorTextRow kErrorRows[] = {
    {11001, 11001, "the file is not a valid Kipwriter document", nullptr},
    {11002, 11002, "the document version is not compatible", nullptr},
    {11102, 11102, "a name may contain at most 32 characters", nullptr},
    {11103, 11103, "a name must contain some characters", nullptr},
    {11200, 11200, "there was a syntax error in the file", nullptr},
    {11201, 11201, "the file is not a properly formatted EPS file", nullptr},
    {11202, 11202, "it would create a recursively referenced glyph", nullptr},
    {11300, 11300, "an unknown command was encountered", nullptr},
    {11301, 11301, "the document type or version is invalid", nullptr},
    {-30200, -30200, "Mac OS X is required", nullptr},
    {-30201, -30201, "this machine's ROM is too old", nullptr},
    {-30202, -30202, "there is not enough memory available to run", nullptr},
    {11500, 11500, "the path is too complex", nullptr},
    {11501, 11501, "the file is in an unknown format", nullptr},
    {11502, 11502, "the path is too long for this operation", nullptr},
    {11503, 11503, "the image data is too large to be converted", nullptr},
    {11504, 11504, "you will exceed the maximum allowable number of them", nullptr},
    {11505, 11505, "Kipwriter is no longer able to open composite fonts",
     "You have to open the source font for the composite, rather than the composite itself."},
    {11509, 11509, "an error occurred during blending. The log file names the details", nullptr},
    {11510, 11510, "there was not enough memory to keep the window open", nullptr},
    {11610, 11610, "a PostScript printer is required to print a PS sample file", nullptr},
    {12000, 12000, "the master fonts are not compatible. The log file names each glyph and what differs", nullptr},
    {12002, 12002, "the glyph belongs to a multiple master font, and changing one master alone would make the masters incompatible",
     nullptr},
    {12010, 12010, "an error occurred in the setup file. The log file names the details", nullptr},
    {12025, 12025, "there are too many characters in the old Kipwriter database you were reading", nullptr},
    {12030, 12030, "there were no bitmap fonts in the file that you chose", nullptr},
    {12040, 12040, "there was no usable path information in the file (This may not be an EPS file)", nullptr},
    {12050, 12050, "there were no kerning pairs in the file (Use a AFM/PFM/MET or a TrueType font file)", nullptr},
    {12060, 12060, "you have transformed the path outside the bounds of the edit area", nullptr},
    {8202, 8202, "the path is too complex", nullptr},
    {13000, 13000, "the font is too big", nullptr},
    {13010, 13010, "the ascent or descent is out of range (probably zero).", nullptr},
    {13020, 13020, "the font could not be prepared for generation", nullptr},
    {13030, 13030, "the font could not be generated (the generation report beside the font names the cause)", nullptr},
    {-108, -108, "there is not enough memory", nullptr},
    {-8133, -8133, "of a PostScript error", nullptr},
    {-49, -49, "the file is already in use or was left open", nullptr},
    {-20000, -20000, "of a problem writing the print file", nullptr},
    {-20001, -20001, "its disk copy was deleted", nullptr},
    {-20003, -20003, "that document is currently open",
     "Save using a different name, or close the document and try again."},
    {-20004, -20004, "its disk copy was changed", nullptr},
    {-20005, -20005, "the selected printing resource could not be found",
     "Use \"Chooser\" to select a printer and try again."},
    {-20006, -20006, "it is not the right kind of document", nullptr},
    {2, 2, "the file was not found", nullptr},
    {5, 5, "permission was denied",
     "To view or change the permissions, open the item's properties in your file manager, or use ls -l and "
     "chmod in a terminal."},
    {8, 8, "there is not enough memory", nullptr},
    {5000, 5000, "the certificate file is not valid", nullptr},
    {5001, 5001, "the private key could not be read",
     "Kipwriter reads PVK, PEM and DER keys (PKCS #8 or PKCS #1); check the key file chosen in Preferences."},
    {5002, 5002, "the private key password is wrong", nullptr},
    {5003, 5003, "the certificate does not match the private key", nullptr},
    {5004, 5004, "the font could not be signed", nullptr},
    {5100, 5100, "of a problem reading the OpenType layout features", nullptr},
    {5101, 5101, "of a problem reading the font", nullptr},
    {-32767, 32767, "an error occurred", nullptr},
};
// Stops the build when a row is added or lost without this count being changed too.
static_assert(sizeof(kErrorRows) / sizeof(kErrorRows[0]) == 54);

// The codes whose reports send the user to the log.
constexpr int16_t kCodesNamingTheLog[] = {11509, 12000, 12010};
// Null until SetReportLogPath installs a function; while it is null, no message gets the sentence
// about the log file.
std::string (*gLogPath)() = nullptr;

// An err of 0 marks the empty state, which is also what default construction gives.
struct NotedCause {
  int16_t code = 0;
  int err = 0;
};
// Guards both gCause and gDetail. Each is a single slot, so a later note replaces the earlier one
// even when it belongs to another code.
std::mutex gCauseLock;
NotedCause gCause;
struct NotedDetail {
  int16_t code = 0;
  int32_t value = 0;
  std::string subject, reason;
};
NotedDetail gDetail;

// Returns a copy made under the lock, so the caller can use it after the lock is gone. A cause
// noted for another code comes back as the empty one, which keeps an old errno from explaining an
// unrelated failure.
NotedCause PeekCause(int16_t code) {
  std::lock_guard lock(gCauseLock);
  return gCause.err != 0 && gCause.code == code ? gCause : NotedCause{};
}

}  // namespace

// The caller may pass null for explanation; the local pointer then takes the writes. The
// explanation is set to null first because most causes have a text but no advice. Null is returned
// for an errno without a text of its own.
const char* FailureCauseText(int err, const char** explanation) {
  const char* none = nullptr;
  const char** e = explanation ? explanation : &none;
  *e = nullptr;
  switch (err) {
    case ENOENT:
      return "the file was not found";
    case ENOTDIR:
      return "a folder of its path does not exist";
    case EACCES:
    case EPERM:
      *e = "To view or change the permissions, open the item's properties in your file manager, or use ls -l and "
           "chmod in a terminal.";
      return "permission was denied";
    case EISDIR:
      *e = "Choose a file, not a folder.";
      return "it is a folder, not a file";
    case EROFS:
      return "the disk is read-only";
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case ENAMETOOLONG:
      return "the name is too long";
    case ELOOP:
      return "its path has too many symbolic links";
    case ETXTBSY:
    case EBUSY:
      return "the file is in use";
    default:
      return nullptr;
  }
}

// Matched later by code alone. Noting an err of 0 has the effect of emptying the slot.
void NoteFailureCause(int16_t code, int err) {
  std::lock_guard lock(gCauseLock);
  gCause = NotedCause{code, err};
}

// Matched later by code and value together, so the same code raised with another value does not
// pick up this subject and reason.
void NoteFailureDetail(int16_t code, int32_t value, const std::string& subject, const std::string& reason) {
  std::lock_guard lock(gCauseLock);
  gDetail = NotedDetail{code, value, subject, reason};
}

// The cause has to be stored first, since RaiseFailure does not return.
void RaiseFailureWithCause(int16_t code, int32_t value, int err) {
  NoteFailureCause(code, err);
  RaiseFailure(code, value);
}

// A value names an action only if its high half is not zero; the low half is then the index. For
// example 0x00010002 has high half 1 and index 2, giving "save the document", while plain 2 gives
// null. The low half is read as signed, so 0xFFFF becomes -1 and is rejected by the range test.
const char* ErrorActionText(int32_t value) {
  const int16_t high = static_cast<int16_t>(static_cast<uint32_t>(value) >> 16);
  if (high == 0) return nullptr;
  const int index = static_cast<int16_t>(value & 0xFFFF);
  if (index > 0 && index < 9) return kActionTexts[index];
  return nullptr;
}

// Both ends of a range are inclusive. Because of the last row, only -32768 finds nothing and
// yields null.
const ErrorTextRow* ErrorRowForCode(int16_t code) {
  for (const ErrorTextRow& row : kErrorRows) {
    if (code >= row.lowest && code <= row.highest) return &row;
  }
  return nullptr;
}

// Builds the message from three sources, each overriding the one before: the table row, the text
// for a noted errno, and the reason in a noted detail. It leaves the notes in place, so calling it
// twice gives the same reason; ReportError is what clears them.
ErrorMessage ErrorMessageFor(int16_t code, int32_t value) {
  ErrorMessage m;
  const ErrorTextRow* row = ErrorRowForCode(code);
  std::string reason = row ? row->reason : "";
  const char* explanation = row ? row->explanation : nullptr;
  if (const NotedCause cause = PeekCause(code); cause.err != 0)
    if (const char* text = FailureCauseText(cause.err, &explanation)) reason = text;
  NotedDetail detail;
  {
    std::lock_guard lock(gCauseLock);
    // An empty slot holds code 0 and value 0 and would match a request for exactly those, hence
    // the test against 0.
    if (gDetail.code == code && gDetail.value == value && code != 0) detail = gDetail;
  }
  // A detail may carry only a subject; its empty reason must not wipe out the one found so far.
  if (!detail.reason.empty()) reason = detail.reason;
  if (explanation) {
    m.hasExplanation = true;
    m.explanation = explanation;
  }
  // Only the codes whose reason mentions the log get its path. The sentence is added to an
  // existing explanation after a space, or becomes the explanation itself.
  if (gLogPath && std::find(std::begin(kCodesNamingTheLog), std::end(kCodesNamingTheLog), code) !=
                      std::end(kCodesNamingTheLog)) {
    if (const std::string path = gLogPath(); !path.empty()) {
      m.explanation += (m.hasExplanation ? " " : "") + std::string("The log file is ") + path + ".";
      m.hasExplanation = true;
    }
  }
  if (const char* action = ErrorActionText(value)) {
    m.messageKey = kMessageWithAction;
    // The subject is quoted behind the action: "read the file" with subject Sample becomes read
    // the file "Sample". The action comes first in the arguments and the reason second.
    m.arguments = {detail.subject.empty() ? std::string(action) : action + std::string(" \"") + detail.subject + "\"",
                   reason};
  } else {
    m.messageKey = kMessageWithoutAction;
    m.arguments = {reason};
  }
  return m;
}

void SetReportLogPath(std::string (*logPath)()) { gLogPath = logPath; }

// The message is built before the notes are cleared, because building it reads them. The lock is
// released before the alert is shown, so code that runs during the alert can note another failure
// without blocking on this mutex.
void ReportError(int16_t code, int32_t value) {
  const ErrorMessage m = ErrorMessageFor(code, value);
  {
    std::lock_guard lock(gCauseLock);
    if (gCause.code == code) gCause = NotedCause{};  // told once
    if (gDetail.code == code) gDetail = NotedDetail{};
  }
  Alerts().AlertShow(kAlertCaution, {}, m.messageKey, m.hasExplanation ? &m.explanation : nullptr, m.arguments);
}

}  // namespace kip
