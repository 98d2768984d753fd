// The scripted shot of a placed model: its flashes and its cases.
#include "Combat/ScriptShot.h"

#include <algorithm>

#include "Combat/Casings.h"
#include "Combat/WeaponMuzzle.h"
#include "Misc/Services.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "persons/Persons.h"
#include "tools/ToolTable.h"


namespace {

// The flash model is drawn four times its size: it is seen from afar.
constexpr float kFlashScale = 4.0f;


// D3DXVec3TransformNormal ignores the matrix's translation row, so this only turns the vector; a
// caller that needs a world point adds the body's position itself.
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXMATRIX& rotation) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &rotation);
  return out;
}

// Rx(angle X + roll) . Ry(-angle Y) . Rz(angle Z) . scale . T(offset) . body
// rotation . T(muzzle); `yaw` turns the flash about the vertical before the body.
D3DXMATRIX FlashWorld(const WeaponPart& part, float roll, float yaw, const D3DXMATRIX& rotation,
                      const D3DXVECTOR3& muzzle) {
  const D3DXVECTOR3 a = part.vec3(wpart::FlashAngles), o = part.vec3(wpart::FlashOffset);
  D3DXMATRIX rx, ry, rz, s, t, turn, at;
  D3DXMatrixRotationX(&rx, D3DXToRadian(a.x) + roll);
  D3DXMatrixRotationY(&ry, -D3DXToRadian(a.y));
  D3DXMatrixRotationZ(&rz, D3DXToRadian(a.z));
  D3DXMatrixScaling(&s, kFlashScale, kFlashScale, kFlashScale);
  D3DXMatrixTranslation(&t, o.x, o.y, o.z);
  D3DXMatrixRotationY(&turn, yaw);
  D3DXMatrixTranslation(&at, muzzle.x, muzzle.y, muzzle.z);
  // D3DX works with row vectors, so the leftmost matrix acts first. The scale stands before the
  // offset and leaves it alone: an offset of 10 units moves the flash by 10, not by 40.
  return rx * ry * rz * s * t * turn * rotation * at;
}

}  // namespace

// The flash test comes before the shot is filled in, so a refused start leaves an earlier shot's
// active flag, tool and start time as they were.
bool StartScriptShot(ScriptShot& shot, int32_t model, int32_t toolId, const D3DXVECTOR3& start, float now) {
  shot.part = 0;
  const ToolDesc* tool = FindTool(toolId);
  if (!tool || !tool->parts[0].u8(wpart::Flash)) return false;
  const WeaponPart& part = tool->parts[0];
  shot.active = 1;
  shot.startTime = now;
  shot.roll = FlashRoll(part.u8(wpart::FixedRoll), part.u32(wpart::RollStep));
  shot.casingsPending = part.u8(wpart::CasingCount) != 0 ? 1 : 0;
  shot.model = model;
  shot.toolId = toolId;
  shot.start = start;
  return true;
}

void DrawScriptShot(ScriptShot& shot, float now) {
  if (!shot.active) return;
  const ToolDesc* tool = FindTool(shot.toolId);
  NxActor* actor = CallService(g_App.physics.modelBodyActor, shot.model);
  if (!tool || !actor) return;
  D3DXMATRIX rotation;
  NxMat34ToMatrix(rotation, actor->getGlobalPose());
  const D3DXVECTOR3 body(rotation._41, rotation._42, rotation._43);
  // The position is kept in body and taken out of the matrix because FlashWorld ends with its own
  // move to the muzzle; left in, the body's position would be added on top of that.
  rotation._41 = rotation._42 = rotation._43 = 0;
  const WeaponPart& primary = tool->parts[size_t(shot.part)];
  if (shot.casingsPending) {
    const uint8_t kind = primary.u8(wpart::CasingKind);
    // Returning here keeps casingsPending set, so the cases are tried again on the next call; this
    // call's flashes are skipped too.
    if (CasingModel(kind) == -1) return;
    const D3DXVECTOR3 from = Turned(primary.vec3(wpart::CasingPoint), rotation) + body;
    const D3DXVECTOR3 target = Turned(primary.vec3(wpart::CasingTarget), rotation) + body;
    for (uint8_t n = 0; n < primary.u8(wpart::CasingCount); ++n) {
      // Every case gets its own target, scattered twice as far vertically as along x and z.
      const D3DXVECTOR3 to = target + D3DXVECTOR3(Centred() * 5.0f, Centred() * 10.0f, Centred() * 5.0f);
      SpawnCasing(from, to, primary.f32(wpart::CasingSpeed) + Centred() * 4.0f, kind, MainHeroIndex);
    }
    shot.casingsPending = 0;
  }
  // Flash times are compared in milliseconds while world time runs in seconds: a shot started at
  // 12.0 has an age of 500 at 12.5.
  const float age = (now - shot.startTime) * 1000.0f;
  // The primary flash rolls with the shot; the secondary one faces the camera's yaw.
  if (age < float(primary.u32(wpart::FlashTime)))
    CallService(g_App.combat.drawShotFlash, primary.flashModel, FlashWorld(primary, shot.roll, 0.0f, rotation, shot.start));
  // The secondary part needs its own flash test, because StartScriptShot has tested the primary
  // part only.
  const WeaponPart& second = tool->parts[1];
  if (second.u8(wpart::Flash) && age < float(second.u32(wpart::FlashTime)))
    CallService(g_App.combat.drawShotFlash, second.flashModel,
                FlashWorld(second, 0.0f, g_Camera.viewYaw, rotation, shot.start));
}

bool ScriptShotShowing(const ScriptShot& shot, float now) {
  if (!shot.active) return false;
  const ToolDesc* tool = FindTool(shot.toolId);
  if (!tool) return false;
  uint32_t longest = tool->parts[0].u32(wpart::FlashTime);
  // With flash times of 40 and 70 the shot shows until its age reaches 70, or 40 when the
  // secondary part has no flash, matching the tests in DrawScriptShot.
  if (tool->parts[1].u8(wpart::Flash)) longest = std::max(longest, tool->parts[1].u32(wpart::FlashTime));
  return (now - shot.startTime) * 1000.0f < float(longest);
}
