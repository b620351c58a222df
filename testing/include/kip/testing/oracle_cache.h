// Oracle output computed once per build folder and shared between tests.
//
// Running an oracle (fontTools, FontForge) over a large font costs seconds to
// minutes under the sanitizers' clock, and several tests ask the same
// question of the same font.  CachedOracleRun runs the command once for a
// given command text and given input files' contents, keeps the answer in the
// build folder's oracle-cache/ (keyed by a hash of the command and of every
// input file's bytes, so an edited script or an upgraded font package is a
// new key), and answers the stored text afterwards.  Tests that run at the
// same time wait for the one that computes: a lock file per key.
#pragma once

#include <string>
#include <vector>

namespace kip::testing {

// Runs `command` with the name of a fresh temporary file appended as its last
// argument (the command writes its answer there), unless the cache already
// holds the answer.  `inputs` are the files whose contents the answer depends
// on (the script and the font, for example).  A command that exits non-zero
// is never cached: false, with the command and its messages in *error.
bool CachedOracleRun(const std::string& command, const std::vector<std::string>& inputs, std::string* output,
                     std::string* error);

// Writes `contents` (a script text, a list of names) into the cache folder
// as "<stem>-<hash of the contents><ending>", unless that file already holds
// them, and answers its path.  A command given to CachedOracleRun that reads
// such a file keeps the same text, and so the same key, from run to run,
// where a file in a temporary folder would change the key every time.
std::string OracleCacheFile(const std::string& stem, const std::string& contents, const std::string& ending);

// The cache folder (made on first use): $KIP_ORACLE_CACHE when set, else the
// build folder's oracle-cache/.
std::string OracleCacheFolder();

}  // namespace kip::testing
