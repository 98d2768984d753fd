/*
 * Builds the level's AI markers from the placed model instances and keeps them by kind for lookup,
 * update and saving. The constructor scans the instances, makes the marker that suits each model
 * kind, and links the navigation markers last. The manager owns what Add receives, until Remove
 * takes it out or the destructor deletes it. Lookups hand out plain pointers that die with their
 * marker.
 */
#include "Entity/Misc/SpecAIObject.h"

#include "Entity/Misc/AIObjDoor.h"
#include "Entity/Misc/AIObjInteractive.h"

#include <cstdio>

#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "PhysX/BodyServices.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

namespace {

// Null for an index outside the instance list or an inactive instance, so callers need only one
// test.
const NakModel* PresentInstance(int32_t i) {
  if (i < 0 || size_t(i) >= g_NakModels.models.size()) return nullptr;
  const NakModel& m = g_NakModels.models[size_t(i)];
  return m.active ? &m : nullptr;
}

template <class Marker>
void MakeMarker(SpecAIObjectsManager& manager, int32_t instance) {
  // Ownership passes to the manager only after a successful Init; a failed marker is deleted here
  // and uses up no id.
  auto* marker = new Marker();
  if (marker->Init(instance))
    manager.Add(marker);
  else
    delete marker;
}

}  // namespace

bool AIObjPlaced::InitFromInstance(int32_t i) {
  const NakModel* m = PresentInstance(i);
  if (!m) return false;
  modelInstance = i;
  position = m->position;
  angles = m->angles;
  // The matrix holds rotation only, and facing is the model's local x axis turned by it. Zero
  // angles give (1, 0, 0); a yaw of 90 degrees alone gives (0, 0, -1).
  D3DXMatrixRotationYawPitchRoll(&transform, angles.y, angles.x, angles.z);
  D3DXVECTOR3 x(1, 0, 0), turned;
  D3DXVec3TransformCoord(&turned, &x, &transform);
  facing = Vec3(turned);
  return true;
}

bool AIObjCoverPoint::Init(int32_t instance) {
  if (!InitFromInstance(instance)) return false;
  // Indexing without a check is allowed here because InitFromInstance has just verified the
  // instance.
  name = g_NakModels.models[size_t(instance)].instanceName;
  return true;
}

bool AIObjNavigation::Init(int32_t instance) {
  if (!InitFromInstance(instance)) return false;
  char text[48];
  std::snprintf(text, sizeof text, "Navigation object [%d]", int(instance));
  name = text;
  // The placed model's own name becomes the key by which patrol routes group markers, while the
  // marker's name is made from its instance number.
  pathName = g_NakModels.models[size_t(instance)].instanceName;
  return true;
}

SpecAIObjectsManager::SpecAIObjectsManager() {
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    const NakModel& m = g_NakModels.models[i];
    if (!m.active || m.model < 0) continue;
    const Model* model = GetModel(m.model);
    if (!model) continue;
    switch (model->modelKind) {
      case MODEL_KIND_CORNER_COVER:
        MakeMarker<AIObjCornerCover>(*this, int32_t(i));
        break;
      case MODEL_KIND_COVER_POINT:
        MakeMarker<AIObjCoverPoint>(*this, int32_t(i));
        break;
      case MODEL_KIND_NAVIGATION:
        MakeMarker<AIObjNavigation>(*this, int32_t(i));
        break;
      case MODEL_KIND_HINGED_DOOR:
      case MODEL_KIND_SLIDING_DOOR:
        // Doors do not go through MakeMarker: their constructor takes the instance and the opening
        // type, and there is no Init result to test.
        if (!m.doorExcluded)
          Add(new AIObjDoor(int32_t(i), model->modelKind == MODEL_KIND_HINGED_DOOR ? AIObjDoor::Hinged
                                                                                   : AIObjDoor::SelfOpening));
        break;
      case MODEL_KIND_INTERACTIVE:
        MakeMarker<AIObjInteractive>(*this, int32_t(i));
        break;
      default:
        break;
    }
  }
  // Has to follow the scan, because a marker may link to an instance that comes later in the list.
  LinkNavigation();
}

