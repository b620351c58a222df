// Finding test oracles: fonts, programs and Python modules that Debian
// packages install (scripts/deps.sh installs every one of them).
//
// Under the README's test command (scripts/test.sh sets KIP_REQUIRE_ORACLES=1)
// a missing oracle fails the test with the name of the package that brings
// it; run by hand without that variable, the test is skipped instead.  Tests
// never spell out install paths: they name a font file or a program and ask
// here.
//
// KIP_FONT_ROOT overrides the folder fonts are looked up under (default
// /usr/share/fonts); pointing it at an empty folder shows which tests need
// which font package.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kip::testing {

// True when a missing oracle must fail rather than skip.
bool OraclesRequired();

// The full path of a font file known to this helper (for example
// "DejaVuSans.ttf", "NimbusSans-Regular.otf", "NimbusSans-Regular.t1",
// "NimbusSans-Regular.afm", "NotoSansCJK-Regular.ttc"), or "" when it is
// missing or unknown.  `package` receives the Debian package that installs it.
std::string FindFont(const std::string& file, std::string* package = nullptr);

// The folder of a known font family's files ("urw-base35" for the Type 1,
// AFM and OpenType files), or "".
std::string FindFontFolder(const std::string& family, std::string* package = nullptr);

// The files of a known font family (see FindFontFolder; "urw-base35-pfb"
// names the same package's PFB forms for X11) that the family's Debian
// package itself installs in that folder, with one of the endings (".t1",
// ".otf" ..., any case), sorted.  The package's file list (dpkg -L)
// decides, never what else lies in the folder, so fonts of other packages
// in a shared folder (lmodern's Type 1 files beside the URW PFBs) join no
// test's set.  Under KIP_FONT_ROOT the same names are looked up there.
// Empty when the package or the folder is missing.
std::vector<std::string> FamilyFontFiles(const std::string& family, const std::vector<std::string>& endings);

// The full path of a program on PATH (t1disasm, ots-sanitize, tx, ...), or "".
// `package` receives its Debian package.
std::string FindTool(const std::string& tool, std::string* package = nullptr);

// Debian's own interpreter, which has the python3-* packages' modules.
const char* Python();

// Runs a shell command line (the caller quotes its words) and answers what
// it printed, standard error included.  *succeeded (when given) says
// whether it exited with 0.
std::string RunCommand(const std::string& command, bool* succeeded = nullptr);

// Runs a Python script text with Python() and the arguments (each quoted),
// and answers what it printed, standard error included.  *succeeded (when
// given) says whether it exited with 0.
std::string RunPythonScript(const std::string& script, const std::vector<std::string>& arguments,
                            bool* succeeded = nullptr);

// True when Python() can import `module` (fontTools, fontforge, ...).
// `package` receives its Debian package.
bool HavePythonModule(const std::string& module, std::string* package = nullptr);

// The text a missing oracle reports: "<what> is missing: install the Debian
// package <package> (scripts/deps.sh does)".
std::string MissingText(const std::string& what, const std::string& package);

}  // namespace kip::testing

// KIP_ORACLE_MISSING(what, package) fails or skips the test for an oracle
// found some other way.  The others are statement macros for the start of a
// test body (or a fixture's SetUp):
// each declares nothing, answers the path through `var`, and fails or skips
// the test when the oracle is missing.
#define KIP_ORACLE_MISSING(what, package)                                     \
  do {                                                                         \
    if (::kip::testing::OraclesRequired()) {                                   \
      GTEST_FAIL() << ::kip::testing::MissingText(what, package);              \
    } else {                                                                   \
      GTEST_SKIP() << ::kip::testing::MissingText(what, package);              \
    }                                                                          \
  } while (0)

#define KIP_REQUIRE_FONT(var, file)                                            \
  do {                                                                         \
    std::string kip_pkg_;                                                      \
    var = ::kip::testing::FindFont(file, &kip_pkg_);                           \
    if (var.empty()) KIP_ORACLE_MISSING(std::string(file), kip_pkg_);         \
  } while (0)

#define KIP_REQUIRE_FONT_FOLDER(var, family)                                   \
  do {                                                                         \
    std::string kip_pkg_;                                                      \
    var = ::kip::testing::FindFontFolder(family, &kip_pkg_);                   \
    if (var.empty()) KIP_ORACLE_MISSING(std::string(family), kip_pkg_);       \
  } while (0)

#define KIP_REQUIRE_TOOL(var, tool)                                            \
  do {                                                                         \
    std::string kip_pkg_;                                                      \
    var = ::kip::testing::FindTool(tool, &kip_pkg_);                           \
    if (var.empty()) KIP_ORACLE_MISSING(std::string(tool), kip_pkg_);         \
  } while (0)

#define KIP_REQUIRE_PYTHON_MODULE(module)                                      \
  do {                                                                         \
    std::string kip_pkg_;                                                      \
    if (!::kip::testing::HavePythonModule(module, &kip_pkg_))                  \
      KIP_ORACLE_MISSING(std::string("python module ") + (module), kip_pkg_); \
  } while (0)
