#pragma once
// The registry of networked objects. On the authority (the server) an object
// gets the next free identifier when it is attached; elsewhere the identifier
// received from the authority is set on it. An identifier names one object at a time.
#include <cstdint>
#include <map>

#include "Network/NetTypes.h"

class NetworkIDObject;

class NetworkIDManager {
 public:
  NetworkIDManager() = default;
  ~NetworkIDManager();
  NetworkIDManager(const NetworkIDManager&) = delete;
  NetworkIDManager& operator=(const NetworkIDManager&) = delete;

  void SetIsNetworkIDAuthority(bool isAuthority) { authority_ = isAuthority; }
  bool IsNetworkIDAuthority() const { return authority_; }

  // The object with this identifier, or null.
  NetworkIDObject* GET_BASE_OBJECT_FROM_ID(NetworkID id) const;
  // The object with this identifier when it is a T, else null.
  template <class T>
  T* GET_OBJECT_FROM_ID(NetworkID id) const {
    return dynamic_cast<T*>(GET_BASE_OBJECT_FROM_ID(id));
  }
  size_t GetObjectCount() const { return objects_.size(); }

 private:
  friend class NetworkIDObject;
  bool Track(NetworkIDObject* object, uint16_t id);
  void StopTracking(NetworkIDObject* object);
  uint16_t NextFreeID();

  bool authority_ = false;
  uint16_t next_ = 0;
  std::map<uint16_t, NetworkIDObject*> objects_;
};

class NetworkIDObject {
 public:
  NetworkIDObject() = default;
  virtual ~NetworkIDObject();
  NetworkIDObject(const NetworkIDObject&) = delete;
  NetworkIDObject& operator=(const NetworkIDObject&) = delete;

  // Attaches the object to a registry (null detaches it). On the authority an
  // object without an identifier gets one now.
  void SetNetworkIDManager(NetworkIDManager* manager);
  NetworkIDManager* GetNetworkIDManager() const { return manager_; }

  // The identifier; UNASSIGNED_NETWORK_ID until one is given.
  NetworkID GetNetworkID() const { return id_; }
  // Sets the identifier received from the authority. Refused (false, logged) when
  // another object of the registry holds it or it is the unassigned value.
  bool SetNetworkID(NetworkID id);

 private:
  friend class NetworkIDManager;
  NetworkIDManager* manager_ = nullptr;
  NetworkID id_;
};
