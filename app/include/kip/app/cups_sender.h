// Raw PostScript jobs to CUPS: File > Print... sends its PostScript sample
// jobs straight to a queue (no filter of Qt's own between), as libcups
// job, document and data requests.
#pragma once

#include <string>

namespace kip {

// Sends the bytes as one PostScript document of a new job to the
// destination: a CUPS queue name, or an "ipp://" or "ipps://" printer URI.
// copies above 1 go as the job's "copies" option.  False with the reason in
// message when the destination is unknown or a request fails (a created
// job is then cancelled).
bool CupsSendPostScript(const std::string& destination, const std::string& title, const std::string& bytes, int copies,
                        std::string* message);

}  // namespace kip
