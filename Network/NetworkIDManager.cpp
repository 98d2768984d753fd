/*
 * Keeps a map from 16-bit identifier to object, together with the back pointer each attached
 * object has to its registry. The map owns nothing: a dying object removes its entry, and a dying
 * registry clears the back pointers of the objects it tracks. Both sides must change together, so
 * attaching and renumbering go through Track and StopTracking.
 */
#include "Network/NetworkIDManager.h"

#include "Misc/LogMgr.h"

NetworkIDManager::~NetworkIDManager() {
  for (auto& kv : objects_) kv.second->manager_ = nullptr;
}

NetworkIDObject* NetworkIDManager::GET_BASE_OBJECT_FROM_ID(NetworkID id) const {
  auto it = objects_.find(id.localSystemAddress);
  return it == objects_.end() ? nullptr : it->second;
}

bool NetworkIDManager::Track(NetworkIDObject* object, uint16_t id) {
  auto it = objects_.find(id);
  // Tracking the same object again succeeds; only a different holder is a refusal.
  if (it != objects_.end()) return it->second == object;
  objects_[id] = object;
  return true;
}

void NetworkIDManager::StopTracking(NetworkIDObject* object) {
  auto it = objects_.find(object->id_.localSystemAddress);
  // Without the identity check, an object that lost a conflict could erase the entry of the
  // rightful holder.
  if (it != objects_.end() && it->second == object) objects_.erase(it);
}

uint16_t NetworkIDManager::NextFreeID() {
  // 65535 is the unassigned value; skip identifiers still in use.
  for (unsigned tries = 0; tries < 65535u; ++tries) {
    uint16_t id = next_;
    // After 65534 the counter returns to 0. It moves on even past free values, so a released
    // identifier is not handed out again at once.
    next_ = uint16_t(next_ + 1 == 65535 ? 0 : next_ + 1);
    if (!objects_.count(id)) return id;
  }
  return UNASSIGNED_NETWORK_ID.localSystemAddress;
}

NetworkIDObject::~NetworkIDObject() {
  if (manager_) manager_->StopTracking(this);
}

void NetworkIDObject::SetNetworkIDManager(NetworkIDManager* manager) {
  if (manager_ == manager) return;
  if (manager_) manager_->StopTracking(this);
  manager_ = manager;
  if (!manager_) return;
  if (id_ == UNASSIGNED_NETWORK_ID) {
    if (manager_->IsNetworkIDAuthority()) {
      id_.localSystemAddress = manager_->NextFreeID();
      if (id_.localSystemAddress != UNASSIGNED_NETWORK_ID.localSystemAddress)
        manager_->Track(this, id_.localSystemAddress);
    }
    return;
  }
  if (!manager_->Track(this, id_.localSystemAddress)) {
    LOG_MSG(3, "NetworkID " + std::to_string(id_.localSystemAddress) + " is already in use");
    // The object stays attached but untracked, and can still receive another identifier through
    // SetNetworkID.
    id_ = UNASSIGNED_NETWORK_ID;
  }
}

bool NetworkIDObject::SetNetworkID(NetworkID id) {
  if (id.localSystemAddress == UNASSIGNED_NETWORK_ID.localSystemAddress) return false;
  if (manager_) {
    NetworkIDObject* holder = manager_->GET_BASE_OBJECT_FROM_ID(id);
    if (holder && holder != this) {
      LOG_MSG(3, "NetworkID " + std::to_string(id.localSystemAddress) + " is already in use");
      return false;
    }
    // The old entry must go while id_ still holds the old value, because StopTracking looks it up
    // by that key.
    manager_->StopTracking(this);
    id_ = id;
    manager_->Track(this, id.localSystemAddress);
    return true;
  }
  id_ = id;
  return true;
}
