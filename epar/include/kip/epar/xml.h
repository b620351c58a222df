// XML export of a licence abstract.  Attribute values are escaped (& < > "
// ' as entities; tab, line feed and carriage return as character
// references; other control characters, non-characters U+FFFE/U+FFFF and
// lone surrogates as U+FFFD), so every export is well-formed XML that
// parses back to the same texts.
//
//   <epar version="1">
//   \t<permissions count="1">
//   \t\t<permission kind="COMPRESSION" value1="NONE" value2="0"/>
//   \t</permissions>
//   ...
//   </epar>
#pragma once

#include <cstdint>
#include <string>

#include "kip/epar/document.h"
#include "kip/epar/stream.h"

namespace epar {

class XMLFilter : public Object {
 public:
  static SmartPtr<XMLFilter> Create(const SmartPtr<IOStream>& stream);
  const char* ClassName() const override { return "XMLFilter"; }

  void BeginElement(const char* name);
  void IntAttribute(const char* name, int64_t number);
  void TextAttribute(const char* name, const SmartPtr<UString>& text);
  void TextAttribute(const char* name, const char* utf8);
  // Ends the start tag: "/>" and one level up for an empty element.
  void EndStartTag(bool empty);
  void EndElement(const char* name);
  void Indent();
  int Depth() const { return depth_; }

  // The attribute-value form of a UTF-16 text, as UTF-8.
  static std::string Escape(const char16_t* text, size_t n);

 private:
  explicit XMLFilter(const SmartPtr<IOStream>& stream) : stream_(stream) {}
  SmartPtr<IOStream> stream_;
  int depth_ = 0;
};

class EPARXMLExporter : public Object {
 public:
  static SmartPtr<EPARXMLExporter> Create();
  const char* ClassName() const override { return "EPARXMLExporter"; }
  void Export(const SmartPtr<Document>& document, const SmartPtr<XMLFilter>& filter);

 private:
  EPARXMLExporter() = default;
};

}  // namespace epar
