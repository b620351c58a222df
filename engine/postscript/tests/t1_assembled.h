// Small Type 1 fonts written as t1disasm text and assembled by t1asm
// (t1utils), for the reader's table tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "t1_support.h"

namespace eng::t1test {

struct FontText {
  std::string fontInfo;   // extra FontInfo lines
  std::string fontDict;   // extra font dictionary lines
  std::string matrix = "[0.001 0 0 0.001 0 0]";
  std::string encoding = "/Encoding StandardEncoding def";
  std::string priv;       // extra Private lines
  std::string lenIV;      // a "/lenIV n def" line, or nothing
  std::vector<std::string> subrs;
  // {name, charstring body}
  std::vector<std::pair<std::string, std::string>> glyphs;
  std::string afterFontInfo;  // lines right after the FontInfo dictionary

  std::string Build() const {
    std::string s = "%!PS-AdobeFont-1.0: Test-Regular 001.000\n10 dict begin\n/FontInfo 9 dict dup begin\n";
    s += "/version (001.002) readonly def\n/Notice (Test notice) readonly def\n/FullName (Test Regular) readonly def\n";
    s += "/FamilyName (Test) readonly def\n/Weight (Regular) readonly def\n/ItalicAngle -12.5 def\n";
    s += "/isFixedPitch false def\n/UnderlinePosition -120 def\n/UnderlineThickness 60 def\n";
    s += fontInfo + "end readonly def\n" + afterFontInfo;
    s += "/FontName /Test-Regular def\n/PaintType 0 def\n/FontType 1 def\n/FontMatrix " + matrix + " readonly def\n";
    s += encoding + "\n/FontBBox {-50 -250 1000 900} readonly def\n" + fontDict;
    s += "currentdict end\ncurrentfile eexec\ndup /Private 8 dict dup begin\n";
    s += "/RD{string currentfile exch readstring pop}executeonly def\n/ND{noaccess def}executeonly def\n";
    s += "/NP{noaccess put}executeonly def\n/BlueValues [-20 0 700 720] def\n/MinFeature{16 16}def\n/password 5839 def\n";
    s += lenIV + priv;
    s += "/Subrs " + std::to_string(subrs.size()) + " array\n";
    for (size_t i = 0; i < subrs.size(); ++i) s += "dup " + std::to_string(i) + " {\n" + subrs[i] + "\n} NP\n";
    s += "ND\n2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
    for (const auto& g : glyphs) s += "/" + g.first + " {\n" + g.second + "\n} ND\n";
    s += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    return s;
  }
};

// The standard flex and hint-replacement subroutines 0 to 3.
inline std::vector<std::string> StandardSubrs() {
  return {"3 0 callothersubr pop pop setcurrentpoint return", "0 1 callothersubr return",
          "0 2 callothersubr return", "return", "1 3 callothersubr pop callsubr return"};
}

// t1asm's output for the text (PFA with hexadecimal eexec when pfa, else
// PFB with blocks of at most blockLength bytes when it is given).
inline std::vector<uint8_t> Assemble(const std::string& text, bool pfa, int blockLength = 0) {
  std::string tool = ::kip::testing::FindTool("t1asm");
  if (tool.empty()) return {};
  char dir[] = "/tmp/kip_t1asm_XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string in = std::string(dir) + "/in.txt";
  const std::string out = std::string(dir) + "/out.bin";
  {
    std::ofstream f(in, std::ios::binary);
    f << text;
  }
  std::string cmd = tool + (pfa ? " -a" : " -b");
  if (blockLength > 0) cmd += " -l " + std::to_string(blockLength);
  cmd += " '" + in + "' '" + out + "'";
  RunCommand(cmd);
  std::vector<uint8_t> bytes = FileBytes(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  return bytes;
}

}  // namespace eng::t1test
