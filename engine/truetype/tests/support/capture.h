// Running an oracle program from a test.
#pragma once

#include <string>

namespace eng::testing {

// The standard output of a shell command; when the command exits with a
// status other than 0, "(exit status not 0)" follows on a line of its own.
std::string Capture(const std::string& command);

}  // namespace eng::testing
