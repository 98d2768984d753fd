#pragma once
// A plain tree of the elements of an XML settings file, with named string
// attributes. A node owns its attributes and children; deleting the root
// deletes the whole tree.
#include <string>
#include <vector>

class CVar;

struct ConfigAttribute {
  std::string name;
  std::string value;  // the attribute text as the XML reader delivers it

  ConfigAttribute() = default;
  ConfigAttribute(const std::string& n, const std::string& v) : name(n), value(v) {}

  // Clears `out` and appends one CVar (set with SetString, empty name) per word
  // of the value; only the space character separates words.
  void GetValues(std::vector<CVar>& out) const;
};

class ConfigNode {
 public:
  std::string name;                          // the element's tag
  ConfigNode* parent = nullptr;              // null for the root
  std::vector<ConfigAttribute*> attributes;  // document order
  std::vector<ConfigNode*> children;         // document order

  ConfigNode() = default;
  explicit ConfigNode(const std::string& n, ConfigNode* p = nullptr) : name(n), parent(p) {}
  ~ConfigNode();
  ConfigNode(const ConfigNode&) = delete;
  ConfigNode& operator=(const ConfigNode&) = delete;

  // First child named exactly `childName` (case-sensitive); null when absent.
  ConfigNode* GetChild(const char* childName) const;
  ConfigNode* GetChildAt(int index) const;
  // Follows a "/"-separated path of child names from this node ("b/c").
  ConfigNode* GetChildByPath(const char* path) const;
  ConfigAttribute* GetAttribute(const char* attributeName) const;
  ConfigAttribute* GetAttributeAt(int index) const;
  // The path from the root to this node, the root's own name left out: "b/c".
  void GetPath(std::string& out) const;

  ConfigNode* AddChild(const std::string& childName);
  ConfigAttribute* AddAttribute(const std::string& attributeName, const std::string& value);

  // A deep copy with a null parent (null for null).
  static ConfigNode* Clone(const ConfigNode* node);
};

// Reads an XML file (8-bit text passed through unchanged) into a new tree and
// returns its root, or null when the file is missing, malformed or has no
// element. Elements after the first at the top level become children of the
// root. The caller deletes the tree. The flag is accepted and not used.
// The tree of a file is kept with the file's status (device, inode, size,
// modification and change times); a later call for the same unchanged file
// returns a copy of it without reading or parsing the file again. A file
// written within the last second is not kept (the file clock's tick).
ConfigNode* LoadXmlConfig(const char* fileName, int flag = 0);
