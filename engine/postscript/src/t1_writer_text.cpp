// The fixed PostScript text of the Type 1 writer: the closing lines, the
// OtherSubrs (the minimal set, and the set with flex), and the support
// procedures of multiple-master programs.  Lines end with CR.
#include "t1_writer_impl.h"

namespace eng {

namespace {

// Hint replacement (OtherSubr 3): interpreters that replace hints answer
// the subroutine number through startlock; others get 3 (a bare return).
#define KIP_T1_HINT_REPLACEMENT                                 \
  "{systemdict /internaldict known not\r"                       \
  "{pop 3}\r"                                                   \
  "{1183615869 systemdict /internaldict get exec\r"             \
  "dup /startlock known\r"                                      \
  "{/startlock get exec}\r"                                     \
  "{dup /strtlck known\r"                                       \
  "{/strtlck get exec}\r"                                       \
  "{pop 3}\r"                                                   \
  "ifelse}\r"                                                   \
  "ifelse}\r"                                                   \
  "ifelse\r"                                                    \
  "} executeonly\r"

const char* const kTexts[kTextCount] = {
    // kTextClosing
    "end\rend\rreadonly put\rput\rdup /FontName get exch definefont pop\rmark currentfile closefile\r",
    // kTextMinimalOtherSubrs
    "/OtherSubrs\r"
    "[ {} {} {}\r" KIP_T1_HINT_REPLACEMENT "] noaccess def\r",
    // kTextFullOtherSubrs: flex draws its two curves (interpreters that know
    // flex do it themselves); 1 and 2 collect the flex points; 3 hint
    // replacement.  Stack of OtherSubr 0: the reference point, six curve
    // points, the flex height and the end point.
    "/OtherSubrs\r"
    "[ {grestore 3 -1 roll pop 14 2 roll 12 6 roll curveto curveto exch 4 2 roll pop pop} executeonly\r"
    "{gsave currentpoint newpath moveto} executeonly\r"
    "{currentpoint grestore gsave currentpoint newpath moveto} executeonly\r" KIP_T1_HINT_REPLACEMENT
    "] noaccess def\r",
    // kTextOtherSubrsHeading
    "% OtherSubrs 0 to 2: flex; OtherSubr 3: hint replacement\r",
    // kTextOtherSubrsOpen
    "/OtherSubrs\r"
    "[ {} {} {}\r" KIP_T1_HINT_REPLACEMENT,
    // kTextOtherSubrsClose
    "] noaccess def\r",
    // kTextEmptyProcedures
    "{} {} {} {} {} {} {} {} {} {}\r",
    // kTextMMHeading
    "% Multiple-master support: makeblendedfont where the interpreter has none,\r"
    "% NormalizeDesignVector, ConvertDesignVector and findfont by instance name\r",
    // kTextMakeBlendedFont: a copy of the font with the weight vector, the
    // blend procedure and the blended font box.
    "systemdict /makeblendedfont known not {\r"
    "/makeblendedfont {\r"
    "exch dup length dict begin\r"
    "{1 index /FID ne 2 index /UniqueID ne and 2 index /XUID ne and {def} {pop pop} ifelse} forall\r"
    "dup length array copy /WeightVector exch def\r"
    "/$Blend [ WeightVector length 1 sub -1 1 {WeightVector exch get /mul cvx /exch cvx} for\r"
    "] cvx bind def\r"
    "currentdict end\r"
    "} bind def\r"
    "} if\r",
    // kTextFindFontWrapper: FontName_100_200_wt style names make an instance.
    "/$mmff_origfindfont where {pop save {false} stopped pop restore} {\r"
    "/$mmff_origfindfont /findfont load def\r"
    "} ifelse\r",
};

#undef KIP_T1_HINT_REPLACEMENT

}  // namespace

const char* T1FixedText(int block) { return block >= 0 && block < kTextCount ? kTexts[block] : ""; }

}  // namespace eng
