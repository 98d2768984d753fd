#include "Entity/Event.h"

#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Misc/Console.h"
#include "persons/Person.h"

namespace {
CEventDispatcher* g_dispatcher = nullptr;
}  // namespace

Vec3 CEnemySpotedEvent::GetEnemyPosition() const {
  const Person* p = desc.enemy ? desc.enemy->GetPers() : nullptr;
  return p ? Vec3(p->position) : Vec3(0, 0, 0);
}

bool IsInRange(const Vec3& a, float radius, const Vec3& b, float metres) {
  return a.Distance(b) <= radius + metres * 100.0f;
}

CEventDispatcher& CEventDispatcher::Get() {
  if (!g_dispatcher) g_dispatcher = new CEventDispatcher();
  return *g_dispatcher;
}

void CEventDispatcher::Destroy() {
  delete g_dispatcher;
  g_dispatcher = nullptr;
}

CEventDispatcher::~CEventDispatcher() {
  for (const Pending& p : pending_) delete p.event;
}

void CEventDispatcher::PostEvent(CEvent* event) {
  if (event) pending_.push_back({event, false});
}

size_t CEventDispatcher::PendingCount() const {
  size_t n = 0;
  for (const Pending& p : pending_) n += p.dead ? 0 : 1;
  return n;
}

void CEventDispatcher::DeliverTo(size_t index, CEntity* receiver) {
  if (receiver && !pending_[index].dead) receiver->OnEvent(pending_[index].event);
}

void CEventDispatcher::Dispatch() {
  CEntityManager* manager = GetEntityManager();
  if (!manager) {
    DeleteAll();
    return;
  }
  dispatching_ = true;
  // The length is read at every step: events posted by receivers are
  // delivered in this pass, after the older ones.
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].dead) continue;
    CEvent* e = pending_[i].event;
    if (e->target) {
      DeliverTo(i, e->target);
      continue;
    }
    const CEntity* player = manager->GetPlayer();
    if (Unvisible && player && e->sender == player && (e->type == EVENT_SOUND || e->type == EVENT_DANGEROUS))
      continue;
    // A copy of the list: a receiver may remove or recreate entities; removed
    // ones are skipped, and the event is not delivered once its sender is gone.
    receivers_ = manager->ActiveList();
    for (int32_t index : receivers_) {
      // Cleared by a receiver (its sender removed): nobody else gets it.
      if (pending_[i].dead) break;
      CEntity* receiver = manager->GetEntity(index);
      if (receiver && receiver != e->sender) receiver->OnEvent(e);
    }
  }
  dispatching_ = false;
  for (const Pending& p : pending_) delete p.event;
  pending_.clear();
}

void CEventDispatcher::Clear(const CEntity* entity) {
  if (!entity) return;
  auto involves = [entity](const Pending& p) { return p.event->sender == entity || p.event->target == entity; };
  if (dispatching_) {
    for (Pending& p : pending_)
      if (involves(p)) p.dead = true;
    return;
  }
  std::vector<Pending> kept;
  for (const Pending& p : pending_) {
    if (involves(p))
      delete p.event;
    else
      kept.push_back(p);
  }
  pending_.swap(kept);
}

void CEventDispatcher::DeleteAll() {
  if (dispatching_) {
    for (Pending& p : pending_) p.dead = true;
    return;
  }
  for (const Pending& p : pending_) delete p.event;
  pending_.clear();
}
