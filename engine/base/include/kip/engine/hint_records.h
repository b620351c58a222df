// Records of the hinting code whose small members live with the
// foundation: the autohinter's replacement state and the visual TrueType
// hint interpreter's command list.
#pragma once

#include <cstdint>

#include "kip/engine/dynarray.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/points.h"

namespace eng {

class CONTOUR;

// The autohinter's state: the glyph it works on, its master count and two
// hint replacement programs.
struct AUTOHINTSTATE {
  // Empties both programs and keeps the glyph and its master count.
  void SetUp(const CONTOUR* g);
  // Empties the second program, then the first.
  void Release() {
    second.RemoveAll();
    first.RemoveAll();
  }

  const CONTOUR* glyph = nullptr;
  int32_t masters = 0;
  DYNARRAY<HINTREPL> first;
  DYNARRAY<HINTREPL> second;
};

// One visual TrueType hint command: its kind, up to six point indices and
// (for some kinds) the slot of one of them (-1: none).  The hinting code
// derives its command kinds from it.
class TTH_COMMAND {
 public:
  TTH_COMMAND() = default;
  virtual ~TTH_COMMAND() = default;

  uint16_t kind = 0;
  int32_t points[6] = {-1, -1, -1, -1, -1, -1};
  int32_t count = 0;
  int32_t slot = -1;
};

// The interpreter's list of commands, which it owns.
class TTH_BASIC_INTERPRETER {
 public:
  TTH_BASIC_INTERPRETER() = default;
  // Clear, then the list goes.
  virtual ~TTH_BASIC_INTERPRETER() { Clear(); }
  TTH_BASIC_INTERPRETER(const TTH_BASIC_INTERPRETER&) = delete;
  TTH_BASIC_INTERPRETER& operator=(const TTH_BASIC_INTERPRETER&) = delete;

  // Deletes every command and empties the list.
  void Clear();
  // Takes ownership of a command; when the list cannot grow the command is
  // deleted and kErrNoMemory passes on.
  void Add(TTH_COMMAND* command);

  DYNARRAY<TTH_COMMAND*> commands;
  SPOINT point;
};

}  // namespace eng
