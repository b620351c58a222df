// Start-up of the encodings: the roots and list reader the encoding loader
// reads, the registry filled, and the interpreter's standard encoding.
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/encodings/font_names.h"
#include "kip/encodings/vendor_list.h"
#include "kip/platform/number_date_text.h"
#include "kip/runtime/services.h"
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
  // The vendor list: a user's "vendor.dat" wins over the shipped one.
  SetVendorListFolders({user.isEmpty() ? std::string() : (user + "/Kipwriter/Data").toStdString(), shipped + "/Data"});
  SetResListReader(FolderListReader(shipped + "/lists"));
  InstallEncodingLoader();
  InitEncodings();

  // What the automatic font information asks of the application.
  FontNamingServices naming;
  naming.userName = [] {
    // The account's full name (its first field), else its login name.
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw) return std::string();
    std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
    gecos = gecos.substr(0, gecos.find(','));
    return gecos.empty() ? std::string(pw->pw_name ? pw->pw_name : "") : gecos;
  };
  naming.localized = [](const std::string& key) { return TextConventions().LocString("Localizable", key); };
  naming.cleanNameToken = [](const std::string& name) {
    std::string clean = name;
    CleanNameToken(clean);
    return clean;
  };
  naming.vendorIdForName = [](const std::string& name) { return VendorCodeForName(name); };
  naming.vendorNameForId = [](const std::string& id) { return VendorNameForCode(id); };
  SetFontNamingServices(naming);
}

void InstallProgramInterpreter() {
  InstallPostScriptClasses();
  BuildStandardEncodingLiterals();
}

}  // namespace kip
