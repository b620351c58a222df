/*
 * Writes a Document as indented XML. XMLFilter emits the pieces to a stream, and EPARXMLExporter
 * walks the sections group by group and drives it. For each element the order is BeginElement, its
 * attributes, EndStartTag, then children and EndElement, unless the start tag was closed as empty.
 * These calls share depth_, so a missing or extra one shifts the indentation of what follows.
 */
#include "kip/epar/xml.h"

#include <cstdlib>

namespace epar {

SmartPtr<XMLFilter> XMLFilter::Create(const SmartPtr<IOStream>& stream) {
  if (!stream) return nullptr;
  return SmartPtr<XMLFilter>(new XMLFilter(stream));
}

void XMLFilter::Indent() {
  for (int i = 0; i < depth_; ++i) stream_->WriteString("\t");
}

// Leaves the tag open so that attributes can follow. Names are written unescaped and must already
// be valid XML names.
void XMLFilter::BeginElement(const char* name) {
  Indent();
  stream_->Printf("<%s", name);
  ++depth_;
}

void XMLFilter::IntAttribute(const char* name, int64_t number) {
  stream_->Printf(" %s=\"%lld\"", name, static_cast<long long>(number));
}

// Works on UTF-16 units and returns UTF-8 fit for a quoted attribute value.
std::string XMLFilter::Escape(const char16_t* text, size_t n) {
  std::u16string out;
  out.reserve(n);
  auto put = [&](const char* ascii) {
    while (*ascii != '\0') out.push_back(static_cast<char16_t>(*ascii++));
  };
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'&': put("&amp;"); continue;
      case u'<': put("&lt;"); continue;
      case u'>': put("&gt;"); continue;
      case u'"': put("&quot;"); continue;
      case u'\'': put("&apos;"); continue;
      // A parser turns a literal tab or line break in an attribute into a space; as character
      // references they survive.
      case u'\t': put("&#9;"); continue;
      case u'\n': put("&#10;"); continue;
      case u'\r': put("&#13;"); continue;
      default: break;
    }
    // XML 1.0 forbids these characters even as references, so the replacement character U+FFFD
    // stands in for them.
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      out.push_back(0xFFFD);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out.push_back(c);
      // Takes the low half as well, so the loop does not meet it again as a lone one: D83D DE00
      // passes through as a pair.
      out.push_back(text[++i]);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back(0xFFFD);  // a lone surrogate
    } else {
      out.push_back(c);
    }
  }
  // By now out holds no zero unit and no lone surrogate, so the conversion neither stops early nor
  // is refused for a single bad unit.
  char* utf8 = WideToUtf8(out.c_str());
  std::string result = utf8 != nullptr ? utf8 : "";
  std::free(utf8);
  return result;
}

void XMLFilter::TextAttribute(const char* name, const SmartPtr<UString>& text) {
  const char16_t* wide = text ? text->Wide() : nullptr;
  const std::string value = wide != nullptr ? Escape(wide, text->Length()) : std::string();
  stream_->Printf(" %s=\"", name);
  stream_->WriteString(value.c_str());
  stream_->WriteString("\"");
}

void XMLFilter::TextAttribute(const char* name, const char* utf8) {
  // Null or malformed UTF-8 gives no wide text, and the attribute is then written with an empty
  // value.
  char16_t* wide = Utf8ToWide(utf8);
  const std::string value = wide != nullptr ? Escape(wide, WideLength(wide)) : std::string();
  std::free(wide);
  stream_->Printf(" %s=\"", name);
  stream_->WriteString(value.c_str());
  stream_->WriteString("\"");
}

void XMLFilter::EndStartTag(bool empty) {
  if (empty) {
    stream_->WriteString("/>\n");
    // The element ends here, so EndElement must not follow.
    --depth_;
  } else {
    stream_->WriteString(">\n");
  }
}

void XMLFilter::EndElement(const char* name) {
  // Lowered before indenting, so the end tag lines up with its start tag.
  --depth_;
  Indent();
  stream_->Printf("</%s>\n", name);
}

SmartPtr<EPARXMLExporter> EPARXMLExporter::Create() { return SmartPtr<EPARXMLExporter>(new EPARXMLExporter); }

void EPARXMLExporter::Export(const SmartPtr<Document>& document, const SmartPtr<XMLFilter>& filter) {
  if (!document || !filter) return;
  filter->BeginElement("epar");
  filter->IntAttribute("version", document->Version());
  filter->EndStartTag(false);
  struct GroupNames {
    uint16_t group;
    const char* groupName;
    const char* sectionName;
  };
  for (const GroupNames& g : {GroupNames{kPermissions, "permissions", "permission"},
                              GroupNames{kInformations, "informations", "information"},
                              GroupNames{kRecommendations, "recommendations", "recommendation"}}) {
    const Document::SectionList* list = document->GroupSections(g.group);
    // A group without sections leaves no element at all.
    if (list == nullptr || list->empty()) continue;
    filter->BeginElement(g.groupName);
    filter->IntAttribute("count", static_cast<int64_t>(list->size()));
    filter->EndStartTag(false);
    for (const Section* s : *list) {
      filter->BeginElement(g.sectionName);
      // A number without a name in the vocabulary is written as the number itself, so nothing is
      // lost.
      if (const char* kindName = KindName(g.group, s->Kind()))
        filter->TextAttribute("kind", kindName);
      else
        filter->IntAttribute("kind", s->Kind());
      if (g.group != kInformations) {
        if (const char* valueName = ValueName(g.group, s->GetValue()))
          filter->TextAttribute("value1", valueName);
        else
          filter->IntAttribute("value1", s->GetValue());
        // 0xFFFF0000 is written as -65536, that is -1.0.
        filter->IntAttribute("value2", static_cast<int32_t>(s->GetNumber()));  // signed, as 16.16 numbers are
      }
      if (!s->HasStrings()) {
        filter->EndStartTag(true);
        // The section was closed as an empty element, so this must skip the EndElement at the
        // bottom of the loop.
        continue;
      }
      filter->EndStartTag(false);
      for (const auto& [language, text] : s->Strings()) {
        filter->BeginElement("string");
        filter->IntAttribute("languageID", language);
        filter->TextAttribute("value", text);
        filter->EndStartTag(true);
      }
      filter->EndElement(g.sectionName);
    }
    filter->EndElement(g.groupName);
  }
  filter->EndElement("epar");
}

}  // namespace epar
