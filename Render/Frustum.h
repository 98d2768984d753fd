#pragma once
// Visibility tests of the current view against the clip-plane table (view
// planes, reflection planes, portal volumes) and against the six-plane
// frustum object, and the per-zone cull lists of the portal volumes.
//
// Box argument order: the IsBoxCulled family takes (min, max); the CFrustum
// box methods take (max, min).
#include <array>
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"
#include "Render/ClipPlanes.h"

// "portals": 0 volumes off, 1 on, 2 debug (IsBoxCulledChild ignores them).
extern uint8_t PortalsMode;
// The parent box of a three-level walk lies wholly inside view planes 5-10.
extern bool ParentBoxInsideView;
extern bool ChildBoxInsideView;

int IsBoxCulled(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx);
int IsBoxCulledEx(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx);
int IsBoxCulledMarkPortals(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx);
int IsBoxCulledChild(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx);
int IsBoxCulledByPlaneList(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const ClipPlane* planes, int count);
int IsSphereVisible(const D3DXVECTOR3& centre, float radius);
bool ArePointsVisible(const void* points, int count, int stride);
int IsQuadInView(const D3DXVECTOR3* corners);
int IsQuadVisible(const D3DXVECTOR3* corners);

// Per zone of the main map: the portal volumes its box lies wholly outside
// of in this view, and one child list per node of the zone.
struct ZoneCullList {
  std::vector<int32_t> ids;
  uint32_t childCount = 0;
  std::vector<ZoneCullList> children;
};
constexpr int ZONE_COUNT = 256;
extern std::array<ZoneCullList, ZONE_COUNT> ZoneCullLists;

// Every list loses its children and ids.
void ClearZoneTables();
// Zone z gets nodeCounts[z] empty child lists (level load).
void InitZoneTables(const uint32_t* nodeCounts);
// Empties every id list (children stay).
void EmptyZoneCullLists();
bool IsPortalIdInList(int32_t id, const ZoneCullList* list);
// 0 hidden behind a portal volume, 1 visible; records nothing.
int IsBoxVisibleThroughPortals(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, const ZoneCullList* exclude);

class CFrustum {
 public:
  D3DXPLANE planes[6];  // right, left, top, bottom, far, near (unit normals)
  uint32_t cornerMask[6] = {};

  // From a view-projection matrix (row vectors); empties the zone cull lists.
  void Build(const D3DXMATRIX& m);
  bool SphereInside(const D3DXVECTOR3& centre, float radius) const;
  // 0 outside (or hidden by a portal volume), 1 wholly inside, 2 straddling.
  int BoxInside(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn) const;
  int BoxInsidePlanesOnly(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn) const;
  // Zone-aware tests: volume ids the box lies wholly outside of are recorded.
  int TestZoneBox(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, ZoneCullList& zone) const;
  int TestNodeBox(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, ZoneCullList* out,
                  const ZoneCullList* exclude) const;
  // 0 hidden, 1 visible; the view planes are not tested.
  int TestNodeBoxPortalsOnly(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, ZoneCullList* out,
                             const ZoneCullList* exclude) const;

 private:
  // Step 1 of BoxInside: -1 outside, 0 inside, 1 straddling.
  int ViewPlanes(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, bool byMask) const;
};
extern CFrustum g_Frustum;

void RegisterFrustumConsoleVars();
