#pragma once
// Private to the scene interchange library: the XML document classes it uses
// (TinyXML, used inside the SCN namespace) and the XML stream's reader index and
// element writer.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>
#include <string>

namespace SCN {

using TiXmlDocument = ::TiXmlDocument;
using TiXmlNode = ::TiXmlNode;
using TiXmlElement = ::TiXmlElement;
using TiXmlAttribute = ::TiXmlAttribute;
using TiXmlText = ::TiXmlText;

class ScnRecordStream;

// Parses a whole XML text into `doc` the guarded way both XML readers use: XML
// declarations are made plain processing instructions, element nesting deeper
// than 256 is refused before parsing, and the text is read byte by byte. On
// failure the parse errors are reported with the file name and false returned.
// `text` is changed (declarations made plain).
bool parseGuardedXml(std::string& text, const char* fileName, TiXmlDocument& doc);

// One open element while an XML stream is written. The start text (indentation,
// "<", name, attributes) and the body (child values) are held until the element's
// first child record begins or the element ends.
class XmlElementWriter {
 public:
  ScnRecordStream* stream = nullptr;
  std::string name;
  std::string startText;
  std::string bodyText;
  int depth = 1;
  bool childrenStarted = false;
};

struct XmlIndexEntry {
  const TiXmlElement* element = nullptr;
  int id = -1;
  int depth = 0;
  XmlIndexEntry* parent = nullptr;
  int position = 0;
  XmlIndexEntry* next = nullptr;
  XmlIndexEntry* previous = nullptr;
  // Its field texts in the index's table (listed at the first field read).
  uint32_t firstField = 0, fieldCount = 0;
  bool fieldsListed = false;
};

// A text a record's field can be read from: an attribute of the record's element
// (its name matched exactly) or a child element whose first node is text (its name
// matched ignoring case), with the name's length and its first letter lowered so
// that most names that differ are passed by without a compare.
struct XmlFieldText {
  const char* name = nullptr;
  const char* text = nullptr;
  size_t length = 0;
  int lowered = 0;
  bool attribute = false;
};

// The record elements of a parsed document, in document order, with one list per
// schema id of the entries not read yet.
class XmlRecordIndex {
 public:
  static constexpr int kStackSize = 64;

  TiXmlDocument document;
  std::deque<XmlIndexEntry> entries;
  XmlIndexEntry* heads[101] = {};
  XmlIndexEntry* current = nullptr;
  XmlIndexEntry* stack[kStackSize] = {};
  int stackDepth = 0;
  bool foundRoot = false;
  // The field texts of the entries read so far: each entry's attributes, then
  // its text children, in document order.
  std::vector<XmlFieldText> fieldTexts;

  void build();
  // The text of the entry's field `name`: its attribute of that name, else the
  // first child element of the name (any case) whose first node is text; null
  // when there is none.
  const char* fieldText(XmlIndexEntry& entry, const char* name);
};

}  // namespace SCN
