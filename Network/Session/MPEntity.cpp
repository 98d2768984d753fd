#include "Network/Session/MPEntity.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/MPBehavior.h"
#include "Misc/LogMgr.h"
#include "persons/Persons.h"

CMPEntity::CMPEntity(CEntity* e, CMultyplayer* s, const std::string& key, const std::string& file)
    : entity(e), configKey(key), personFile(file), session(s) {
  const CEntityManager* manager = GetEntityManager();
  local = e && manager && e == manager->GetPlayer();
  if (e && !e->player && !local) {
    if (CBehaviorAb* behavior = e->Ability<CBehaviorAb>(SLOT_BEHAVIOR)) {
      behavior->SetCurrentBehavior(new CMPBehavior());
      if (CMoverAb* mover = e->Ability<CMoverAb>(SLOT_MOVER)) mover->CreateController();
    }
  }
}

CMPEntity::~CMPEntity() {
  LOG_MSG(2, "~CMPEntity");
  if (entity && !local) {
    const int32_t person = entity->GetPersIndex();
    if (CEntityManager* manager = GetEntityManager()) {
      LOG_MSG(2, "GetEM()->RemoveEntity");
      manager->RemoveEntity(entity);
    }
    LOG_MSG(2, "DeletePerson");
    FreePerson(person);
  }
  entity = nullptr;
  LOG_MSG(2, "~CMPEntity End");
}

// The handlers' work comes with the players' operations; until then a call is
// taken and nothing changes.
void CMPEntity::Respawn(RPCParameters*) {}
void CMPEntity::Move(RPCParameters*) {}
void CMPEntity::Action(RPCParameters*) {}
void CMPEntity::Damage(RPCParameters*) {}
void CMPEntity::KineticDamage(RPCParameters*) {}
void CMPEntity::AsphyxiateEvent(RPCParameters*) {}
void CMPEntity::AsphyxiateCancelEvent(RPCParameters*) {}
void CMPEntity::Die(RPCParameters*) {}
void CMPEntity::ChangeWeapon(RPCParameters*) {}
void CMPEntity::ToolEated(RPCParameters*) {}
void CMPEntity::FlashSpeedActive(RPCParameters*) {}

void CMPEntity::DoRespawn(const Vec3& at) {
  LOG_MSG(2, "CMPEntity::Respawn");
  lifeState = ALIVE;
  position = at;
  m_DroppedThisLife = false;
  if (entity) SetEntityPosition(entity, at);
  LOG_MSG(2, "CMPEntity::Respawn End");
}

bool CMPEntity::TakeDropOfThisLife() {
  if (m_DroppedThisLife) return false;
  m_DroppedThisLife = true;
  return true;
}

void CMPEntity::ClearOneShotFlags() {
  for (int i : {0, 1, 2, 4, 6, 7}) actionFlags[i] = 0;
}
