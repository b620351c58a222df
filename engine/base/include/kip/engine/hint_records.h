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

// One visual TrueType hint command: its kind, its operands (`count` of the
// six slots meaningful), how many leading operands are point indices, and
// the slot of its stem operand (-1: none).  The hinting code derives its
// command kinds from it; made by CreateCommand it is the generic command
// of a kind, which only carries its operands.
class TTH_COMMAND {
 public:
  TTH_COMMAND() = default;
  virtual ~TTH_COMMAND() = default;

  // Sets kind, operand count, point count and stem slot from the table of
  // command kinds; false (nothing set) for a code that names no command.
  bool InitKind(int code);
  // Adds offset to the point operands.
  virtual void ShiftPoints(int32_t offset);
  // The queries of a command kind; the generic command answers 0 to all.
  // IsX: it works along x; IsY: along y; MovesPoint: it places point p;
  // IsReferencePoint: it measures from point p.
  virtual bool IsX() const { return false; }
  virtual bool IsY() const { return false; }
  virtual bool MovesPoint(int32_t /*p*/) const { return false; }
  virtual bool IsReferencePoint(int32_t /*p*/) const { return false; }

  uint16_t kind = 0;
  int32_t points[6] = {-1, -1, -1, -1, -1, -1};
  int32_t count = 0;
  int32_t pointCount = 0;
  int32_t slot = -1;
};

// The program holder: the commands in program order, which it owns, and
// the origin.  The stored program: the command count, per command its kind
// as one raw byte and its operands as integers, the integer 0, the origin.
class TTH_BASIC_INTERPRETER {
 public:
  TTH_BASIC_INTERPRETER() = default;
  // Clear, then the list goes.
  virtual ~TTH_BASIC_INTERPRETER() { Clear(); }
  TTH_BASIC_INTERPRETER(const TTH_BASIC_INTERPRETER&) = delete;
  TTH_BASIC_INTERPRETER& operator=(const TTH_BASIC_INTERPRETER&) = delete;

  // A new command of the kind (the caller owns it); null for a code that
  // names no command.
  virtual TTH_COMMAND* CreateCommand(int kind);
  // Deletes every command and empties the list.
  void Clear();
  // Takes ownership of a command; when the list cannot grow the command is
  // deleted and kErrNoMemory passes on.
  void Add(TTH_COMMAND* command);
  // Appends the stored program's commands, each with its point operands
  // shifted by pointShift; nothing for null bytes.  A command cut short by
  // the end of the data or by the next kind byte keeps the operands read
  // (an interpolation without its rounding kind gets -1).  The origin is
  // (0, 0) afterwards.  The count is outside data: commands are read only
  // while bytes remain.
  void LoadProgram(const uint8_t* bytes, int32_t length, int32_t pointShift);
  // A new buffer (MemAlloc; the caller frees it) holding the program, its
  // size in *length; null and 0 without commands.
  uint8_t* SaveProgram(int32_t* length) const;

  DYNARRAY<TTH_COMMAND*> commands;
  SPOINT point;  // the origin
};

}  // namespace eng
