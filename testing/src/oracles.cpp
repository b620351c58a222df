/*
 * Tells tests where fonts, command-line tools and Python modules are installed, and runs external
 * commands for them. A lookup goes from a name through a built-in table to a folder or package
 * name, then checks the file system or starts the program to see whether the thing is really
 * there. An empty string or false means it is absent; the package name is filled in regardless, so
 * that MissingText can say what to install. Package listings and module checks are kept in static
 * maps for the life of the process, and those maps are filled without a lock.
 */
#include "kip/testing/oracles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

namespace kip::testing {
namespace {

// Both pointers refer to string literals, so a FontHome can be copied or kept freely. The folder
// may climb out of the root with "..".
struct FontHome {
  const char* folder;   // below the font root
  const char* package;  // the Debian package that installs it
};

// Font files by the start of their name: the folder they are installed in
// and their package.
const FontHome* HomeOfFont(std::string_view file) {
  static const FontHome kDejaVu{"truetype/dejavu", "fonts-dejavu-core"};
  static const FontHome kLiberation{"truetype/liberation2", "fonts-liberation2"};
  static const FontHome kUrwOpenType{"opentype/urw-base35", "fonts-urw-base35"};
  static const FontHome kUrwType1{"type1/urw-base35", "fonts-urw-base35"};
  // The same package installs its PFB forms for X11.
  static const FontHome kUrwPfb{"X11/Type1", "fonts-urw-base35"};
  static const FontHome kNoto{"opentype/noto", "fonts-noto-cjk"};
  static const FontHome kNotoCore{"truetype/noto", "fonts-noto-core"};
  auto ends = [&](std::string_view s) {
    return file.size() >= s.size() && file.substr(file.size() - s.size()) == s;
  };
  static const FontHome kDejaVuExtra{"truetype/dejavu", "fonts-dejavu-extra"};
  static const FontHome kTerminus{"opentype/terminus", "fonts-terminus-otb"};
  static const FontHome kFreeFont{"truetype/freefont", "fonts-freefont-ttf"};
  static const FontHome kCarlito{"truetype/crosextra", "fonts-crosextra-carlito"};
  static const FontHome kInconsolata{"truetype/inconsolata", "fonts-inconsolata"};
  static const FontHome kEBGaramond{"opentype/ebgaramond", "fonts-ebgaramond"};
  static const FontHome kLibertine{"opentype/linux-libertine", "fonts-linuxlibertine"};
  static const FontHome kCantarell{"opentype/cantarell", "fonts-cantarell"};
  // Latin Modern's files stay in the TeX tree beside the fonts folder.
  static const FontHome kLatinModern{"../texmf/fonts/opentype/public/lm", "fonts-lmodern"};
  // Wine's Windows bitmap fonts stay in its own tree beside the fonts folder.
  static const FontHome kWine{"../wine/fonts", "fonts-wine"};
  // The first match wins, so the order matters: names with a known prefix must be tried before the
  // bare endings further down. "Cantarell-Bold.otf", for instance, would otherwise be taken for a
  // URW font by the plain ".otf" test.
  if (ends(".fon")) return &kWine;
  if (file.starts_with("Free") && ends(".ttf")) return &kFreeFont;
  if (file.starts_with("Carlito")) return &kCarlito;
  if (file.starts_with("Inconsolata")) return &kInconsolata;
  if (file.starts_with("EBGaramond")) return &kEBGaramond;
  if ((file.starts_with("LinLibertine") || file.starts_with("LinBiolinum")) && ends(".otf")) return &kLibertine;
  if (file.starts_with("Cantarell") && ends(".otf")) return &kCantarell;
  if (file.starts_with("lm") && ends(".otf")) return &kLatinModern;
  // Has to precede the general "DejaVu" test: "DejaVuSans-ExtraLight.ttf" matches both, and only
  // this one names the extra package.
  if (file.starts_with("DejaVuSans-ExtraLight") || file.starts_with("DejaVuMathTeXGyre")) return &kDejaVuExtra;
  if (file.starts_with("terminus")) return &kTerminus;
  if (file.starts_with("DejaVu")) return &kDejaVu;
  if (file.starts_with("Liberation")) return &kLiberation;
  if (file.starts_with("NotoSansCJK") || file.starts_with("NotoSerifCJK")) return &kNoto;
  if (file.starts_with("Noto") && ends(".ttf")) return &kNotoCore;
  if (ends(".otf")) return &kUrwOpenType;
  if (ends(".pfb")) return &kUrwPfb;
  if (ends(".t1") || ends(".afm") || ends(".pfm")) return &kUrwType1;
  return nullptr;
}

// Needs an exact family name. The pointer leads into a static map that is never changed, so it
// stays valid for the whole run; an unknown family gives null.
const FontHome* HomeOfFamily(std::string_view family) {
  static const std::map<std::string_view, FontHome> kFamilies = {
      {"urw-base35-type1", {"type1/urw-base35", "fonts-urw-base35"}},
      {"urw-base35", {"opentype/urw-base35", "fonts-urw-base35"}},
      {"urw-base35-pfb", {"X11/Type1", "fonts-urw-base35"}},
      {"dejavu", {"truetype/dejavu", "fonts-dejavu-core"}},
      {"dejavu-extra", {"truetype/dejavu", "fonts-dejavu-extra"}},
      {"liberation2", {"truetype/liberation2", "fonts-liberation2"}},
      {"noto-cjk", {"opentype/noto", "fonts-noto-cjk"}},
      {"noto-core", {"truetype/noto", "fonts-noto-core"}},
      {"inter-variable", {"truetype/inter-vf", "fonts-inter-variable"}},
      // Latin Modern's OpenType files stay in the TeX tree beside the
      // fonts folder (fontconfig is pointed at them).
      {"lmodern", {"../texmf/fonts/opentype/public/lm", "fonts-lmodern"}},
  };
  auto it = kFamilies.find(family);
  return it == kFamilies.end() ? nullptr : &it->second;
}

const char* PackageOfTool(std::string_view tool) {
  static const std::map<std::string_view, const char*> kTools = {
      {"t1disasm", "t1utils"},         {"t1asm", "t1utils"},
      {"t1binary", "t1utils"},         {"t1ascii", "t1utils"},
      {"ots-sanitize", "opentype-sanitizer"},
      {"ttx", "python3-fonttools"},    {"fontforge", "fontforge-nox"},
      {"tx", "afdko-bin"},             {"makeotfexe", "afdko-bin"},
      {"psautohint", "psautohint"},    {"openssl", "openssl"},
      {"localedef", "locales"},       {"xmllint", "libxml2-utils"},
  };
  auto it = kTools.find(tool);
  return it == kTools.end() ? "(unknown package)" : it->second;
}

// fontTools is matched by prefix so that submodules such as "fontTools.ttLib" find the same
// package; the other modules must match exactly.
const char* PackageOfModule(std::string_view module) {
  if (module.starts_with("fontTools")) return "python3-fonttools";
  if (module == "fontforge") return "python3-fontforge";
  if (module == "freetype") return "python3-freetype";
  if (module == "psautohint") return "psautohint";
  if (module == "unicodedata") return "python3";
  return "(unknown package)";
}

// A variable that is set but empty counts as unset. It is read again at each call, so a change of
// the environment takes effect at once, even for families already listed.
std::string FontRoot() {
  const char* root = std::getenv("KIP_FONT_ROOT");
  return root != nullptr && *root != '\0' ? root : "/usr/share/fonts";
}

// stat follows symbolic links, so a link to a regular file counts as a file and a dangling one
// does not.
bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Unset, empty and "0" mean no; any other text, even "no", means yes.
bool OraclesRequired() {
  const char* v = std::getenv("KIP_REQUIRE_ORACLES");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// "DejaVuSans.ttf" gives "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" under the default root,
// provided that file exists.
std::string FindFont(const std::string& file, std::string* package) {
  const FontHome* home = HomeOfFont(file);
  if (package != nullptr) *package = home != nullptr ? home->package : "(unknown package)";
  if (home == nullptr) return {};
  std::string path = FontRoot() + "/" + home->folder + "/" + file;
  return IsFile(path) ? path : std::string();
}

std::string FindFontFolder(const std::string& family, std::string* package) {
  const FontHome* home = HomeOfFamily(family);
  if (package != nullptr) *package = home != nullptr ? home->package : "(unknown package)";
  if (home == nullptr) return {};
  std::string path = FontRoot() + "/" + home->folder;
  return IsFolder(path) ? path : std::string();
}

// Works from the package's own file list instead of scanning the folder, because families can
// share one: "dejavu" and "dejavu-extra" both live in truetype/dejavu and are told apart only by
// package.
std::vector<std::string> FamilyFontFiles(const std::string& family, const std::vector<std::string>& endings) {
  const FontHome* home = HomeOfFamily(family);
  if (home == nullptr) return {};
  // The package's list, read once per package and process.
  static std::map<std::string, std::string> listed;
  auto it = listed.find(home->package);
  // A failed dpkg call is stored as an empty list, so it is not tried again in this process and
  // the family then yields no files.
  if (it == listed.end()) {
    bool ok = false;
    std::string text = RunCommand(std::string("dpkg -L ") + home->package, &ok);
    it = listed.emplace(home->package, ok ? std::move(text) : std::string()).first;
  }
  // The family's folder as dpkg names it (the installed root), and where
  // the files are looked up (KIP_FONT_ROOT when set).
  const std::filesystem::path installed =
      (std::filesystem::path("/usr/share/fonts") / home->folder).lexically_normal();
  const std::string folder = FontRoot() + "/" + home->folder;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<std::string> files;
  size_t at = 0;
  const std::string& text = it->second;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::filesystem::path line(text.substr(at, end - at));
    at = end + 1;
    // Both sides are normalised as text, without touching the disk: the lmodern folder
    // "/usr/share/fonts/../texmf/..." becomes "/usr/share/texmf/...", which can equal a listed
    // path. Files in subfolders are skipped too.
    if (line.parent_path().lexically_normal() != installed) continue;
    const std::string name = lower(line.filename().string());
    bool wanted = false;
    for (const std::string& ending : endings) {
      const std::string e = lower(ending);
      // Endings compare in lower case on both sides, and the name must be longer than the ending,
      // so a file called just ".otf" does not match.
      wanted = wanted || (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0);
    }
    const std::string path = folder + "/" + line.filename().string();
    if (wanted && IsFile(path)) files.push_back(path);
  }
  // Sorting makes the result independent of the order in which dpkg lists the files.
  std::sort(files.begin(), files.end());
  return files;
}

std::string FindTool(const std::string& tool, std::string* package) {
  if (package != nullptr) *package = PackageOfTool(tool);
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH entry stands for the current folder, as in the shell: ":/bin" tries "." and
    // then "/bin".
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + tool;
    // Folders usually carry the execute bit as well, so access alone would accept a folder named
    // like the tool.
    if (::access(candidate.c_str(), X_OK) == 0 && IsFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // Debian installs the AFDKO programs (tx, makeotfexe, spot ...) outside
  // PATH.
  const std::string afdko = "/usr/libexec/afdko/" + tool;
  if (::access(afdko.c_str(), X_OK) == 0 && IsFile(afdko)) return afdko;
  return {};
}

const char* Python() { return "/usr/bin/python3"; }

bool HavePythonModule(const std::string& module, std::string* package) {
  if (package != nullptr) *package = PackageOfModule(module);
  // The name is pasted into a quoted shell command, so quotes, spaces and other shell characters
  // are refused before anything runs.
  for (char c : module)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_')) return false;
  static std::map<std::string, bool> known;
  auto it = known.find(module);
  if (it != known.end()) return it->second;
  const std::string command =
      std::string(Python()) + " -c 'import " + module + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // system returns a wait status, not an exit code; a command that could not start or was killed
  // by a signal counts as a missing module.
  const bool ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  known[module] = ok;
  return ok;
}

std::string MissingText(const std::string& what, const std::string& package) {
  return what + " is missing: install the Debian package " + package + " (scripts/deps.sh does)";
}

// Collects standard output and error together, reading to the end of the pipe before pclose waits
// for the command. The flag is cleared first, so it stays false when popen fails.
std::string RunCommand(const std::string& command, bool* succeeded) {
  if (succeeded) *succeeded = false;
  std::string out;
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int status = ::pclose(p);
    if (succeeded) *succeeded = status == 0;
  }
  return out;
}

// Runs the script from a temporary file that is removed afterwards. Each argument is wrapped in
// single quotes, so it must not contain one itself.
std::string RunPythonScript(const std::string& script, const std::vector<std::string>& arguments,
                            bool* succeeded) {
  if (succeeded) *succeeded = false;
  char path[] = "/tmp/kip_script_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return {};
  const ssize_t written = ::write(fd, script.data(), script.size());
  ::close(fd);
  std::string out;
  // After a short write the script is not run: the result is empty and the flag remains false.
  if (written == static_cast<ssize_t>(script.size())) {
    std::string command = std::string(Python()) + " '" + path + "'";
    for (const std::string& a : arguments) command += " '" + a + "'";
    out = RunCommand(command, succeeded);
  }
  std::remove(path);
  return out;
}

}  // namespace kip::testing
