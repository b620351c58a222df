// Weight and width classes: the fixed tables between weight and width
// words ("Bold", "Condensed") and the numeric classes of OpenType and
// Windows metrics (weight 100 .. 1000, width 1 .. 9; class 0 stands for a
// multiple-master font spanning the axis).  Names compare ignoring ASCII
// case.
#pragma once

namespace eng {

inline constexpr int kWeightTableSize = 24;
inline constexpr int kWidthTableSize = 10;

// -1 for null; 0 when the name begins with "all" or "any"; the class of
// the first table entry equal to the whole name; -1 when none is.
int WeightClassFromName(const char* name);
// The weight-table entry that names a class (index 0, 1, 3, 7, 9, 11, 13,
// 14 or 15 by the class's band).
int WeightIndexForClass(int weightClass);
// The class of weight-table entry index; 400 outside 0 .. 23.
int WeightClassForIndex(int index);
// The name of weight-table entry index; null outside 0 .. 23.
const char* WeightTableName(int index);
// "Normal" for a negative class, "All" for 0, else the name of
// WeightIndexForClass(weightClass).
const char* WeightNameFromClass(int weightClass);
// The width name of a class 0 .. 9; null outside.
const char* WidthClassName(int widthClass);
// The width-table index of a width class read from a font file: the class.
int WidthIndexForClass(int widthClass);
// 5 for null.  Otherwise, ignoring case: 0 when the name begins with "all"
// or "any"; the class of a width name equal to the whole name; else the
// last width name 1 .. 9 the name contains; else 5.  ("All" is matched
// only as a prefix: a name merely containing "all", such as Small Caps or
// Tall, is no multiple-master width and gets 5, never class 0, which no
// OS/2 table may carry.)
int WidthClassFromName(const char* name);

}  // namespace eng
