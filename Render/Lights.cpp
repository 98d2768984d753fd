/*
 * Gathers dynamic lights into a fixed add list, moves them to the render list once a frame and
 * works out there what drawing needs. CommitDynamicLights first has each person light in use add
 * itself like any other light, then replaces the render list and empties the add list.
 * PrepareDynamicLights must come after that, and after the camera and frustum are set, since it
 * reads the inverse view and tests visibility. Both lists share one capacity check and one drop
 * counter.
 */
#include "Render/Lights.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Misc/Logs.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/GameConfig.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"

DynamicLightList DynamicLightAddList;
DynamicLightList DynamicLightRenderList;
uint32_t DroppedDynamicLights = 0;
std::vector<std::unique_ptr<PersonLight>> PersonLights;
uint32_t LevelAmbientColour = 0x20202020u;
float SmoothFrameFactor = 1.0f;

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The next free record of a list, or null (the light is dropped and counted;
// the first drop of a level is logged).
DynamicLight* NextRecord(DynamicLightList& list) {
  if (list.count >= DYNAMIC_LIGHT_LIST) {
    if (DroppedDynamicLights++ == 0)
      DebugLog("Dynamic lights: more than 256 in one frame; the rest are not drawn");
    return nullptr;
  }
  return &list.lights[list.count++];
}

// Callers turn away radii of 1 or less first, which keeps the division for invDiameter away from
// zero.
void SetSphere(DynamicLight& l, const D3DXVECTOR3& position, float radius) {
  l.position = position;
  l.radius = std::fabs(radius);
  l.radiusSq = l.radius * l.radius;
  l.invDiameter = 1.0f / (2.0f * l.radius);
}

}  // namespace

void AddDynamicLight(const D3DXVECTOR3& position, float radius, uint32_t colour, uint8_t kind, uint8_t spot,
                     float coneAngle, float coneAngle2, const D3DXVECTOR3* direction, int32_t ownerTag,
                     int32_t extra) {
  // Written as a negated test so that a NaN radius is turned away too.
  if (!(radius > 1)) return;
  DynamicLight* l = NextRecord(DynamicLightAddList);
  if (!l) return;
  SetSphere(*l, position, radius);
  l->colour = colour;
  l->kind = kind;
  l->spot = spot;
  l->coneAngle = coneAngle;
  l->coneAngle2 = coneAngle2;
  l->ownerTag = ownerTag;
  l->extra = extra;
  // Slots are reused, so with a null direction the record keeps the axis its slot held before.
  if (direction) l->direction = *direction;
}

// Goes straight into the render list, so it has to be called after the frame's commit: a commit
// writes from slot 0 and sets the count anew, losing lights added here earlier.
void AddDynamicLightImmediate(const D3DXVECTOR3& position, float radius, uint32_t colour, uint8_t kind) {
  if (!(radius > 1)) return;
  DynamicLight* l = NextRecord(DynamicLightRenderList);
  if (!l) return;
  SetSphere(*l, position, radius);
  l->spot = 0;
  l->colour = colour;
  l->kind = kind;
  l->ownerTag = -1;
}

void CommitDynamicLights() {
  // Runs before the copy so that person lights make this frame's list; they queue behind the
  // lights already added and are the first to be dropped when it is full.
  ReAddPersonLights();
  DynamicLightList& add = DynamicLightAddList;
  DynamicLightList& render = DynamicLightRenderList;
  for (uint32_t i = 0; i < add.count; ++i) {
    const DynamicLight& s = add.lights[i];
    DynamicLight& d = render.lights[i];
    d.colour = s.colour;
    d.position = s.position;
    d.radius = s.radius;
    d.radiusSq = s.radiusSq;
    d.invDiameter = s.invDiameter;
    d.spot = s.spot;
    d.direction = s.direction;
    d.coneAngle = s.coneAngle;
    d.kind = s.kind;
    d.coneAngle2 = s.coneAngle2;
    d.ownerTag = s.ownerTag;
    d.extra = s.extra;
  }
  render.count = add.count;
  add.count = 0;
}

void ClearDynamicLights() {
  // Walks all 256 slots, not just those counted, because neither adding nor committing a light
  // resets this flag.
  for (DynamicLight& l : DynamicLightAddList.lights) l.touchesVisibleNode = 0;
  for (DynamicLight& l : DynamicLightRenderList.lights) l.touchesVisibleNode = 0;
}

void ClearDynamicLightLists() {
  DynamicLightRenderList.count = 0;
  DynamicLightAddList.count = 0;
}

void ResetDynamicLightsForLevel() {
  if (DroppedDynamicLights) {
    char line[96];
    std::snprintf(line, sizeof line, "Dynamic lights: %u dropped in the last level (256 per list)",
                  unsigned(DroppedDynamicLights));
    DebugLog(line);
  }
  // The add list is left alone, so lights already queued still appear at the next commit.
  DynamicLightRenderList.count = 0;
  DroppedDynamicLights = 0;
}

