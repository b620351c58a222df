// Single instance: lock file, per-user local socket and the hand-over message.
#include "kip/app/single_instance.h"

#include <sys/stat.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

namespace kip {
namespace {

// Most significant byte first: 0x00000102 goes out as 00 00 01 02, whatever the machine's byte
// order.
void PutBe32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
// The casts come before the shifts because a byte promotes to signed int, where 0x80 << 24 would
// not fit.
uint32_t GetBe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

QString SocketPath() { return InstanceFolder() + "/instance.socket"; }

}  // namespace

// Layout: the tag, a count, then a length and the UTF-8 bytes for each path. The single path "/a"
// gives 4 + 4 + 4 + 2 = 14 bytes. Lengths count bytes, not characters.
std::string EncodeHandOver(const QStringList& paths) {
  std::string out = "KIPH";
  PutBe32(out, static_cast<uint32_t>(paths.size()));
  for (const QString& p : paths) {
    const QByteArray utf8 = p.toUtf8();
    PutBe32(out, static_cast<uint32_t>(utf8.size()));
    out.append(utf8.constData(), utf8.size());
  }
  return out;
}

// Returns nothing in two cases that the caller tells apart by error: empty text means more bytes
// may complete the message, other text means it is refused for good. The buffer is parsed from its
// start at each call, so no state is kept between chunks.
std::optional<QStringList> DecodeHandOver(std::string_view bytes, size_t* used, std::string* error) {
  auto refuse = [&](const char* why) -> std::optional<QStringList> {
    if (error) *error = why;
    return std::nullopt;
  };
  auto incomplete = [&]() -> std::optional<QStringList> {
    if (error) error->clear();
    if (bytes.size() > kHandOverMaxBytes) return refuse("the message is too long");
    return std::nullopt;
  };
  if (bytes.size() < 8) {
    // Compares only the bytes present, so "KI" waits for more while "KX" is refused at once.
    if (bytes.substr(0, std::min<size_t>(4, bytes.size())) != std::string_view("KIPH").substr(0, std::min<size_t>(4, bytes.size())))
      return refuse("not a hand-over message");
    return incomplete();
  }
  if (bytes.substr(0, 4) != "KIPH") return refuse("not a hand-over message");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint32_t count = GetBe32(p + 4);
  if (count > kHandOverMaxPaths) return refuse("too many paths");
  size_t at = 8;
  QStringList paths;
  for (uint32_t i = 0; i < count; ++i) {
    // The subtraction cannot wrap: at starts at 8 after the size check above and grows only by
    // bytes already found present.
    if (bytes.size() - at < 4) return incomplete();
    const uint32_t length = GetBe32(p + at);
    if (length > kHandOverMaxPathBytes) return refuse("a path is too long");
    at += 4;
    // Checked before the path's bytes arrive, so an oversized message is refused from its
    // announced length instead of being buffered.
    if (at + length > kHandOverMaxBytes) return refuse("the message is too long");
    if (bytes.size() - at < length) return incomplete();
    const std::string_view raw = bytes.substr(at, length);
    if (raw.empty()) return refuse("an empty path");
    if (raw.find('\0') != std::string_view::npos) return refuse("a path holds NUL");
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path = decode(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
    if (decode.hasError()) return refuse("a path is not UTF-8");
    paths.push_back(std::move(path));
    at += length;
  }
  if (used) *used = at;
  if (error) error->clear();
  return paths;
}

// Without XDG_RUNTIME_DIR the user id keeps users apart: id 1000 gets kipwriter-1000/kipwriter
// under the temporary folder.
QString InstanceFolder() {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base.isEmpty()) base = QDir::tempPath() + "/kipwriter-" + QString::number(::getuid());
  return base + "/kipwriter";
}

SingleInstance::SingleInstance() = default;
// The socket closes before the lock is released, so this close cannot remove the socket of the
// next copy to take the lock.
SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lock_) lock_->unlock();
}

bool SingleInstance::TakeLock() {
  const QString folder = InstanceFolder();
  QDir().mkpath(folder);
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  lock_ = std::make_unique<QLockFile>(folder + "/instance.lock");
  // A lock whose process has ended is stale whatever its age.
  lock_->setStaleLockTime(0);
  return lock_->tryLock(100);
}

// Only a failed connection is retried, since the copy holding the lock may not be listening yet.
// Once connected, the message is sent a single time; a missing answer returns false without
// resending, which could open the paths twice.
bool SingleInstance::HandOver(const QStringList& absolutePaths, int attempts, int pauseMs) {
  const std::string message = EncodeHandOver(absolutePaths);
  for (int i = 0; i < attempts; ++i) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(1000)) {
      socket.write(message.data(), static_cast<qint64>(message.size()));
      socket.flush();
      while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
      }
      // The first copy answers "OK" once it has taken the paths.
      if (socket.waitForReadyRead(5000) && socket.readAll().startsWith("OK")) return true;
      return false;
    }
    QThread::msleep(static_cast<unsigned long>(pauseMs));
  }
  return false;
}

bool SingleInstance::Listen(std::function<void(const QStringList&)> onPaths, int timeoutMs) {
  server_ = std::make_unique<QLocalServer>();
  // Must be set before listen, because it decides the access rights the socket is created with.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(SocketPath());  // a socket left by a dead copy (we hold the lock)
  if (!server_->listen(SocketPath())) return false;
  QObject::connect(server_.get(), &QLocalServer::newConnection, [this, onPaths, timeoutMs] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      auto buffer = std::make_shared<std::string>();
      // One deadline covers the whole message and is not restarted by each chunk. The socket owns
      // the timer, so both are deleted together.
      auto* timer = new QTimer(socket);
      timer->setSingleShot(true);
      QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, onPaths, timer] {
        const QByteArray chunk = socket->readAll();
        buffer->append(chunk.constData(), chunk.size());
        size_t used = 0;
        std::string error;
        std::optional<QStringList> paths = DecodeHandOver(*buffer, &used, &error);
        if (!paths) {
          if (!error.empty()) socket->abort();  // refused: drop it
          return;                               // incomplete: wait for more
        }
        timer->stop();
        // The answer goes out before onPaths runs: HandOver waits at most 5 seconds for it, and
        // opening the files may take longer.
        socket->write("OK");
        socket->flush();
        socket->disconnectFromServer();
        onPaths(*paths);
      });
      timer->start(timeoutMs);
    }
  });
  return true;
}

}  // namespace kip
