#pragma once
// Private to the scene interchange library: the XML document classes it uses
// (TinyXML, used inside the SCN namespace) and the XML stream's reader index and
// element writer.
#include <tinyxml.h>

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
  // The child elements its fields are read from, listed at the first field
  // read; whether their names differ (case-insensitively), and where the search
  // for the next field starts then (fields are mostly read in written order).
  std::vector<const TiXmlElement*> fields;
  bool fieldsListed = false, fieldNamesUnique = false;
  size_t nextField = 0;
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

  void build();
};

}  // namespace SCN
