// Breakable placed models: a break replaces the model's body by crack pieces
// (one per used attachment slot but 31, queued and spawned a few per update)
// and, when slot 31 names a broken-state model, a body of that model in the
// object's place. The body groups queued with Physics::queueBodyGroup (the
// helicopter's broken parts) are spawned the same way.
#include <cmath>

#include "PhysX/BodyServices.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

namespace {
constexpr int kBrokenSlot = 31;
constexpr int kGroupBudget = 5;
constexpr float kPieceLifetime = 30.0f;
constexpr float kPieceThrow = 10.0f;  // physics units of impulse away from the centre
}  // namespace

bool BreakNakModel(int32_t n, bool startEmitter, const NxVec3& impulse) {
  Physics* p = g_Physics;
  if (!p || n < 0 || size_t(n) >= g_NakModels.models.size()) return false;
  NakModel& m = g_NakModels.models[size_t(n)];
  const Model* model = GetModel(m.model);
  if (!model) return false;
  CallUpwardOnce(g_App.combat.dropNakModelItems, n);
  GameDynamicBody* body = FindModelBody(n);
  if (!body) return false;
  const ModelAttachment& broken = model->attachments[kBrokenSlot];
  const bool hasBroken = broken.used && broken.modelIndex != -1;
  if (model->attachments[0].used) {
    if (hasBroken && m.syncOff) return false;
    if (size_t(n) >= p->m_modelBodies.size() || !p->m_modelBodies[size_t(n)].actor) return false;
    NxActor* actor = p->m_modelBodies[size_t(n)].actor;
    const NxVec3 c = actor->getCMassGlobalPosition() * 100.0f;
    D3DXMATRIX P;
    // A bone-driven body's place is its root shape's.
    NxMat34ToMatrix(P, body->boneDriven ? body->rootPose : actor->getGlobalPose());
    if (startEmitter)
      CallUpwardOnce(g_App.effects.startMaterialEmitter, model->materialId, D3DXVECTOR3(c.x, c.y, c.z),
                     D3DXVECTOR3(impulse.x, impulse.y, impulse.z));
    PendingCrackGroup group;
    group.budget = kGroupBudget;
    for (int s = 0; s < MODEL_ATTACHMENT_COUNT; ++s) {
      const ModelAttachment& a = model->attachments[size_t(s)];
      if (s == kBrokenSlot || !a.used || a.modelIndex == -1) continue;
      const float k = 3.14159265f / 180.0f;
      D3DXMATRIX rot, move;
      D3DXMatrixRotationYawPitchRoll(&rot, a.angles.y * k, a.angles.x * k, a.angles.z * k);
      D3DXMatrixTranslation(&move, a.offset.x * m.scale.x, a.offset.y * m.scale.y, a.offset.z * m.scale.z);
      CrackPiece piece;
      piece.modelIndex = a.modelIndex;
      piece.world = rot * move * P;
      NxVec3 away(piece.world._41 - c.x, piece.world._42 - c.y, piece.world._43 - c.z);
      if (away.magnitude() > 0) away.normalize();
      piece.velocity = away * kPieceThrow - impulse + body->breakImpulse;
      piece.scale = m.scale;
      group.pieces.push_back(piece);
    }
    if (!group.pieces.empty()) p->m_pendingCrackGroups.push_back(std::move(group));
    const int32_t formerModel = m.model;
    delete body;  // releases the actor and clears `visible`
    if (hasBroken) {
      auto* b = new GameDynamicBody;
      D3DXMATRIX rotation = P;
      rotation._41 = rotation._42 = rotation._43 = 0;
      if (!b->createModelBody(broken.modelIndex, D3DXVECTOR3(m.scale.x, m.scale.y, m.scale.z),
                              D3DXVECTOR3(c.x, c.y, c.z), rotation, PSG_DYNAMIC, 1)) {
        delete b;
      } else {
        GameObject& o = *b->gameObject();
        o.header.kind = GOK_NAK_MODEL;
        o.header.objectIndex = n;
        o.header.modelIndex = formerModel;
        p->m_modelBodies[size_t(n)].actor = b->actor();
        m.firstModel = formerModel;
        m.modelSwitched = 1;
        m.model = broken.modelIndex;
        if (const Model* bm = GetModel(broken.modelIndex)) m.texture = bm->texture;
        m.visible = 1;
        m.drawFlag = 1;
        p->m_gameDynBodies.push_back(b);
      }
    }
  }
  m.breakState = 10;
  return true;
}

void Physics::queueBodyGroup(const BodyGroup& group) {
  BodyGroup queued = group;
  queued.startVelocity = true;
  m_pendingCrackGroups.push_back(std::move(queued));
}

int SpawnCrackPieces(PendingCrackGroup& group) {
  Physics* p = g_Physics;
  if (!p) return 0;
  int made = 0;
  for (int spent = 0; !group.pieces.empty() && spent < group.budget; ++spent) {
    const CrackPiece piece = group.pieces.back();
    group.pieces.pop_back();
    auto* b = new GameDynamicBody;
    const D3DXVECTOR3 position(piece.world._41, piece.world._42, piece.world._43);
    if (!b->createModelBody(piece.modelIndex, D3DXVECTOR3(piece.scale.x, piece.scale.y, piece.scale.z), position,
                            piece.world, PSG_DEBRIS, 0)) {
      delete b;
      continue;
    }
    if (group.startVelocity)
      b->actor()->setLinearVelocity(piece.velocity);
    else
      b->actor()->addForce(piece.velocity, NX_IMPULSE, true);
    b->permanent = 0;
    b->lifetime = b->startLifetime = kPieceLifetime;
    p->m_levelDynBodies.push_back(b);
    ++made;
  }
  // Every piece made counts, also when pieces remain, so that the update's cap
  // of about 10 pieces holds.
  return made;
}
