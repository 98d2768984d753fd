#pragma once
// The registries from the names of the description files to the behavior,
// brain and event classes. RegisterAiFactories fills them, once, in the order
// that also numbers the kinds of the saved AI records; later classes add their
// names there.
#include <map>
#include <string>
#include <vector>

class CBehavior;
class CBrain;
class CEvent;
class ConfigNode;

template <class Product, class... Args>
class CAiFactory {
 public:
  using Creator = Product* (*)(Args...);
  // Adds the pair unless the name is there already (the first creator stays).
  bool Register(const std::string& name, Creator creator) {
    if (!creators_.emplace(name, creator).second) return false;
    order_.push_back(name);
    return true;
  }
  // A new object (owned by the caller), or null for a name not registered.
  Product* Create(const std::string& name, Args... args) const {
    auto it = creators_.find(name);
    return it == creators_.end() ? nullptr : it->second(args...);
  }
  bool Has(const std::string& name) const { return creators_.count(name) != 0; }
  // The names in registration order.
  const std::vector<std::string>& Names() const { return order_; }

 private:
  std::map<std::string, Creator> creators_;
  std::vector<std::string> order_;
};

class CBehaviorFactory : public CAiFactory<CBehavior, const ConfigNode*> {
 public:
  static CBehaviorFactory& Get();
};
class CBrainFactory : public CAiFactory<CBrain, const ConfigNode*> {
 public:
  static CBrainFactory& Get();
};
class CEventFactory : public CAiFactory<CEvent> {
 public:
  static CEventFactory& Get();
};

// Registers every behavior, event and brain built, in that order (the
// role-playing parameter names come first once they exist). A second call does
// nothing.
void RegisterAiFactories();