// Joint slot 0 names the next marker's instance, and the back link is derived from it: if instance
// 12 links to 15, then 12 gets next = 15 and 15 gets previous = 12. When two markers link to the
// same one, previous keeps the one handled last. A link to an instance without a navigation marker
// changes nothing.
void SpecAIObjectsManager::LinkNavigation() {
  std::vector<SpecAIObject*> navigation;
  FindByKind(AIOBJ_NAVIGATION, navigation);
  for (SpecAIObject* object : navigation) {
    auto* a = static_cast<AIObjNavigation*>(object);
    const JointSlot link = ReadJointSlot(a->modelInstance, 0);
    if (!link.used || link.kind != NAVIGATION_LINK_KIND || link.linked < 0 ||
        size_t(link.linked) >= g_NakModels.models.size())
      continue;
    for (SpecAIObject* other : navigation) {
      auto* b = static_cast<AIObjNavigation*>(other);
      if (b->modelInstance != link.linked) continue;
      a->next = b;
      b->previous = a;
      break;
    }
  }
}

SpecAIObjectsManager::~SpecAIObjectsManager() {
  // Each entry leaves the map before its marker goes, so a marker that takes
  // itself out on destruction finds nothing to remove.
  while (!markers.empty()) {
    SpecAIObject* object = markers.begin()->second;
    markers.erase(markers.begin());
    delete object;
  }
}

void SpecAIObjectsManager::Add(SpecAIObject* object) {
  // Ids follow the order of adding. The kind must be set before this call, as the map key is taken
  // from it once.
  object->id = nextId++;
  markers.emplace(object->kind, object);
}

// An Update must not take its own marker out of the map, since the loop still stands on that
// entry.
void SpecAIObjectsManager::Update(float dt) {
  for (auto& [kind, object] : markers)
    if (object->active) object->Update(dt);
}

void SpecAIObjectsManager::Save(std::ostream& out) {
  for (auto& [kind, object] : markers) object->Save(out);
}

// Nothing here writes or matches ids, so each marker reads whatever comes next in the stream. The
// markers must therefore be the same and in the same order as when saved.
void SpecAIObjectsManager::Load(std::istream& in) {
  for (auto& [kind, object] : markers) object->Load(in);
}

SpecAIObject* SpecAIObjectsManager::FindById(int32_t id) const {
  for (const auto& [kind, object] : markers)
    if (object->id == id) return object;
  return nullptr;
}

bool SpecAIObjectsManager::FindByKind(int32_t kind, std::vector<SpecAIObject*>& out) const {
  // Swapping with a temporary drops the caller's old contents and their storage, so results never
  // pile up.
  std::vector<SpecAIObject*>().swap(out);
  auto range = markers.equal_range(kind);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return !out.empty();
}

// Compares squared distances and includes the rim: with radius 100, an offset of (60, 0, 80) gives
// 10000 <= 10000 and counts.
bool SpecAIObjectsManager::FindByKindWithin(int32_t kind, const Vec3& point, float radius,
                                            std::vector<SpecAIObject*>& out) const {
  std::vector<SpecAIObject*>().swap(out);
  auto range = markers.equal_range(kind);
  for (auto it = range.first; it != range.second; ++it)
    if ((it->second->position - point).LengthSq() <= radius * radius) out.push_back(it->second);
  return !out.empty();
}

// Takes the marker out without deleting it, so the caller is left to do that. An unknown marker
// changes nothing.
void SpecAIObjectsManager::Remove(SpecAIObject* object) {
  for (auto it = markers.begin(); it != markers.end(); ++it)
    if (it->second == object) {
      markers.erase(it);
      return;
    }
}

void SpecAIObjectsManager::LogSummary() const {
  // Kinds not listed by name show up only in the total.
  LOG_MSG(2, "SpecAIObjectsManager: " + std::to_string(markers.size()) + " markers, " +
                 std::to_string(markers.count(AIOBJ_COVER_POINT)) + " cover points, " +
                 std::to_string(markers.count(AIOBJ_NAVIGATION)) + " navigation points, " +
                 std::to_string(markers.count(AIOBJ_DOOR)) + " doors, " +
                 std::to_string(markers.count(AIOBJ_INTERACTIVE)) + " interactive objects");
}

// Can be null, so callers test the result before use.
SpecAIObjectsManager* GetAiObjects() { return g_Game.aiObjects; }
