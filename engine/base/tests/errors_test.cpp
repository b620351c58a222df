// The one engine exception type: its code and a text that names the code.
#include "kip/engine/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace eng {
namespace {

TEST(EngineError, CarriesTheCodeAndNamesIt) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {kErrNoMemory, "engine error -1 (no memory)"},
      {kErrRange, "engine error -2 (out of range)"},
      {kErrDegenerate, "engine error 10006 (degenerate geometry)"},
      {4711, "engine error 4711"},
  };
  for (const auto& c : cases) {
    try {
      Throw(c.code);
      FAIL() << "Throw returned";
    } catch (const std::exception& e) {  // caught as a standard exception
      const auto* error = dynamic_cast<const Error*>(&e);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code(), c.code);
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
}

}  // namespace
}  // namespace eng
