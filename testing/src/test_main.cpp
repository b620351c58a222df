// The main of every test program (kip_test).  Before any test runs, the
// process's home, XDG folders and TMPDIR point into a folder made for this
// run (MakePrivateHome), so that code which writes settings, logs,
// recent-file lists or autosaves, and the oracles the tests start, write
// there and never into the user's folders; the folder goes when the tests
// end.  A test that needs folders of its own still makes them (TempFolder).
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "kip/testing/temp_folder.h"

int main(int argc, char** argv) {
  const std::string home = kip::testing::MakePrivateHome("kip-test-run-");
  if (home.empty()) {
    std::fprintf(stderr, "cannot make a temporary folder for the tests' home\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return result;
}
