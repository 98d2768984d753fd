/*
 * Passes person lookups on to the owning entity, giving null or -1 while there is no owner, and
 * queues debug text only when a person is found.
 */
#include "Entity/Behavior.h"

#include "Entity/Entity.h"
#include "Misc/DebugQueue.h"
#include "persons/Person.h"

Person* CBehavior::GetPers() const { return owner ? owner->GetPers() : nullptr; }
int32_t CBehavior::GetPersIndex() const { return owner ? owner->GetPersIndex() : -1; }

void CBehavior::DrawDebugText(const std::string& text) const {
  const Person* p = GetPers();
  if (!p) return;
  const uint32_t colour = Vec3(0.5f, 0.5f, 0).ToARGB();
  QueueDebugText({1, {p->position.x, p->position.y + 200.0f, p->position.z}, 1, text, colour});
}