void PrepareDynamicLights() {
  DynamicLightList& list = DynamicLightRenderList;
  // Selectors: (x, y, z) -> (x, z, z) and (x, y, z) -> (y, y, z).
  const D3DXMATRIX pxz(1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1);
  const D3DXMATRIX py(0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  D3DXMATRIX b;
  D3DXMatrixTranslation(&b, 0.5f, 0.5f, 0.5f);
  for (uint32_t i = 0; i < list.count; ++i) {
    DynamicLight& l = list.lights[i];
    l.visible = uint32_t(IsSphereVisible(l.position, l.radius));
    D3DXMATRIX t, s, m;
    D3DXMatrixTranslation(&t, -l.position.x, -l.position.y, -l.position.z);
    D3DXMatrixScaling(&s, -l.invDiameter, -l.invDiameter, -l.invDiameter);
    D3DXMatrixMultiply(&m, &g_Camera.invView, &t);
    // Camera space goes back to world space, then relative to the light, then to -0.5..0.5 across
    // its diameter; the last step adds 0.5. With radius 100, a point 100 units along +x gives -0.5
    // and ends at 0, the centre at 0.5.
    D3DXMatrixMultiply(&m, &m, &s);
    D3DXMatrixMultiply(&l.texProjXZ, &m, &pxz);
    D3DXMatrixMultiply(&l.texProjXZ, &l.texProjXZ, &b);
    D3DXMatrixMultiply(&l.texProjY, &m, &py);
    D3DXMatrixMultiply(&l.texProjY, &l.texProjY, &b);
  }
}

int AddPersonLight(int32_t person, int32_t bone, uint8_t spot, float radius, float coneDegrees,
                   const D3DXVECTOR3& direction, uint32_t colour, const D3DXVECTOR3& offset) {
  int index = -1;
  for (size_t i = 0; i < PersonLights.size(); ++i)
    if (!PersonLights[i]->inUse) {
      index = int(i);
      break;
    }
  if (index < 0) {
    // Held by pointer, so growing the vector does not move existing lights; indices hold until
    // ClearPersonLights.
    PersonLights.push_back(std::make_unique<PersonLight>());
    index = int(PersonLights.size()) - 1;
  }
  PersonLight& p = *PersonLights[size_t(index)];
  p.inUse = 1;
  p.spot = spot;
  p.person = person;
  p.bone = bone;
  p.radius = radius;
  // A full cone of 60 degrees is stored as 30 degrees, about 0.524 radians.
  p.halfAngle = coneDegrees * 0.5f * kPi / 180.0f;
  p.offset = offset;
  p.direction = direction;
  p.colour = colour;
  return index;
}

void ClearPersonLights() { PersonLights.clear(); }

void PersonLight::Emit() const {
  D3DXMATRIX boneMatrix;
  D3DXVECTOR3 personPos;
  // Without a bone matrix the light is only left out this time; it stays in use and is tried again
  // at the next commit.
  if (!CallService(g_App.persons.personBoneMatrix, person, bone, &boneMatrix, &personPos)) return;
  D3DXMATRIX t, m;
  D3DXMatrixTranslation(&t, offset.x, offset.y, offset.z);
  D3DXMatrixMultiply(&m, &t, &boneMatrix);
  const D3DXVECTOR3 origin(0, 0, 0);
  D3DXVECTOR3 pos, dir;
  D3DXVec3TransformCoord(&pos, &origin, &m);
  // The bone matrix is relative to the person, so the person's position is added afterwards; the
  // direction needs only the rotation and is normalised in case the bone scales.
  pos = pos + personPos;
  D3DXVec3TransformNormal(&dir, &direction, &m);
  D3DXVec3Normalize(&dir, &dir);
  AddDynamicLight(pos, radius, colour, 0, spot, halfAngle, halfAngle, &dir, -1, 0);
  CallService(g_App.physics.debugDrawSphere, pos, 50.0f, 0xFFFFFFFFu);
}

void ReAddPersonLights() {
  if (!GameConfig.deffered) return;
  for (const auto& p : PersonLights)
    if (p->inUse) p->Emit();
}

void AccumulateLightContribution(float d, float start, float end, float r, float g, float b, float& accR,
                                 float& accG, float& accB) {
  // With start 100 and end 300, a distance of 150 gives 0.75. The equality case is reached only
  // when distance, start and end coincide, and avoids 0/0. Sums are not clamped here.
  if (d > end) return;
  float factor;
  if (d < start)
    factor = 1.0f;
  else if (end == start)
    factor = 0.0f;
  else
    factor = 1.0f - (d - start) / (end - start);
  accR += factor * r;
  accG += factor * g;
  accB += factor * b;
}
