// The XML stream file encoding: the streaming element writer, the texts of values,
// and the reader's index over the parsed document.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SceneIO/ScnErrors.h"
#include "SceneIO/ScnNames.h"
#include "SceneIO/ScnRecordStream.h"
#include "SceneIO/ScnStreamFile.h"
#include "SceneIO/ScnTextParse.h"
#include "SceneIO/ScnXml.h"
#include "SceneIO/ScnXmlText.h"

namespace SCN {

namespace {

// Deeper element nesting than this is refused before the document is parsed, so
// that a crafted file cannot drive the parser's recursion without end.
constexpr int kMaxXmlNesting = 256;
constexpr int kMaxPeekIds = 11;

const char* Name(const char* fileName) { return fileName ? fileName : ""; }

std::string Indent(int depth) { return std::string(size_t(depth > 0 ? depth * 2 : 0), ' '); }

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '%' || c == '\'' || c == '~' || c >= 0x7F || c == '<' ||
         c == '>' || c == '&';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The deepest element nesting of a text, counted over start and end tags (comments,
// declarations and CDATA sections skipped); stops counting once `limit` is passed.
int NestingDepth(const char* p, int limit) {
  int depth = 0, deepest = 0;
  while (*p) {
    if (*p != '<') {
      p = std::strchr(p, '<');
      if (!p) break;
    }
    const char* close = nullptr;
    if (!std::strncmp(p, "<!--", 4)) {
      close = std::strstr(p + 4, "-->");
      p = close ? close + 3 : p + std::strlen(p);
      continue;
    }
    if (!std::strncmp(p, "<![CDATA[", 9)) {
      close = std::strstr(p + 9, "]]>");
      p = close ? close + 3 : p + std::strlen(p);
      continue;
    }
    if (p[1] == '?' || p[1] == '!' || p[1] == '/') {
      if (p[1] == '/' && depth > 0) --depth;
      close = std::strchr(p, '>');
      p = close ? close + 1 : p + std::strlen(p);
      continue;
    }
    ++depth;
    if (depth > deepest) deepest = depth;
    if (deepest > limit) return deepest;
    const char* q = p + 1;
    char quote = 0;
    while (*q && (quote || *q != '>')) {
      if (quote) {
        if (*q == quote) quote = 0;
      } else if (*q == '"' || *q == '\'') {
        quote = *q;
      }
      ++q;
    }
    if (*q == '>' && q[-1] == '/') --depth;
    p = *q ? q + 1 : q;
  }
  return deepest;
}

// The parser reads an XML declaration with its own quoting rules, even one inside an
// element, so that its end can differ from the first '>' the depth check assumes.
// Every "<?xml" (any case) is made a plain processing instruction, which both read
// up to the first '>'. The declaration's contents are not used.
void MakeDeclarationsPlain(std::string& text) {
  for (size_t at = text.find("<?"); at != std::string::npos; at = text.find("<?", at + 2))
    if (!strncasecmp(text.c_str() + at + 2, "xml", 3)) text[at + 2] = '_';
}

// The member-name rule without the fixed buffers, for texts taken from a file.
std::string MemberNameOf(const char* name) {
  std::string s(name ? name : "");
  if (s.size() >= 2 && s[0] == 'm' && s[1] >= 'A' && s[1] <= 'Z') {
    bool keep = s.size() >= 3 && s[2] >= 'A' && s[2] <= 'Z';
    s.erase(0, 1);
    if (!keep) s[0] = char(s[0] - 'A' + 'a');
  }
  return s;
}

}  // namespace

bool parseGuardedXml(std::string& text, const char* fileName, TiXmlDocument& doc) {
  MakeDeclarationsPlain(text);
  int depth = NestingDepth(text.c_str(), kMaxXmlNesting);
  if (depth > kMaxXmlNesting) {
    reportError("Error\tparsing\tfile '%s'\tas XML", Name(fileName));
    reportError("XML elements nested deeper than %d levels", kMaxXmlNesting);
    return false;
  }
  // Single-byte reading: in its UTF-8 mode the parser lets a lead byte swallow the
  // quote or '<' after it (which the depth check above cannot follow) and reads past
  // the text's end after a trailing lead byte. Bytes pass through unchanged either way.
  const char* start = text.c_str();
  if (!std::strncmp(start, "\xEF\xBB\xBF", 3)) start += 3;
  // Rows and columns are tracked only to report an error: a document that
  // fails is parsed again with tracking (the parser's default tab size).
  doc.SetTabSize(0);
  doc.Parse(start, nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error()) {
    doc.Clear();
    doc.SetTabSize(4);
    doc.Parse(start, nullptr, TIXML_ENCODING_LEGACY);
    reportError("Error\tparsing\tfile '%s'\tas XML", Name(fileName));
    reportError("XML\tparse\terror(%d)\ton Row:\t%d Column: %d", doc.ErrorId(), doc.ErrorRow(),
                doc.ErrorCol());
    reportError("XML\terror\tdescription: \"%s\"", doc.ErrorDesc());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Value texts

std::string floatText(float value) {
  if (value == FLT_MAX) return "FLT_MAX";
  if (value == -FLT_MAX) return "FLT_MIN";
  if (value == 1.0f) return "1";
  if (value == 0.0f) return "0";
  if (value == -1.0f) return "-1";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9f", double(value));
  if (std::strchr(buf, '.')) {
    size_t n = std::strlen(buf);
    while (n > 0 && buf[n - 1] == '0') buf[--n] = 0;
    if (n > 0 && buf[n - 1] == '.') buf[--n] = 0;
  }
  // Nine decimals lose small values; keep every value exact through a save.
  if (Bits(readFloatToken(buf)) == Bits(value)) return buf;
  std::snprintf(buf, sizeof buf, "%.9g", double(value));
  if (Bits(readFloatToken(buf)) == Bits(value)) return buf;
  char exact[80];
  std::snprintf(exact, sizeof exact, "%s$%08x", buf, unsigned(Bits(value)));
  return exact;
}

std::string escapeText(const char* text) {
  std::string out;
  if (!text) return out;
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (NeedsEscape(*p)) {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    } else {
      out += char(*p);
    }
  }
  return out;
}

std::string unescapeText(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    int hi, lo;
    if (*p == '%' && (hi = HexValue(p[1])) >= 0 && (lo = HexValue(p[2])) >= 0) {
      out += char(hi * 16 + lo);
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Writing

void ScnRecordStream::openXmlWrite() { beginBlock(SC_SCNSTREAM2, nullptr); }

void ScnRecordStream::xmlBegin(int schemaId) {
  if (current_) {
    XmlElementWriter* w = current_;
    if (!w->startText.empty()) {
      w->startText += ">\r\n";
      writeText(w->startText.data(), w->startText.size());
      w->startText.clear();
    }
    if (!w->bodyText.empty()) {
      writeText(w->bodyText.data(), w->bodyText.size());
      w->bodyText.clear();
    }
    w->childrenStarted = true;
  }
  auto* w = new XmlElementWriter();
  w->stream = this;
  const char* name = schemaElementNameOf(schemaId);
  w->name = name ? name : "";
  w->depth = int(elements_.size()) + 1;
  w->startText = Indent(w->depth) + "<" + w->name;
  elements_.push_back(w);
  current_ = w;
}

void ScnRecordStream::xmlEnd() {
  XmlElementWriter* w = current_;
  if (!w) return;
  std::string out;
  if (w->childrenStarted) {
    out = w->bodyText + Indent(w->depth) + "</" + w->name + ">\r\n";
  } else if (w->bodyText.empty()) {
    out = w->startText + "/>\r\n";
  } else {
    out = w->startText + ">\r\n" + w->bodyText + Indent(w->depth) + "</" + w->name + ">\r\n";
  }
  writeText(out.data(), out.size());
  elements_.pop_back();
  delete w;
  current_ = elements_.empty() ? nullptr : elements_.back();
}

void ScnRecordStream::xmlValue(const char* name, const char* text, bool attribute) {
  XmlElementWriter* w = current_;
  if (!w || !name) return;
  // Once a child record has begun the start tag is already written; a late
  // attribute then goes into the body as a child element, which reads the same.
  if (attribute && !w->childrenStarted) {
    w->startText += std::string(" ") + name + "=\"" + text + "\"";
    return;
  }
  w->bodyText += Indent(w->depth + 1) + "<" + name + ">" + text + "</" + name + ">\r\n";
}

void ScnRecordStream::xmlArray(const char* name, const std::vector<std::string>& items,
                               int perLine) {
  XmlElementWriter* w = current_;
  if (!w || !name) return;
  std::string& b = w->bodyText;
  b += Indent(w->depth + 1) + "<" + name + ">";
  bool anyBreak = false, endedLine = false;
  for (size_t i = 0; i < items.size(); ++i) {
    b += items[i];
    endedLine = (i + 1) % size_t(perLine) == 0;
    if (endedLine) {
      b += "\r\n" + Indent(w->depth + 2);
      anyBreak = true;
    }
  }
  if (!endedLine && anyBreak) b += "\r\n" + Indent(w->depth + 1);
  b += std::string("</") + name + ">\r\n";
}

void ScnRecordStream::closeXmlWriters() {
  for (XmlElementWriter* w : elements_) delete w;
  elements_.clear();
  current_ = nullptr;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// The schema id of a record element's name (-1 for a field or an unknown
// element): a lookup made once, the first id of a name winning as a scan of
// the ids in order would.
int RecordIdOfElement(const char* name) {
  static const std::unordered_map<std::string_view, int> ids = [] {
    std::unordered_map<std::string_view, int> m;
    for (int i = 0; i < 101; ++i)
      if (const char* n = schemaElementNameOf(i)) m.emplace(n, i);
    return m;
  }();
  const auto it = ids.find(name);
  return it == ids.end() ? -1 : it->second;
}

}  // namespace

void XmlRecordIndex::build() {
  struct Pending {
    const TiXmlElement* element;
    int depth;
    XmlIndexEntry* parent;
  };
  std::vector<Pending> todo;
  auto pushChildren = [&](const TiXmlNode* node, int depth, XmlIndexEntry* parent) {
    size_t mark = todo.size();
    for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement())
      todo.push_back({e, depth, parent});
    std::reverse(todo.begin() + long(mark), todo.end());  // visit in document order
  };
  XmlIndexEntry* tails[101] = {};
  pushChildren(&document, 1, nullptr);
  while (!todo.empty()) {
    Pending p = todo.back();
    todo.pop_back();
    const char* name = p.element->Value();
    int id = -1;
    if (name && !std::strcmp(name, "SCNSTREAM")) {
      reportWarning("%s", "This old version of ScnStream is no longer supported.\r\n");
    } else if (name && !std::strcmp(name, "SCNSTREAM2")) {
      id = SC_SCNSTREAM2;
      foundRoot = true;
    } else if (name) {
      id = RecordIdOfElement(name);
    }
    XmlIndexEntry* self = p.parent;
    if (id >= 0) {
      entries.push_back(XmlIndexEntry());
      XmlIndexEntry& e = entries.back();
      e.element = p.element;
      e.id = id;
      e.depth = p.depth;
      e.parent = p.parent;
      e.position = int(entries.size()) - 1;
      e.previous = tails[id];
      if (tails[id]) tails[id]->next = &e;
      else heads[id] = &e;
      tails[id] = &e;
      self = &e;
    }
    pushChildren(p.element, p.depth + 1, self);
  }
  fieldTexts.reserve(entries.size() * 4);
}

bool ScnRecordStream::openXmlRead(const char* fileName) {
  file_->seek(0, SEEK_END);
  long length = file_->tell();
  file_->seek(0, SEEK_SET);
  std::string text(length > 0 ? size_t(length) : 0, '\0');
  if (!text.empty() && file_->read(&text[0], 1, text.size()) != text.size()) {
    fail("%s", "Read failure loading ScnStream file.");
    return false;
  }
  dropFile();  // the whole document is in memory now
  index_ = new XmlRecordIndex();
  if (!parseGuardedXml(text, fileName, index_->document)) {
    ok_ = false;
    return false;
  }
  index_->build();
  if (!index_->foundRoot) {
    reportError("%s", "Valid XML file but does not appear to contain any SCNSTREAM data.");
    ok_ = false;
    return false;
  }
  return true;
}

bool ScnRecordStream::xmlBeginRead(int schemaId, const char* name) {
  if (!index_ || schemaId < 0 || schemaId >= 101) return false;
  XmlRecordIndex& x = *index_;
  XmlIndexEntry* head = x.heads[schemaId];
  if (!head) return false;
  if (x.current && head->parent != x.current) return false;
  if (name) {
    if (const char* id = head->element->Attribute("id")) {
      if (strcasecmp(MemberNameOf(name).c_str(), MemberNameOf(id).c_str()) != 0) return false;
    }
  }
  if (x.stackDepth < XmlRecordIndex::kStackSize) x.stack[x.stackDepth++] = x.current;
  x.current = head;
  x.heads[schemaId] = head->next;
  return true;
}

void ScnRecordStream::xmlEndRead() {
  if (!index_ || index_->stackDepth == 0) return;
  index_->current = index_->stack[--index_->stackDepth];
}

bool ScnRecordStream::xmlPeek(const int* ids, int* found) {
  if (!index_) return false;
  XmlRecordIndex& x = *index_;
  const XmlIndexEntry* best = nullptr;
  for (int i = 0; i < kMaxPeekIds && ids[i] >= 0; ++i) {
    if (ids[i] >= 101) continue;
    const XmlIndexEntry* head = x.heads[ids[i]];
    if (head && head->parent == x.current && (!best || head->position < best->position))
      best = head;
  }
  if (!best) return false;
  if (found) *found = best->id;
  return true;
}

const char* XmlRecordIndex::fieldText(XmlIndexEntry& entry, const char* name) {
  if (!entry.fieldsListed) {
    entry.fieldsListed = true;
    entry.firstField = uint32_t(fieldTexts.size());
    XmlFieldText f;
    f.attribute = true;
    for (const TiXmlAttribute* a = entry.element->FirstAttribute(); a; a = a->Next()) {
      f.name = a->Name();
      f.text = a->Value();
      if (!f.name || !f.text) continue;
      f.length = std::strlen(f.name);
      f.lowered = std::tolower(static_cast<unsigned char>(f.name[0]));
      fieldTexts.push_back(f);
    }
    f.attribute = false;
    for (const TiXmlElement* c = entry.element->FirstChildElement(); c; c = c->NextSiblingElement()) {
      const TiXmlNode* first = c->FirstChild();
      if (!c->Value() || !first || !first->ToText()) continue;
      f.name = c->Value();
      f.text = first->Value();
      f.length = std::strlen(f.name);
      f.lowered = std::tolower(static_cast<unsigned char>(f.name[0]));
      fieldTexts.push_back(f);
    }
    entry.fieldCount = uint32_t(fieldTexts.size()) - entry.firstField;
  }
  const size_t length = std::strlen(name);
  const int lowered = std::tolower(static_cast<unsigned char>(name[0]));
  const XmlFieldText* f = fieldTexts.data() + entry.firstField;
  // Attributes come first in the table, so that one of the name wins over a child.
  for (uint32_t k = 0; k < entry.fieldCount; ++k, ++f) {
    if (f->length != length || f->lowered != lowered) continue;
    if (f->attribute ? std::memcmp(f->name, name, length) == 0 : strcasecmp(f->name, name) == 0) return f->text;
  }
  return nullptr;
}

const char* ScnRecordStream::xmlFieldText(const char* name) {
  if (!index_ || !index_->current || !name) return nullptr;
  return index_->fieldText(*index_->current, name);
}

}  // namespace SCN
