/*
 * Answers the SDK's callbacks: contact and trigger events are looked up by the two actor groups in
 * a flat table of handlers, contact impulses are bounded by the size of the contact error, and
 * memory requests go to the C heap. A null table entry means no handler, so the constructors clear
 * the tables. Contacts also reach the vehicle and body services through the actors' user data.
 */
#include "PhysX/PhysicsCallbacks.h"

#include <cstdlib>
#include <cstring>

#include "Misc/Services.h"

float g_MinImpulseCoefficient = 1.0f;
float g_MaxImpulseCoefficient = 2.5f;

namespace {
bool InGroupRange(NxActorGroup g) { return g < kPhysActorGroups; }
}  // namespace

ContactReport::ContactReport() { std::memset(handlers, 0, sizeof handlers); }

void ContactReport::onContactNotify(NxContactPair& pair, NxU32 events) {
  NxActor* a0 = pair.actors[0];
  NxActor* a1 = pair.actors[1];
  if (a0 && a1) {
    // The first actor's group picks the row, the second's the column: groups 6 and 2 use entry 6 *
    // 21 + 2 = 128, the reverse order entry 44.
    NxActorGroup g0 = a0->getGroup(), g1 = a1->getGroup();
    if (InGroupRange(g0) && InGroupRange(g1))
      if (ContactHandler h = handlers[g0 * kPhysActorGroups + g1]) h(pair, events);
  }
  for (int i = 0; i < 2; ++i) {
    NxActor* self = pair.actors[i];
    NxActor* other = pair.actors[1 - i];
    if (!self) continue;
    if (self->getGroup() == 6) {
      if (self->userData) CallService(g_App.vehicles.vehicleActorContact, self->userData, other, pair, uint32_t(events));
      return;  // a vehicle ends the dispatch
    }
    if (self->isDynamic() && self->getGroup() == 2 && self->userData)
      CallService(g_App.physicsLevel.bodyActorContact, self->userData, other, pair, uint32_t(events));
  }
}

bool ContactModify::onContactConstraint(NxU32& changeFlags, const NxShape*, const NxShape*, const NxU32,
                                        const NxU32, NxContactCallbackData& data) {
  NxReal depth = data.error.magnitude();
  // The SDK takes over only the fields flagged here.
  changeFlags = NX_CCC_MINIMPULSE | NX_CCC_MAXIMPULSE;
  data.minImpulse = g_MinImpulseCoefficient * depth;
  data.maxImpulse = g_MaxImpulseCoefficient * depth * depth;
  return true;
}

TriggerReport::TriggerReport() { std::memset(handlers, 0, sizeof handlers); }

void TriggerReport::onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) {
  NxActorGroup g0 = triggerShape.getActor().getGroup(), g1 = otherShape.getActor().getGroup();
  if (!InGroupRange(g0) || !InGroupRange(g1)) return;
  if (TriggerHandler h = handlers[g0 * kPhysActorGroups + g1]) h(triggerShape, otherShape, status);
}

void* ControllerManagerAllocator::mallocDEBUG(size_t size, const char* fileName, int line, const char*, int) {
  return mallocDEBUG(size, fileName, line);
}
void* ControllerManagerAllocator::mallocDEBUG(size_t size, const char*, int) { return malloc(size); }
void* ControllerManagerAllocator::malloc(size_t size, int) { return malloc(size); }
// The std:: is needed: a bare malloc would name this member and recurse without end.
void* ControllerManagerAllocator::malloc(size_t size) { return std::malloc(size); }
void* ControllerManagerAllocator::realloc(void* memory, size_t size) { return std::realloc(memory, size); }
void ControllerManagerAllocator::free(void* memory) { std::free(memory); }

ControllerHolder::ControllerHolder() {
  allocator = new ControllerManagerAllocator;
  manager = NxCreateControllerManager(allocator);
}

ControllerHolder::~ControllerHolder() {
  // The manager goes first because it was made with the allocator and may still free memory
  // through it.
  NxReleaseControllerManager(manager);
  delete allocator;
}
