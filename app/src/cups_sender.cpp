// Raw PostScript jobs through libcups.
#include "kip/app/cups_sender.h"

#include <cups/cups.h>

#include <algorithm>

namespace kip {

// Returns true once the whole document is accepted. Otherwise it returns false and puts the reason
// in message, which may be null. The first step that fails skips the later ones, and all paths
// past the printer lookup share the cleanup at the end.
bool CupsSendPostScript(const std::string& destination, const std::string& title, const std::string& bytes, int copies,
                        std::string* message) {
  const auto fail = [message](const std::string& why) {
    if (message) *message = why;
    return false;
  };
  const bool uri = destination.rfind("ipp://", 0) == 0 || destination.rfind("ipps://", 0) == 0;
  cups_dest_t* dest = uri ? cupsGetDestWithURI(nullptr, destination.c_str())
                          : cupsGetNamedDest(CUPS_HTTP_DEFAULT, destination.c_str(), nullptr);
  if (!dest) return fail("No printer \"" + destination + "\".");
  // A queue goes through the CUPS server; a printer URI is reached
  // directly.
  http_t* http = nullptr;
  if (uri) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // A URI that cannot be split leaves http null, so it is reported as a connection failure
    // below.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, destination.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) >= HTTP_URI_STATUS_OK)
      http = httpConnect2(host, port, nullptr, AF_UNSPEC,
                          destination.rfind("ipps://", 0) == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED,
                          1, 30000, nullptr);
  } else {
    http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
  }
  cups_dinfo_t* info = http ? cupsCopyDestInfo(http, dest) : nullptr;
  cups_option_t* options = nullptr;
  int count = 0;
  // One copy or fewer adds no option, which leaves the number to the printer's default.
  if (copies > 1) count = cupsAddOption(CUPS_COPIES, std::to_string(copies).c_str(), count, &options);
  int job = 0;
  bool ok = false;
  std::string why;
  const auto last = [](const char* step) { return std::string(step) + ": " + cupsLastErrorString(); };
  if (!http) {
    why = last("Connecting to the printer");
  } else if (!info) {
    why = last("Asking the printer");
  } else if (cupsCreateDestJob(http, dest, info, &job, title.c_str(), count, options) != IPP_STATUS_OK) {
    why = last("Creating the job");
  } else if (cupsStartDestDocument(http, dest, info, job, title.c_str(), CUPS_FORMAT_POSTSCRIPT, 0, nullptr, 1) !=
             HTTP_STATUS_CONTINUE) {
    why = last("Starting the document");
  } else {
    // Written in pieces: the request data goes out as it is written.
    constexpr size_t kPiece = 1 << 16;
    http_status_t status = HTTP_STATUS_CONTINUE;
    // For 150000 bytes the pieces are 65536, 65536 and 18928. Empty input skips the loop and still
    // finishes the document.
    for (size_t at = 0; at < bytes.size() && status == HTTP_STATUS_CONTINUE; at += kPiece)
      status = cupsWriteRequestData(http, bytes.data() + at, std::min(kPiece, bytes.size() - at));
    // Called even after a failed write, to close the document begun above; success needs both
    // results.
    const ipp_status_t finished = cupsFinishDestDocument(http, dest, info);
    ok = status == HTTP_STATUS_CONTINUE && finished <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (!ok) why = last("Sending the document");
  }
  // The reason is already in why, since this call may replace the last CUPS error. A job number
  // above zero means a job was created and must not stay queued half sent.
  if (!ok && job > 0) cupsCancelDestJob(http, dest, job);
  cupsFreeOptions(count, options);
  if (info) cupsFreeDestInfo(info);
  if (http) httpClose(http);
  // Last, because cancelling the job still needs dest.
  cupsFreeDests(1, dest);
  if (!ok) return fail(why.empty() ? std::string("The printer refused the job.") : why);
  return true;
}

}  // namespace kip
