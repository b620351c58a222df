// Start-up of the encodings: the roots and list reader the encoding loader
// reads, the registry filled, and the interpreter's standard encoding.
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/postscript/xecutive.h"

namespace kip {

namespace {
// The shipped data: installed under <prefix>/share/kipwriter, or beside the
// build tree when the program runs from it.
std::string ShippedDataFolder() {
  if (QCoreApplication::instance()) {
    const QString installed = QCoreApplication::applicationDirPath() + "/../share/kipwriter";
    if (QDir(installed + "/Encoding").exists()) return QDir(installed).absolutePath().toStdString();
  }
  return ShippedEncodingDataDir();
}
}  // namespace

void InstallProgramEncodings() {
  const std::string shipped = ShippedDataFolder();
  std::vector<std::string> roots{shipped};
  const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!user.isEmpty()) roots.push_back((user + "/Kipwriter").toStdString());
  SetEncodingRoots(roots);
  SetResListReader(FolderListReader(shipped + "/lists"));
  InstallEncodingLoader();
  InitEncodings();
}

void InstallProgramInterpreter() {
  InstallPostScriptClasses();
  BuildStandardEncodingLiterals();
}

}  // namespace kip
