#include "Misc/ConfigNode.h"

#include <tinyxml.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Misc/CVar.h"
#include "Misc/LogMgr.h"
#include "Platform/DataPath.h"
#include "Platform/FileStatus.h"
#include "Platform/LittleEndian.h"

void ConfigAttribute::GetValues(std::vector<CVar>& out) const {
  out.clear();
  CVar scratch;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && value[i] == ' ') ++i;
    if (i == value.size()) break;
    size_t end = value.find(' ', i);
    if (end == std::string::npos) end = value.size();
    scratch.SetString(value.substr(i, end - i));
    out.push_back(scratch);
    i = end;
  }
}

ConfigNode::~ConfigNode() {
  for (ConfigAttribute* a : attributes) delete a;
  for (ConfigNode* c : children) delete c;
}

ConfigNode* ConfigNode::GetChild(const char* childName) const {
  if (!childName) return nullptr;
  for (ConfigNode* c : children)
    if (c->name == childName) return c;
  return nullptr;
}

ConfigNode* ConfigNode::GetChildAt(int index) const {
  if (index < 0 || size_t(index) >= children.size()) return nullptr;
  return children[size_t(index)];
}

ConfigNode* ConfigNode::GetChildByPath(const char* path) const {
  if (!path) return nullptr;
  const ConfigNode* node = this;
  std::string rest = path;
  for (;;) {
    size_t slash = rest.find('/');
    std::string segment = slash == std::string::npos ? rest : rest.substr(0, slash);
    ConfigNode* next = node->GetChild(segment.c_str());
    if (!next) return nullptr;
    if (slash == std::string::npos) return next;
    node = next;
    rest.erase(0, slash + 1);
  }
}

ConfigAttribute* ConfigNode::GetAttribute(const char* attributeName) const {
  if (!attributeName) return nullptr;
  for (ConfigAttribute* a : attributes)
    if (a->name == attributeName) return a;
  return nullptr;
}

ConfigAttribute* ConfigNode::GetAttributeAt(int index) const {
  if (index < 0 || size_t(index) >= attributes.size()) return nullptr;
  return attributes[size_t(index)];
}

void ConfigNode::GetPath(std::string& out) const {
  out.clear();
  for (const ConfigNode* n = this; n; n = n->parent)
    if (n->parent) out = "/" + n->name + out;
  // The walk puts a "/" in front of every name; the path starts without one.
  if (!out.empty()) out.erase(0, 1);
}

ConfigNode* ConfigNode::AddChild(const std::string& childName) {
  children.push_back(new ConfigNode(childName, this));
  return children.back();
}

ConfigAttribute* ConfigNode::AddAttribute(const std::string& attributeName,
                                          const std::string& value) {
  attributes.push_back(new ConfigAttribute(attributeName, value));
  return attributes.back();
}

ConfigNode* ConfigNode::Clone(const ConfigNode* node) {
  if (!node) return nullptr;
  ConfigNode* copy = new ConfigNode(node->name);
  for (const ConfigAttribute* a : node->attributes) copy->AddAttribute(a->name, a->value);
  for (const ConfigNode* c : node->children) {
    ConfigNode* child = Clone(c);
    child->parent = copy;
    copy->children.push_back(child);
  }
  return copy;
}

namespace {

// Converts a chain of sibling XML nodes into children of `parent`; at the top
// level (`parent` null) the first element becomes the root and later ones its
// children. Returns the root made at the top level.
ConfigNode* ConvertSiblings(const TiXmlNode* first, ConfigNode* parent) {
  ConfigNode* root = parent;
  for (const TiXmlNode* n = first; n; n = n->NextSibling()) {
    const TiXmlElement* element = n->ToElement();
    if (!element) continue;
    const char* tag = element->Value();
    ConfigNode* node;
    if (root) {
      node = root->AddChild(tag ? tag : "");
    } else {
      node = root = new ConfigNode(tag ? tag : "");
    }
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
      node->AddAttribute(a->Name() ? a->Name() : "", a->Value() ? a->Value() : "");
    ConvertSiblings(element->FirstChild(), node);
  }
  return root;
}

}  // namespace

