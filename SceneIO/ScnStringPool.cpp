#include "SceneIO/ScnStringPool.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace SCN {
namespace {

struct PoolNode {
  PoolNode* next;
  const char* text;
};

// The texts, newest first, never freed; the set finds a text without walking the list.
PoolNode* g_head = nullptr;
std::unordered_set<std::string_view>& Index() {
  static auto* index = new std::unordered_set<std::string_view>();
  return *index;
}

}  // namespace

const char* internString(const char* text) {
  if (!text || !*text) return nullptr;
  auto& index = Index();
  auto found = index.find(std::string_view(text));
  if (found != index.end()) return found->data();
  size_t len = std::strlen(text);
  // One block: the node, then the text.
  char* block = static_cast<char*>(std::malloc(sizeof(PoolNode) + len + 1));
  if (!block) return nullptr;
  PoolNode* node = reinterpret_cast<PoolNode*>(block);
  char* copy = block + sizeof(PoolNode);
  std::memcpy(copy, text, len + 1);
  node->text = copy;
  node->next = g_head;
  g_head = node;
  index.insert(std::string_view(copy, len));
  return copy;
}

}  // namespace SCN
