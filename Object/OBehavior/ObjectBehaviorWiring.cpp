// The object behaviors' entries: the entity manager owns the manager through
// them, the missile launcher brain launches missiles and the script function
// "CreateTurretForNak" mounts turrets.
#include <istream>
#include <ostream>

#include "Entity/EntityManager.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Object/OBehavior/MissileOBehavior.h"
#include "Object/OBehavior/ObjectBehavior.h"
#include "Object/OBehavior/TurretOBehavior.h"

// The entries that need the game's manager look it up when they are called, not here, so they
// follow whichever manager exists at that moment.
void WireObjectBehaviorServices() {
  SetService(g_App.entity.createObjectBehaviors,
             [](CEntityManager* owner) { return new CObjectBehaviorManager(owner); });
  SetService(g_App.entity.releaseObjectBehaviors, [](CObjectBehaviorManager* m) { delete m; });
  SetService(g_App.entity.updateObjectBehaviors, [](CObjectBehaviorManager* m) {
    if (m) m->Update();
  });
  SetService(g_App.entity.notifyModelUpdated, [](int32_t instance) {
    if (CObjectBehaviorManager* m = GameObjectBehaviors()) m->NotifyModelUpdated(instance);
  });
  SetService(g_App.entity.saveObjectBehaviors, [](std::ostream& out) {
    const CObjectBehaviorManager* m = GameObjectBehaviors();
    // Without a manager the answer is false, the same as for a failed write.
    return m && m->Save(out);
  });
  SetService(g_App.entity.loadObjectBehaviors, [](std::istream& in) {
    CObjectBehaviorManager* m = GameObjectBehaviors();
    return m && m->Load(in);
  });
  SetService(g_App.combat.addMissile, [](const D3DXVECTOR3& target, const ConfigNode* settings,
                                         const D3DXMATRIX& launch) {
    CObjectBehaviorManager* m = GameObjectBehaviors();
    // Tested before the missile is made, so nothing has to be freed when there is no list to own
    // it.
    if (!m) return false;
    auto* missile = new CMissileOBehavior(Vec3(target), settings);
    // Has to come before Add: a missile added while the manager is updating is stepped in that
    // same pass and needs its launch matrix by then.
    missile->world = launch;
    m->Add(missile);
    return true;
  });
  SetService(g_App.combat.createTurretForNak, [](int32_t instance, const std::string& file, const std::string& bone) {
    CObjectBehaviorManager* m = GameObjectBehaviors();
    if (!m) return;
    auto* turret = new CTurretOBehavior(instance, bone);
    // The turret is added even so. Its model slots then stay -1, so it draws neither gun nor
    // flash.
    if (!turret->LoadSettings(file)) LOG_MSG(2, "Turret settings [" + file + "] cannot be read; defaults kept");
    m->Add(turret);
  });
}
