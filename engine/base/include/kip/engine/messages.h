// The engine's message callback: warnings and report lines of the
// generators, the Type 1 writer, the kit runs and the readers go to one
// sink as (context, level, text).  The context names the producer and the
// item ("t1 writer", a glyph name ...); the level is one of MessageLevel.
// A null sink drops the messages.  Nothing is printed to stderr.
#pragma once

#include <functional>
#include <string>

namespace eng {

enum MessageLevel : int {
  kMessageInfo = 0,     // a report line (what was done, what was skipped)
  kMessageWarning = 1,  // something was changed or left out to keep going
  kMessageError = 2,    // the operation failed
};

using EngineMessageSink = std::function<void(const std::string& context, int level, const std::string& text)>;

}  // namespace eng