namespace {

// A parsed file's tree, kept with the status the file had: a load of the same
// unchanged file takes a copy instead of reading and parsing it again (a
// level's persons each read their descriptions, and every level load reads
// them all again).
struct KeptTree {
  FileStatus status;
  std::unique_ptr<ConfigNode> root;
};
std::mutex g_keptTreesMutex;
std::unordered_map<std::string, KeptTree> g_keptTrees;
constexpr size_t kKeptTreesMax = 256;

}  // namespace

ConfigNode* LoadXmlConfig(const char* fileName, int /*flag*/) {
  if (!fileName) return nullptr;
  const std::string name = fileName;
  const std::string path = ResolveDataPath(name);
  std::vector<uint8_t> bytes;
  // A name given whole (a tool's or a test's) is taken as it stands; a data
  // name must not lead out of the game folder through a link.
  const bool whole = !name.empty() && (name[0] == '/' || name[0] == '\\');
  if (!whole && (!IsInsideGameFolder(name) || !ResolvesInsideGameFolder(path))) {
    LOG_MSG(3, "The description file \"" + name + "\" cannot be used: it leads outside the game folder");
    return nullptr;
  }
  // The tree of the same file unchanged since its last parse.
  FileStatus before;
  const bool statusKnown = FileStatusOf(path, before) && !before.isDir;
  // Kept by the file itself (device and inode), whatever name or working folder led to it.
  const std::string key =
      statusKnown ? std::to_string(before.device) + ":" + std::to_string(before.inode) : std::string();
  if (!key.empty()) {
    std::lock_guard<std::mutex> lock(g_keptTreesMutex);
    auto it = g_keptTrees.find(key);
    if (it != g_keptTrees.end() && it->second.status == before) return ConfigNode::Clone(it->second.root.get());
  }
  if (!le::read_file(path, bytes)) {
    // Descriptions are often optional (one beside every person file): an
    // absent one is a progress row, one that is there but unreadable an error.
    if (::access(path.c_str(), F_OK) == 0)
      LOG_MSG(3, "The description file \"" + name + "\" cannot be used: it is no readable file");
    else
      LOG_MSG(2, "The description file \"" + name + "\" does not exist; the defaults stay");
    return nullptr;
  }
  // Parsed from the bytes the checks above accepted (never the name opened a
  // second time, which may lead elsewhere by then), as the parser reads files
  // (its end-of-line handling included).
  TiXmlDocument doc;
  bytes.reserve(1);  // an empty file still has a buffer to read nothing from
  FILE* f = ::fmemopen(bytes.data(), bytes.size(), "rb");
  if (!f) {
    LOG_MSG(3, "The description file \"" + name + "\" cannot be used: it cannot be opened");
    return nullptr;
  }
  doc.LoadFile(f, TIXML_ENCODING_LEGACY);
  std::fclose(f);
  if (doc.Error()) {
    LOG_MSG(3, "The description file \"" + name + "\" cannot be used: " + doc.ErrorDesc() + " (row " +
                   std::to_string(doc.ErrorRow()) + ")");
    return nullptr;
  }
  const TiXmlElement* rootElement = doc.FirstChildElement();
  if (!rootElement) {
    LOG_MSG(3, "The description file \"" + name + "\" cannot be used: it holds no element");
    return nullptr;
  }
  ConfigNode* root = ConvertSiblings(rootElement, nullptr);
  // Kept only when the file read is the one whose status was taken before.
  FileStatus after;
  if (!key.empty() && root && FileStatusOf(path, after) && after == before && FileStatusSettled(after)) {
    std::lock_guard<std::mutex> lock(g_keptTreesMutex);
    if (g_keptTrees.size() >= kKeptTreesMax && !g_keptTrees.count(key)) g_keptTrees.clear();
    KeptTree& k = g_keptTrees[key];
    k.status = after;
    k.root.reset(ConfigNode::Clone(root));
  }
  return root;
}
