// The log: a plain text file in the preferences folder that long operations
// append notes to.  It is opened on first use with a line saying when, and
// deleted when it is closed unless an operation marked it for keeping (the
// mark lasts for the rest of the process).
#pragma once

#include <string>
#include <string_view>

namespace kip {

// The strings table that names the log file (key "Kipwriter.log").
inline constexpr const char16_t* kLogNameTable = u"Localizable";

// Opens the log unless it is open.  The file is named by the localized text
// of "Kipwriter.log" in `table`; when the table is missing there is no log.
// Raises a failure when the file cannot be made (after a second attempt).
// Answers whether the log is open afterwards.
bool OpenLogFile(std::u16string_view table = kLogNameTable);
// Closes the log; deletes the file unless it was marked for keeping.
void CloseTempStreams();
// Whether the log is open, and its path (empty when closed).
bool LogIsOpen();
std::string LogFilePath();
// Marks the log for keeping (it survives closing and the next run appends).
void KeepLogFile();
// Appends text; line ends ('\n') are written in the text-file mode in force.
// Does nothing when the log is closed.
void LogWrite(std::string_view text);
// The localized text of a key in one buffer that the next call overwrites.
const char* LocalizedText(const char* key);

}  // namespace kip
