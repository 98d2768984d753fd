#pragma once
// The physics object's answers to the SDK: contact reports dispatched through a
// 21x21 handler table by actor group, contact modification (impulse limits),
// trigger reports through their own table, and the controller manager with its
// allocator.
#include <cstdint>

#include "PhysX/Nx/NxController.h"
#include "PhysX/Nx/NxPhysics.h"

const int kPhysActorGroups = 21;

typedef void (*ContactHandler)(NxContactPair& pair, NxU32 events);
typedef void (*TriggerHandler)(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status);

class ContactReport : public NxUserContactReport {
 public:
  ContactReport();
  void onContactNotify(NxContactPair& pair, NxU32 events) override;
  // After the table's handler, the per-actor routines of the vehicles and the
  // game bodies (services vehicles.vehicleActorContact for a group-6 actor with
  // its vehicle as user data, which ends the dispatch, and
  // physicsLevel.bodyActorContact for a dynamic group-2 actor with its game
  // object as user data).
  ContactHandler handlers[kPhysActorGroups * kPhysActorGroups];
};

// The contact modification's impulse coefficients (console variables "mult1"
// and "mult2"): minimum impulse per unit of depth, maximum per squared depth.
extern float g_MinImpulseCoefficient;  // "mult1"
extern float g_MaxImpulseCoefficient;  // "mult2"

class ContactModify : public NxUserContactModify {
 public:
  // minImpulse = mult1 x depth, maxImpulse = mult2 x depth^2, both applied.
  bool onContactConstraint(NxU32& changeFlags, const NxShape* shape0, const NxShape* shape1,
                           const NxU32 featureIndex0, const NxU32 featureIndex1,
                           NxContactCallbackData& data) override;
};

class TriggerReport : public NxUserTriggerReport {
 public:
  TriggerReport();
  void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) override;
  TriggerHandler handlers[kPhysActorGroups * kPhysActorGroups];
};

class ControllerManagerAllocator : public NxUserAllocator {
 public:
  void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className, int type) override;
  void* mallocDEBUG(size_t size, const char* fileName, int line) override;
  void* malloc(size_t size, int type) override;
  void* malloc(size_t size) override;
  void* realloc(void* memory, size_t size) override;
  void free(void* memory) override;
  void check() override {}
};

// The controller manager and the allocator it was made with.
class ControllerHolder {
 public:
  ControllerHolder();
  ~ControllerHolder();
  ControllerHolder(const ControllerHolder&) = delete;
  ControllerHolder& operator=(const ControllerHolder&) = delete;
  NxControllerManager* manager = nullptr;
  ControllerManagerAllocator* allocator = nullptr;
};
