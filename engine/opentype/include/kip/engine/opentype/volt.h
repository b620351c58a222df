// VOLT project text: the glyph-substitution part of a font's layout in the
// project form of Microsoft's VOLT, stored by the TrueType builder as the
// 'TSIV' table.  Glyph definitions (with Unicode value, glyph class and
// ligature components), the font's classes and the context groups as
// DEF_GROUP, scripts with their language systems and features, and the
// GSUB lookups; positioning lookups are not written.  Every line ends with
// one CR, never LF.
//
// Names are made safe for the format: a double quote or a control
// character inside a name becomes "_"; lookup names start with a letter
// and are unique ignoring case (a repeat gains "_2", "_3", ...), as are
// group names (a repeat gains "001", "002", ...).  A context lookup is
// written as one lookup per rule ("name-000", "name-001", ...), and a
// feature lists exactly those names.  Rules without a substitution (ignore
// rules) and lookups without any substitution are left out, so every
// LOOKUP a feature names is defined.
#pragma once

#include "kip/engine/opentype/ot_subtable.h"

namespace eng {

class FONT;
class OT_DATA;

// Appends the whole project text for the layout and the font's glyphs and
// classes.  Sets the group index of every context coverage.
void WriteVoltProject(OT_DATA& data, OT_TEXT& out, FONT* font);

}  // namespace eng
