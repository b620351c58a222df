// XML export: the layout of the worked example, names and numbers, and
// texts that must survive escaping (checked with xmllint and Python).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kip/epar/manager.h"
#include "kip/epar/xml.h"
#include "kip/testing/oracles.h"
#include "test_support.h"

namespace epar {
namespace {

namespace fs = std::filesystem;

// Exports documents to XML and checks the result at two levels. Export() writes into a memory
// stream and returns its content as a string, which the first tests compare whole or search for
// single elements. The last test goes through the manager to a real file and lets outside parsers
// read it, since only a parser can show that escaped texts come back unchanged.
std::string Export(const SmartPtr<Document>& d) {
  SmartPtr<IOMStream> out = IOMStream::CreateEmpty();
  EPARXMLExporter::Create()->Export(d, XMLFilter::Create(SmartPtr<IOStream>(out)));
  return std::string(reinterpret_cast<const char*>(out->Data()), out->DataSize());
}

TEST(XMLTest, TenLineExample) {
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> p = Section::Create(kPermissions, kind::COMPRESSION);
  p->SetValue(value::NONE);
  d->AddSection(p);
  SmartPtr<Section> i = Section::Create(kInformations, kind::FULL_EULA_URL);
  i->SetString(UString::FromUtf8("abc"), kEnglish);
  d->AddSection(i);
  EXPECT_EQ(Export(d),
            "<epar version=\"1\">\n"
            "\t<permissions count=\"1\">\n"
            "\t\t<permission kind=\"COMPRESSION\" value1=\"NONE\" value2=\"0\"/>\n"
            "\t</permissions>\n"
            "\t<informations count=\"1\">\n"
            "\t\t<information kind=\"FULL_EULA_URL\">\n"
            "\t\t\t<string languageID=\"1033\" value=\"abc\"/>\n"
            "\t\t</information>\n"
            "\t</informations>\n"
            "</epar>\n");
  // A group without sections gets no element at all, so an empty document is just the root's two
  // tags, while a null document writes nothing.
  EXPECT_EQ(Export(Document::Create(1)), "<epar version=\"1\">\n</epar>\n");
  EXPECT_EQ(Export(nullptr), "");
}

TEST(XMLTest, NamesOrNumbers) {
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> r = Section::Create(kRecommendations, 1);
  r->SetValue(36);
  // -2 in 16.16 is -2 x 65536 = -131072. The section keeps it unsigned, as 4294836224, so the
  // exporter has to print it as a signed number to give the expected value2.
  r->SetNumber(static_cast<uint32_t>(FixedFromInt(-2)));
  d->AddSection(r);
  SmartPtr<Section> p = Section::Create(kPermissions, 40);  // a kind without name
  p->SetValue(30);                                          // a value without name
  d->AddSection(p);
  const std::string xml = Export(d);
  EXPECT_NE(xml.find("<recommendation kind=\"XY_SCALING\" value1=\"XY_SCALING_Y_MAXIMUM\" value2=\"-131072\"/>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<permission kind=\"40\" value1=\"30\" value2=\"0\"/>"), std::string::npos) << xml;
  // Permissions come before recommendations whatever the order of adding.
  EXPECT_LT(xml.find("<permissions"), xml.find("<recommendations"));
}

TEST(XMLTest, EscapedTextsParseBackUnchanged) {
  std::string xmllint;
  KIP_REQUIRE_TOOL(xmllint, "xmllint");
  // Markup characters, the three whitespace controls and a text beyond the
  // BMP come back as they were; other controls become U+FFFD.
  struct Case {
    const char16_t* text;
    const char* expectedHex;  // UTF-8 of the parsed value
  };
  // The texts end up in an attribute, where an XML parser turns a literal tab or line feed into a
  // space, so they survive only as character references. Spaces in the hex are for reading and may
  // even split a byte: the second case is 74 61 62 09 6c 66 0a 63 72 0d. The bell becomes efbfbd,
  // U+FFFD in UTF-8.
  const Case cases[] = {
      {u"a<b>&c\"d'e", "613c623e2663226427 65"},
      {u"tab\tlf\ncr\r", "7461620 96c660a6372 0d"},
      {u"bell\u0007nul", "62656c6cefbfbd6e756c"},
      {u"\U0001F600 \u00E9", "f09f9880 20c3a9"},
  };
  SmartPtr<Document> d = Document::Create(1);
  // One section per case, in order: the script prints the values in document order, so its nth
  // line belongs to the nth case.
  for (const Case& c : cases) {
    SmartPtr<Section> s = Section::Create(kInformations, kind::FULL_EULA_URL);
    s->SetString(UString::FromWide(c.text), kEnglish);
    d->AddSection(s);
  }
  // The process id keeps test runs going on at the same time from writing over each other's file.
  const fs::path path = fs::path(::testing::TempDir()) / ("epar_escaped_" + std::to_string(::getpid()) + ".xml");
  ASSERT_EQ(EPARManager::Instance().ExportXML(path.c_str(), d), kSuccess);
  EXPECT_EQ(std::system(("'" + xmllint + "' --noout '" + path.string() + "'").c_str()), 0);

  KIP_REQUIRE_PYTHON_MODULE("xml.etree.ElementTree");
  // Printing the UTF-8 bytes as hex keeps the output plain ASCII, one line per value, whatever the
  // text or the console's encoding.
  const std::string command = std::string(kip::testing::Python()) +
                              " -c 'import sys, xml.etree.ElementTree as E; "
                              "[print(s.get(\"value\").encode().hex()) for s in E.parse(sys.argv[1]).iter(\"string\")]' '" +
                              path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // Holds a value of up to 127 bytes: 254 digits, the newline and the terminator. fgets keeps the
  // newline, so the comparison adds one to the expected text.
  char line[256];
  for (const Case& c : cases) {
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    std::string expected = c.expectedHex;
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    EXPECT_EQ(std::string(line), expected + "\n");
  }
  ::pclose(pipe);
  fs::remove(path);
}

}  // namespace
}  // namespace epar
