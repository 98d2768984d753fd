#pragma once
// Test helpers for the services table (Misc/Services.h).
//
// ScopedServiceGroup installs a whole group of fakes (an empty group when none
// is given) and puts the group back as it was when it goes out of scope:
//
//   LevelServices fake;
//   fake.placeOnTerrain = [](const D3DXVECTOR3&, D3DXVECTOR3* out) { ...; return true; };
//   ScopedServiceGroup level(g_App.level, fake);
//   ...                      // the code under test calls g_App.level.placeOnTerrain
//   level->loadTool = ...;   // more fakes in the installed group
//
// ScopedService does the same for one entry:
//
//   ScopedService count(g_App.persons.personCount, [] { return 3; });
//
// ScopedServices does the same for the whole table and the record of entries
// set twice: it starts from an empty table, so that a test can run the real
// wiring (WireSubsystems, a subsystem's own wiring function) and then replace
// single entries with its fakes, and restores both at the end.
#include <utility>
#include <string>
#include <vector>

#include "Misc/Services.h"

template <class Group>
class ScopedServiceGroup {
 public:
  explicit ScopedServiceGroup(Group& group, Group fake = Group{}) : group_(group), saved_(std::move(group)) {
    group_ = std::move(fake);
  }
  ~ScopedServiceGroup() { group_ = std::move(saved_); }
  ScopedServiceGroup(const ScopedServiceGroup&) = delete;
  ScopedServiceGroup& operator=(const ScopedServiceGroup&) = delete;

  Group* operator->() { return &group_; }
  Group& operator*() { return group_; }

 private:
  Group& group_;
  Group saved_;
};

template <class T>
struct ServiceEntryOf {
  using type = T;
};

template <class F>
class ScopedService {
 public:
  // The fake is not used to deduce F: any callable that fits the entry does.
  explicit ScopedService(F& entry, typename ServiceEntryOf<F>::type fake = F{})
      : entry_(entry), saved_(std::move(entry)) {
    entry_ = std::move(fake);
  }
  ~ScopedService() { entry_ = std::move(saved_); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  F& entry_;
  F saved_;
};

// Its members are compiled once, in ScopedServices.cpp (the library
// test_scoped_services, which every test program links): moving and clearing
// the table's hundreds of entries inline took about 1.7 s of the compile of
// every test source that used it.
class ScopedServices {
 public:
  ScopedServices();
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

  // Empties the table again (and the record of entries set twice) within the
  // scope, for a test that wires several times.
  void Clear();

 private:
  AppServices saved_;
  std::vector<std::string> savedSetTwice_;
};
