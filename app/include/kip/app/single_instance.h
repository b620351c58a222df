// One running copy per user.
//
// The first copy takes a lock file in $XDG_RUNTIME_DIR/kipwriter/ (a folder
// of mode 0700; a lock left by a dead process is taken over) and, once it has
// opened the files of its own command line, listens on a local socket in the
// same folder that only its user may reach.  A later copy connects (with
// bounded retries, so a first copy still starting is reached when it
// listens), sends the absolute paths of its arguments, waits for the answer
// and exits 0; given no arguments it only asks the first copy to come to the
// front.  When no copy answers, the later copy opens its files itself.
//
// The message: "KIPH", a big-endian 32-bit count, then per path a big-endian
// 32-bit length and that many bytes of UTF-8.  At most 1,024 paths of at most
// 4,096 bytes each, and 1 MiB in all; a path holding NUL, or bytes that are
// not UTF-8, refuses the whole message.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;
class QLockFile;

namespace kip {

inline constexpr uint32_t kHandOverMaxPaths = 1024;
inline constexpr uint32_t kHandOverMaxPathBytes = 4096;
inline constexpr uint32_t kHandOverMaxBytes = 1u << 20;

std::string EncodeHandOver(const QStringList& paths);

// Reads a message from its start.  Complete: the paths; the number of bytes
// it used in *used.  Incomplete so far: nullopt with *error empty.  Refused:
// nullopt with the reason in *error.
std::optional<QStringList> DecodeHandOver(std::string_view bytes, size_t* used, std::string* error);

// The folder of the lock and the socket.
QString InstanceFolder();

class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();

  // True: this is the first copy (the lock is held).
  bool TakeLock();
  // The later copy: hands the paths over; true when the first copy took them.
  bool HandOver(const QStringList& absolutePaths, int attempts = 50, int pauseMs = 100);
  // The first copy: listens; each message's paths go to the routine (on the
  // UI thread).  A connection that stays silent or sends a refused message is
  // dropped after timeoutMs without blocking the loop.
  bool Listen(std::function<void(const QStringList&)> onPaths, int timeoutMs = 3000);

 private:
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace kip
