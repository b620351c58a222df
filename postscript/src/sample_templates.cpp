// The LIST resources of the sample jobs, one text per list (lines end with
// LF; no empty line, which would end a template).  A caret and one
// character is a field: "^3" the date, "^G" the output em, "^W" the ascent
// over the em, "^M" the names of the Mac OS Roman codes 128 to 255.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kip/postscript/sample_job.h"

namespace kip {
namespace {

// Holds the PostScript prologues and label texts of the sample jobs, each line found by list name
// and line number. The texts are string literals, so the pointers stay valid for the whole run and
// nobody frees them. Lists() cuts each text into lines once, on the first lookup, and
// PSSampleTemplateLine hands out copies of single lines. Caret fields pass through as they stand,
// so they have to be filled in after the lookup.
struct ListText {
  // Must differ from the other names, because Lists() files the lines under it and a later entry
  // of the same name would replace the earlier one.
  const char* name;
  const char* text;
};

// Lines are addressed by number, so adding or removing one shifts the later lines of its list: in
// PageHeader, "Left:" is 7 and "Width:" is both 4 and 23. The lists also lean on one another when
// printed. SampleHeader opens the Dummy dictionary that showpage later writes to, and
// RecodeStrings defines RF, which PageHeaderPS calls for its label font, so both go out before it.
// Inside PageHeaderPS, showpage has to be defined ahead of _NextLine and Key_Get_XY: bind would
// otherwise tie those to the system operator and skip the page range test.
const ListText kLists[] = {
    {"SampleHeader", R"PS(statusdict /waittimeout 600 put
%%BeginDocument printsample
/Dummy 110 dict def Dummy begin
)PS"},
    {"PageHeader", R"PS(Size:
Font:
File:
Width:
Notice:
Text:
Left:
Top:
Right:
Bottom:
Key:
Octal:
Hex:
Decimal:
Kerning
All Chars
Sample
PS File
Text File
Key Map
Selected
Offset:
Width:
Undefined
% of em
units
Pair
Printed by Kipwriter 5.0 on ^3
Kerned pair
)PS"},
    {"RecodeStrings", R"PS(/CD{dup length dict begin{1 index/FID ne 2 index/UniqueID ne and{def}{pop pop}ifelse}forall currentdict end}bind def
/MN{1 index length 1 index length add string dup 0 4 index putinterval dup 4 -1 roll length 4 -1 roll putinterval}bind def
/RC{dup 7 1 index length 7 sub getinterval cvn findfont CD dup/Encoding MacVec put exch cvn exch definefont pop}bind def
/RF{dup cvn FontDirectory exch known{pop}{RC}ifelse}bind def
/MacVec 256 array def
MacVec 0/Helvetica findfont/Encoding get 0 128 getinterval putinterval
MacVec 127/DEL put MacVec 39/quotesingle put MacVec 96/grave put
0[/NUL/Eth/eth/Lslash/lslash/Scaron/scaron/Yacute/yacute/HT/LF/Thorn/thorn/CR/Zcaron/zcaron
/DLE/DC1/DC2/DC3/DC4/onehalf/onequarter/onesuperior/threequarters/threesuperior/twosuperior
/brokenbar/minus/multiply/RS/US]{MacVec 2 index 3 -1 roll put 1 add}forall pop
128[^M]{MacVec 2 index 3 -1 roll put 1 add}forall pop
)PS"},
    {"PageHeaderPS", R"PS(/B{bind def}bind def
/xdf{exch def}B
/_dr{transform round exch round exch itransform}B
/_m{_dr moveto}B
/_l{_dr lineto}B
/r_m{currentpoint 4 2 roll exch 4 -1 roll add 3 1 roll add _m}B
/r_l{currentpoint 4 2 roll exch 4 -1 roll add 3 1 roll add _l}B
/RTA{r_l}B
/RCTA{rcurveto}B
/CorrectPage{CurPage Last_Page gt Last_Page 9999 ne and{quit}if CurPage First_Page ge}B
/showpage{CorrectPage{systemdict/showpage get exec}{erasepage initgraphics}ifelse
Dummy/CurPage CurPage 1 add put userdict/KipPageOpen false put}B
/storerect{4 -1 roll 8 add 4 -1 roll 8 add 4 -1 roll 8 sub 4 -1 roll 8 sub/top xdf/right xdf/bottom xdf/left xdf}B
/imagearea{gsave initclip clippath pathbbox grestore storerect}B
/descFont/|______Helvetica def
(|______Helvetica)RF
/hairwid{1 0 idtransform dup mul exch dup mul add sqrt .24 lt{.25}{0}ifelse}B
/hairline{hairwid setlinewidth}B
/rectpath{newpath 3 index 3 index moveto 1 index 3 index lineto 1 index 1 index lineto 3 index 1 index lineto closepath pop pop pop pop}B
/rrectpath{exch 3 index add 3 1 roll 1 index exch sub exch 3 -1 roll exch rectpath}B
/vline{3 1 roll newpath moveto 0 exch rlineto stroke}B
/hline{3 1 roll newpath moveto 0 rlineto stroke}B
/_em ^G def
/_ascper ^W def
/_ascent _em _ascper mul def
/_descent _em _ascent sub def
/_lmove 3 def/_smove 2 def/butcolor .9 def/tw2 12 def
/twa{6 add}B
/tws{6 sub}B
/do_cr_wrap true def
/WrapDict 35 dict def WrapDict begin/_ch 1 string def/_space( )def/_leading 12 def/_inited false def end
/_InitText{WrapDict begin _inited not{imagearea/_leftm left def/_rightm right def/_topm top def/_botm bottom def/_inited true def}if end}B
/_SetLeading{WrapDict begin/_leading xdf end}B
/_GetLeading{WrapDict/_leading get}B
/_ScaleFont{dup _SetLeading scalefont}B
/_SetSpace{WrapDict begin/_space xdf end}B
/_SetLM{_InitText WrapDict begin/_leftm xdf end}B
/_GetLM{_InitText WrapDict/_leftm get}B
/_SetRM{_InitText WrapDict begin/_rightm xdf end}B
/_GetRM{_InitText WrapDict/_rightm get}B
/_SetTM{_InitText WrapDict begin/_topm xdf end}B
/_GetTM{_InitText WrapDict/_topm get}B
/_SetBM{_InitText WrapDict begin/_botm xdf end}B
/_GetBM{_InitText WrapDict/_botm get}B
/DoSetup{}def
/_SetPageHeader{Dummy/_PageHeaderProc 3 -1 roll put}B
/_PageHeaderProc{}def
/_DoPageHeader{_PageHeaderProc userdict/KipPageOpen true put _GetLM _GetTM _GetLeading sub moveto DoSetup}B
/_MoveX{currentpoint exch pop moveto}B
/_MoveY{currentpoint pop exch moveto}B
/_RMoveX{0 rmoveto}B
/_RMoveY{0 exch rmoveto}B
/XPer_to_Abs{_GetRM _GetLM sub mul}B
/Abs_to_XPer{_GetRM _GetLM sub div}B
/Str_WidX_to_XPer{stringwidth pop Abs_to_XPer}B
/_Per_MoveX{XPer_to_Abs _GetLM add _MoveX}B
/_Per_RMoveX{XPer_to_Abs _RMoveX}B
/_NextLine{_GetLM currentpoint exch pop _GetLeading sub dup _GetBM lt{pop pop showpage _DoPageHeader}{moveto}ifelse}B
/_IntToChar{WrapDict/_ch get dup 0 4 -1 roll put}B
/cr_wrap{dup 13 eq 1 index 10 eq or do_cr_wrap and{pop _NextLine true}{false}ifelse}B
/_WrapShow{{cr_wrap not{_IntToChar dup stringwidth pop currentpoint pop add _GetRM gt{_NextLine}if show}if}forall}B
/_WrapSpaceShow{_WrapShow}B
/_PageHeaderDict 39 dict def _PageHeaderDict begin/boxsize 57 def/_hdldsize 12 def/_hdchsize 10 def end
/_rbut{_PageHeaderDict begin/bh xdf/bw xdf/by xdf/bx xdf
0 setgray bx by bw bh rrectpath fill
.6 setgray bx by bw _smove sub bh _smove sub rrectpath fill
1 setgray bx by bw _lmove sub bh _lmove sub rrectpath fill
butcolor setgray bx _smove add by _smove sub bw _lmove _smove add sub bh _lmove _smove add sub rrectpath fill end}B
/_ibut{0 setgray 4 copy rectpath fill 1 setgray 2 sub 4 -1 roll 2 add 4 1 roll rectpath fill}B
/_PageHeader{_PageHeaderDict begin/title xdf imagearea
/fw right left sub def/fh boxsize 12 add def
.9 setgray left top fw fh rrectpath fill
0 setgray hairline left top fw fh rrectpath stroke
/bx left 6 add def/bt top 6 sub def/bw fw 3 div 12 sub def
bx bt bw boxsize _rbut
/il bx bw add 6 add def/ir right 6 sub def/it bt 2 sub def/ib bt boxsize sub 2 add def
il ib ir it _ibut
0 setgray descFont findfont boxsize 3 div scalefont setfont
bw title stringwidth pop sub 2 div bx add bt boxsize .6 mul sub moveto title show end}B
/InsetShow{_PageHeaderDict begin/xf xdf/lno xdf/txt xdf gsave
il ib ir il sub it ib sub rectclip 0 setgray descFont findfont 10 scalefont setfont
il 6 add ir il sub 12 sub xf mul add it lno 12 mul sub moveto txt show grestore end}B
/NoticeShow{_PageHeaderDict begin/clipl xdf/nl xdf/xf xdf/lno xdf/txt xdf gsave
il it clipl 12 mul sub nl 12 mul sub ir il sub nl 12 mul rectclip 0 setgray descFont findfont 10 scalefont setfont
/x0 il 6 add ir il sub 12 sub xf mul add def/xm ir 6 sub def/cy it lno 12 mul sub def x0 cy moveto
txt{( )search{exch pop dup stringwidth pop currentpoint pop add xm gt currentpoint pop x0 gt and
{/cy cy 12 sub def x0 cy moveto}if show( )show}{dup stringwidth pop currentpoint pop add xm gt currentpoint pop x0 gt and
{/cy cy 12 sub def x0 cy moveto}if show exit}ifelse}loop grestore end}B
/ibutdict 8 dict def/rbutdict 8 dict def
/Key_Map_Dict 37 dict def Key_Map_Dict begin/_smallsize 6 def/num_x_pos 8 def/num_y_pos 8 def/xpos 0 def/ypos 0 def
/_perasc _ascper def/_perdesc 1 _ascper sub def end
/per_to_pos{exch .5 add .12 mul _GetRM _GetLM sub mul _GetLM add exch 1 add .12 mul _GetTM _GetBM sub mul _GetTM exch sub}B
/Init_Key_Pos{Key_Map_Dict begin/xpos 0 def/ypos 0 def end}B
/Next_Line{Key_Map_Dict begin/xpos 0 def/ypos ypos 1 add def end}B
/Key_Next_Char{Key_Map_Dict begin/xpos xpos 1 add def xpos num_x_pos ge{/xpos 0 def/ypos ypos 1 add def}if end}B
/Key_Get_XY{Key_Map_Dict/ypos get Key_Map_Dict/num_y_pos get ge{showpage _DoPageHeader Init_Key_Pos}if
Key_Map_Dict/xpos get Key_Map_Dict/ypos get per_to_pos Key_Next_Char}B
/Key_Map_Char{Key_Map_Dict begin/gray xdf/size xdf/offset xdf/y xdf/x xdf/code xdf/char xdf/mapOffset xdf/offsetFlag xdf/mapWidth xdf/width xdf
/desc size _descent mul _em div def/ox x offsetFlag{size offset mul _em div sub}if def
gsave x y x size add y size add rectpath gsave gray setgray fill grestore
0 setgray hairline[.24 1.44]0 setdash stroke[]0 setdash
x y desc add size hline
offsetFlag{x size width offset sub mul _em div add y size vline ox y size vline
newpath x 2 sub y size 2 div add moveto -5 3 rlineto 0 -6 rlineto closepath fill}
{x size width mul _em div add y size vline}ifelse
gsave x y size size 1.25 mul rectclip ox y desc add moveto char show grestore
descFont findfont _smallsize scalefont setfont
x size 2 div add code stringwidth pop 2 div sub y 7.5 sub moveto code show
gsave x 2 sub y translate 90 rotate 0 0 moveto mapOffset show grestore
gsave x size add _smallsize add y translate 90 rotate 0 0 moveto mapWidth show grestore
grestore ox y desc add moveto end}B
)PS"},
};

const std::map<std::string, std::vector<std::string>>& Lists() {
  // A function static is built on the first call, and only once even if several threads arrive
  // together. The lambda lets a loop fill the map while the map itself stays const.
  static const std::map<std::string, std::vector<std::string>> lists = [] {
    std::map<std::string, std::vector<std::string>> out;
    for (const ListText& l : kLists) {
      std::vector<std::string> lines;
      const char* p = l.text;
      // Stops at the closing zero byte, so the LF that ends the last line opens no empty line
      // after it: the SampleHeader text gives three lines, not four.
      while (*p) {
        const char* e = std::strchr(p, '\n');
        // The last line may lack its LF; it then runs to the end of the text.
        if (!e) e = p + std::strlen(p);
        // The range leaves out the LF, so whoever prints the line has to add the line end.
        lines.emplace_back(p, e);
        // Steps over the LF, but stays on the zero byte if there was none; one step further would
        // read beyond the literal.
        p = *e ? e + 1 : e;
      }
      // Moving spares a copy of each string; the vector is not read again in this pass.
      out[l.name] = std::move(lines);
    }
    return out;
  }();
  return lists;
}

}  // namespace

std::string PSSampleTemplateLine(const std::string& list, int line) {
  const auto& lists = Lists();
  const auto it = lists.find(list);
  if (it == lists.end() || line < 1 || static_cast<size_t>(line) > it->second.size()) return {};
  return it->second[static_cast<size_t>(line) - 1];
}

}  // namespace kip
