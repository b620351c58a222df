// Support files of the engine bridge, found in the data folders: the user's
// data folder first, then the shipped data (installed under
// <prefix>/share/kipwriter, or this library's data/ folder when the program
// runs from the build tree).  Never the current folder: only absolute
// folders are searched.
#pragma once

#include <string>
#include <vector>

namespace kip {

// The folders searched, in order (app sets them at start-up; tests point
// them at temporary folders).  Relative folders are ignored.
void SetSupportDataFolders(const std::vector<std::string>& folders);
std::vector<std::string> SupportDataFolders();

// The full path of "standard.nam" in the sub-folder "Mapping" of the first
// data folder that has it, else of the shipped data; empty when none has
// it.
std::string GetStandardNamPath();

// The shipped data folder of this library (data/ beside the sources).
std::string ShippedFormatsDataDir();

}  // namespace kip
