/*
 * Picks the nearest person along a ray, keeps the hero's hover and click state from view to view,
 * and builds and draws debug labels over persons. Picking and label building only read the person
 * records, while the click update writes the global hover slots, the click state and the hero's
 * aiTarget. The click update compares this view's person with the one stored at the end of its
 * previous call, so it must run once per view.
 */
#include "Hero/HeroClickTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Platform/MathHelpers.h"
#include "Render/Camera.h"
#include "Render/GameFont.h"
#include "Hero/HeroController.h"
#include "Render/RenderDevice.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "persons/PersonSlots.h"

HoverSlots g_HoverSlots;
HeroClickState g_HeroClick;
int32_t AuxHoverSlot = -1;

namespace {

constexpr float kClickHold = 0.4f;
constexpr float kLabelRange = 1500.0f, kLabelHeadHeight = 100.0f;

// The person the crosshair passed over in the view before this one.
int32_t g_passedOver = -1;

// Entry distance of a ray into the box spanned by corner 0 and the edges to
// corners 1, 2 and 4 (the corner order of the colliders); false: missed.
bool RayMeetsCornerBox(const D3DXVECTOR3* c, const D3DXVECTOR3& eye, const D3DXVECTOR3& dir, float* distance) {
  const D3DXVECTOR3 axes[3] = {c[1] - c[0], c[2] - c[0], c[4] - c[0]};
  // Starting enter at 0 limits the test to what lies ahead: a box behind the eye gives a negative
  // leave and misses, and an eye inside the box gets distance 0. With an edge of 50, the eye 100
  // before corner 0 and the ray along that edge, start is -2 and step 0.02, so the ray is inside
  // from 100 to 150.
  float enter = 0, leave = 3.4e38f;
  for (const D3DXVECTOR3& a : axes) {
    const float len2 = Dot(a, a);
    // A zero-length edge would divide by zero below, so a flat box is never hit.
    if (len2 <= 0) return false;
    // Box coordinate along this edge: 0 at corner 0, 1 at the far face.
    const float start = Dot(eye - c[0], a) / len2, step = Dot(dir, a) / len2;
    // The ray runs parallel to this pair of faces: it stays between them for its whole length or
    // misses.
    if (std::fabs(step) < 1e-12f) {
      if (start < 0 || start > 1) return false;
      continue;
    }
    float t0 = -start / step, t1 = (1 - start) / step;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  *distance = enter;
  return true;
}

}  // namespace

int32_t PersonUnderRay(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction, float range) {
  int32_t best = -1;
  float bestDistance = range;
  for (int32_t i = 0, end = PersonScanEnd(); i < end; ++i) {
    const Person* p = GetPerson(i);
    if (!p || !p->slotUsed || p->hidden || i == MainHeroIndex) continue;
    float d = 0;
    bool hit = false;
    // A person with colliders is tested by them alone; missing them all does not fall back to the
    // box.
    if (p->colliderCorners && p->colliderCount > 0) {
      for (int32_t k = 0; k < p->colliderCount; ++k) {
        float dk = 0;
        if (RayMeetsCornerBox(p->colliderCorners + size_t(k) * 8, eye, direction, &dk) && (!hit || dk < d)) {
          d = dk;
          hit = true;
        }
      }
    } else {
      // This box follows the position but does not turn with the person. Bits 0, 1 and 2 of the
      // corner index select the far x, y and z side, which puts the edge ends at corners 1, 2 and
      // 4.
      const D3DXVECTOR3 lo = p->position + p->boxMin, hi = p->position + p->boxMax;
      const D3DXVECTOR3 corners[8] = {lo,
                                      {hi.x, lo.y, lo.z},
                                      {lo.x, hi.y, lo.z},
                                      {hi.x, hi.y, lo.z},
                                      {lo.x, lo.y, hi.z},
                                      {hi.x, lo.y, hi.z},
                                      {lo.x, hi.y, hi.z},
                                      hi};
      hit = RayMeetsCornerBox(corners, eye, direction, &d);
    }
    // A person exactly at the range still counts, and of two at equal distance the higher index
    // wins.
    if (hit && d <= bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void UpdateHeroClickTarget(const ClickTargetInput& in) {
  g_HoverSlots.person = in.pickedPerson;
  AuxHoverSlot = g_passedOver;
  Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
  if (hero && in.pickedPerson >= 0) g_HeroClick.lastHoveredPerson = in.pickedPerson;
  const bool locked = g_HeroControl.useLock1 || g_HeroControl.useLock2;
  if (hero && !locked && CurrentMapIndex == 0 && (g_HoverSlots.person != -1 || AuxHoverSlot != -1)) {
    if (!in.clicked) {
      // After a click at 10.0, person 7 picked at 10.1 is remembered; with nothing picked at 10.2
      // the slot still reports 7, and from 10.4 on it follows the crosshair again.
      const Person* held = GetPerson(g_HeroClick.lastHoveredPerson);
      if (in.gameTime - g_HeroClick.lastClickTime < kClickHold && held)
        g_HoverSlots.person = g_HeroClick.lastHoveredPerson;
    } else if (!in.controlBlocked && !in.scriptedShot) {
      if (g_HoverSlots.person == -1) hero->aiTarget = -1;
      if (g_HoverSlots.tool == -1) g_HeroClick.toolTarget = -1;
      if (g_HoverSlots.model == -1) g_HeroClick.modelTarget = -1;
      // Forgetting the person here means the hold can only keep someone picked after this click.
      g_HeroClick.lastHoveredPerson = -1;
      g_HeroClick.lastClickTime = in.gameTime;
    }
  }
  // Stored after the hold has been applied, so a held person also counts as passed over and keeps
  // the block above open in the next view.
  g_passedOver = g_HoverSlots.person;
  AuxHoverSlot = -1;
}

std::vector<PersonLabel> MakePersonLabels(const D3DXVECTOR3& eye, const D3DVIEWPORT9& viewport,
                                          const D3DXMATRIX& projection, const D3DXMATRIX& view,
                                          const D3DXMATRIX& world) {
  std::vector<PersonLabel> labels;
  for (int32_t i = 0, end = PersonScanEnd(); i < end; ++i) {
    const Person* p = GetPerson(i);
    if (!p || !p->slotUsed) continue;
    const D3DXVECTOR3 head = p->position + D3DXVECTOR3(0, kLabelHeadHeight, 0);
    const D3DXVECTOR3 toHead = head - eye;
    if (Dot(toHead, toHead) > kLabelRange * kLabelRange) continue;
    D3DXVECTOR3 s;
    D3DXVec3Project(&s, &head, &viewport, &projection, &view, &world);
    // The depth test also drops heads behind the camera, which would otherwise project to mirrored
    // screen positions.
    if (!(s.z > viewport.MinZ && s.z < viewport.MaxZ && s.x >= float(viewport.X) && s.x < float(viewport.Width) &&
          s.y >= float(viewport.Y) && s.y < float(viewport.Height)))
      continue;
    // The hearing value, the go and stay bytes and the action byte are not
    // kept by the person record: they show as 0.
    char text[256];
    std::snprintf(text, sizeof text,
                  "№:%d Slide:%d ActM:%d roty:%f Sluh:%d Go:%d Go1:%d Stay:%d UpM:%d DnM:%d Ai:%d %d Act:%d", int(i),
                  int(p->slideActive), int(p->aiTarget), double(p->yaw), 0, 0, 0, 0, int(p->trackB.motion),
                  int(p->trackA.motion), int(p->aiByte), int(p->aiState), 0);
    labels.push_back({text, s.x, s.y, p->health > 0 ? D3DCOLOR(0xFF00FF00) : D3DCOLOR(0xFFFF0000)});
  }
  return labels;
}

void DrawPersonLabels() {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !SystemFont) return;
  D3DVIEWPORT9 vp{};
  D3DXMATRIX projection, view, world;
  d->GetViewport(&vp);
  d->GetTransform(D3DTS_PROJECTION, &projection);
  d->GetTransform(D3DTS_VIEW, &view);
  d->GetTransform(D3DTS_WORLD, &world);
  for (const PersonLabel& l : MakePersonLabels(g_Camera.eye, vp, projection, view, world))
    SystemFont->DrawText(l.x, l.y, l.colour, l.text.c_str(), 0);
}
