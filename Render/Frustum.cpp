/*
 * Tests boxes, spheres and point sets against the shared clip-plane table and against the six
 * planes a CFrustum derives from a matrix. A view plane rejects what lies wholly behind it, while
 * a portal volume hides only what lies behind all five of its planes. The table tests form a walk:
 * IsBoxCulled, then IsBoxCulledMarkPortals, then IsBoxCulledChild, each relying on flags the level
 * above left in globals and in the volume records. The zone tests pass results down through id
 * lists instead, which Build empties, so they must be refilled for each new matrix.
 */
#include "Render/Frustum.h"

#include <cmath>
#include <cstring>

#include "Misc/Console.h"
#include "Render/Camera.h"

uint8_t PortalsMode = 1;
bool ParentBoxInsideView = false;
bool ChildBoxInsideView = false;
std::array<ZoneCullList, ZONE_COUNT> ZoneCullLists;
CFrustum g_Frustum;

namespace {

// The corner of the box with the largest n . p (per axis: max when the normal
// component's sign bit is clear, min when it is set, so -0.0 picks min).
inline D3DXVECTOR3 FarCorner(const D3DXVECTOR3& n, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  return D3DXVECTOR3(std::signbit(n.x) ? mn.x : mx.x, std::signbit(n.y) ? mn.y : mx.y,
                     std::signbit(n.z) ? mn.z : mx.z);
}
// The opposite corner, with the smallest n . p: if even this one is in front of a plane, the whole
// box is.
inline D3DXVECTOR3 NearCorner(const D3DXVECTOR3& n, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  return D3DXVECTOR3(std::signbit(n.x) ? mx.x : mn.x, std::signbit(n.y) ? mx.y : mn.y,
                     std::signbit(n.z) ? mx.z : mn.z);
}
inline float Dot3(const D3DXVECTOR3& n, const D3DXVECTOR3& p) { return n.x * p.x + n.y * p.y + n.z * p.z; }
inline float FarValue(const ClipPlane& p, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  return p.d + Dot3(p.normal, FarCorner(p.normal, mn, mx));
}
// The near corner lies strictly in front of the plane.
inline bool NearInFront(const ClipPlane& p, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  return p.negD - Dot3(p.normal, NearCorner(p.normal, mn, mx)) < 0;
}

// With viewFlag zero the range starts at record 0 and takes in the records ahead of the view
// planes; otherwise it starts at the view planes themselves.
inline int ActiveFirst() { return CLIP_VIEW_FIRST * (g_Camera.viewFlag != 0 ? 1 : 0); }

// The view-plane test over records first..last: true when culled (the first
// plane with a negative far-corner value, -0.0 included).
bool CulledByRange(const ClipPlane* planes, int first, int last, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  int i = first;
  // Four planes per round, the rest one by one: for records 5..10 this loop takes 5 to 8 and the
  // next takes 9 and 10.
  for (; i + 3 <= last; i += 4) {
    if (std::signbit(FarValue(planes[i], mn, mx))) return true;
    if (std::signbit(FarValue(planes[i + 1], mn, mx))) return true;
    if (std::signbit(FarValue(planes[i + 2], mn, mx))) return true;
    if (std::signbit(FarValue(planes[i + 3], mn, mx))) return true;
  }
  for (; i <= last; ++i)
    if (std::signbit(FarValue(planes[i], mn, mx))) return true;
  return false;
}

inline bool VolumesOn() { return PortalsMode != 0 && PortalVolumeCount > 0; }
inline int VolumeCount() {
  int n = PortalVolumeCount;
  // Only volumes whose five records all fit in the table are counted. With 12 records after the
  // fixed ones, 12 / 5 gives room for 2, even if PortalVolumeCount is 3.
  int room = (int(ClipPlaneTable.size()) - CLIP_FIXED_PLANES) / CLIP_PLANES_PER_VOLUME;
  return n < room ? n : room;
}
// k must be below VolumeCount(), as nothing is checked here. The volume's first record also
// carries boxOutside for the whole volume.
inline ClipPlane* Volume(int k) { return &ClipPlaneTable[size_t(CLIP_FIXED_PLANES + CLIP_PLANES_PER_VOLUME * k)]; }

// The box lies wholly inside the volume (behind all five planes).
bool InsideVolume(const ClipPlane* v, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  // A far corner exactly on a plane (+0.0) counts as not inside, so a box that just touches the
  // volume's side stays visible.
  for (int i = 0; i < CLIP_PLANES_PER_VOLUME; ++i)
    if (!std::signbit(FarValue(v[i], mn, mx))) return false;
  return true;
}

bool NearInsideViewPlanes(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  for (int i = CLIP_VIEW_FIRST; i <= CLIP_VIEW_LAST; ++i)
    if (!NearInFront(ClipPlaneTable[size_t(i)], mn, mx)) return false;
  return true;
}

// Each point is three floats at the start of its stride: with stride 24, point 2 is read at byte
// 48. With no points the answer is true, and a NaN coordinate makes it false.
bool AllOnOrBehind(const ClipPlane& p, const void* points, int count, int stride) {
  const uint8_t* b = static_cast<const uint8_t*>(points);
  for (int k = 0; k < count; ++k) {
    D3DXVECTOR3 v;
    // Copied out bytewise, so the points need no particular alignment.
    std::memcpy(&v, b + size_t(k) * size_t(stride), sizeof v);
    if (!(Dot3(p.normal, v) <= p.negD)) return false;
  }
  return true;
}

// The zone-aware volume test: 0 when the box lies wholly inside a volume,
// else 1; ids of volumes the box lies wholly outside of go to `record`.
template <class Record>
int ZoneVolumes(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const ZoneCullList* exclude, Record record) {
  const int n = VolumeCount();
  for (int k = 0; k < n; ++k) {
    // The id is the table index of the volume's first record, so ids of neighbouring volumes
    // differ by five.
    const int id = CLIP_FIXED_PLANES + CLIP_PLANES_PER_VOLUME * k;
    // The exclude list holds volumes an enclosing box was found wholly outside of; a box within it
    // cannot be hidden by them either.
    if (exclude && IsPortalIdInList(id, exclude)) continue;
    const ClipPlane* v = Volume(k);
    int counted = 0;
    for (int i = 0; i < CLIP_PLANES_PER_VOLUME; ++i) {
      const ClipPlane& p = v[i];
      // One plane with the near corner in front puts the whole box outside the volume.
      if (Dot3(p.normal, NearCorner(p.normal, mn, mx)) + p.d > 0) {
        record(id);
        break;
      }
      // Straddling this plane already rules out being hidden, so the later planes go untested. A
      // volume the box would clear only by a later plane is therefore not recorded, which costs a
      // repeated test further down but no wrong answer.
      if (Dot3(p.normal, FarCorner(p.normal, mn, mx)) + p.d > 0) break;
      ++counted;
    }
    // Ids recorded for earlier volumes stay in the lists even though the box is hidden.
    if (counted == CLIP_PLANES_PER_VOLUME) return 0;
  }
  return 1;
}

}  // namespace

int IsBoxCulled(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  if (CulledByRange(ClipPlaneTable.data(), ActiveFirst(), CLIP_VIEW_LAST, mn, mx)) return 1;
  if (VolumesOn()) {
    const int n = VolumeCount();
    for (int k = 0; k < n; ++k) {
      ClipPlane* v = Volume(k);
      // Cleared so that the tests further down the walk do not skip this volume on a mark left by
      // another box.
      v[0].boxOutside = 0;
      if (InsideVolume(v, mn, mx)) return 1;
    }
  }
  // Reached only for a box that is not culled; after a return of 1 the flag still describes an
  // earlier box, so the next level may be tested only after a 0.
  ParentBoxInsideView = NearInsideViewPlanes(mn, mx);
  return 0;
}

// Gives the answer of IsBoxCulled but writes neither the walk's flags nor boxOutside, so it can be
// called in the middle of a walk.
int IsBoxCulledEx(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  if (CulledByRange(ClipPlaneTable.data(), ActiveFirst(), CLIP_VIEW_LAST, mn, mx)) return 1;
  if (VolumesOn()) {
    const int n = VolumeCount();
    for (int k = 0; k < n; ++k)
      if (InsideVolume(Volume(k), mn, mx)) return 1;
  }
  return 0;
}

int IsBoxCulledMarkPortals(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  // The box must lie within the one last passed by IsBoxCulled: what is inside a box wholly in
  // view cannot fail a view plane.
  if (!ParentBoxInsideView && CulledByRange(ClipPlaneTable.data(), ActiveFirst(), CLIP_VIEW_LAST, mn, mx)) return 1;
  if (VolumesOn()) {
    const int n = VolumeCount();
    for (int k = 0; k < n; ++k) {
      ClipPlane* v = Volume(k);
      v[0].boxOutside = 0;
      if (InsideVolume(v, mn, mx)) return 1;
      for (int i = 0; i < CLIP_PLANES_PER_VOLUME; ++i)
        if (NearInFront(v[i], mn, mx)) {
          // In front of one plane means wholly outside the volume, so IsBoxCulledChild can leave
          // the volume out for boxes within this one.
          v[0].boxOutside = 1;
          break;
        }
    }
  }
  ChildBoxInsideView = NearInsideViewPlanes(mn, mx);
  return 0;
}

int IsBoxCulledChild(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  if (!ChildBoxInsideView && CulledByRange(ClipPlaneTable.data(), ActiveFirst(), CLIP_VIEW_LAST, mn, mx)) return 1;
  if (PortalsMode != 0 && PortalsMode != 2 && PortalVolumeCount > 0) {
    const int n = VolumeCount();
    for (int k = 0; k < n; ++k) {
      const ClipPlane* v = Volume(k);
      // boxOutside is the mark left for the enclosing box, so this must follow
      // IsBoxCulledMarkPortals on that box.
      if (v[0].boxOutside == 0 && InsideVolume(v, mn, mx)) return 1;
    }
  }
  return 0;
}

int IsBoxCulledByPlaneList(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const ClipPlane* planes, int count) {
  // No planes cull nothing.
  if (!planes || count <= 0) return 0;
  return CulledByRange(planes, 0, count - 1, mn, mx) ? 1 : 0;
}

int IsSphereVisible(const D3DXVECTOR3& c, float radius) {
  for (int i = ActiveFirst(); i <= CLIP_VIEW_LAST; ++i) {
    const ClipPlane& p = ClipPlaneTable[size_t(i)];
    // Culled only when the centre is more than the radius behind: with radius 2, a value of -2
    // still passes and -2.5 does not.
    if (Dot3(p.normal, c) + p.d < -radius) return 0;
  }
  if (PortalsMode == 0) return 1;
  const int n = VolumeCount();
  for (int k = 0; k < n; ++k) {
    const ClipPlane* v = Volume(k);
    int counted = 0;
    while (counted < CLIP_PLANES_PER_VOLUME && Dot3(v[counted].normal, c) + v[counted].d < -radius) ++counted;
    if (counted == CLIP_PLANES_PER_VOLUME) return 0;
  }
  return 1;
}

// False only when a single plane has all the points on or behind it, so points outside by
// different planes still count as visible. A count of zero or less gives false. Portal volumes are
// not consulted.
bool ArePointsVisible(const void* points, int count, int stride) {
  for (int i = ActiveFirst(); i <= CLIP_VIEW_LAST; ++i)
    if (AllOnOrBehind(ClipPlaneTable[size_t(i)], points, count < 0 ? 0 : count, stride)) return false;
  return true;
}

int IsQuadInView(const D3DXVECTOR3* corners) {
  return ArePointsVisible(corners, 4, int(sizeof(D3DXVECTOR3))) ? 1 : 0;
}

// Unlike IsQuadInView it starts at the view planes whatever viewFlag is, and it tests the portal
// volumes without consulting PortalsMode.
int IsQuadVisible(const D3DXVECTOR3* corners) {
  for (int i = CLIP_VIEW_FIRST; i <= CLIP_VIEW_LAST; ++i)
    if (AllOnOrBehind(ClipPlaneTable[size_t(i)], corners, 4, int(sizeof(D3DXVECTOR3)))) return 0;
  const int n = VolumeCount();
  for (int k = 0; k < n; ++k) {
    const ClipPlane* v = Volume(k);
    int counted = 0;
    while (counted < CLIP_PLANES_PER_VOLUME) {
      const ClipPlane& p = v[counted];
      bool allBehind = true;
      // A corner lying on the plane counts as behind, so a quad flush with a volume's side can
      // still be hidden by it.
      for (int j = 0; j < 4 && allBehind; ++j) allBehind = Dot3(p.normal, corners[j]) + p.d <= 0;
      if (!allBehind) break;
      ++counted;
    }
    if (counted == CLIP_PLANES_PER_VOLUME) return 0;
  }
  return 1;
}

// Zone tables.

void ClearZoneTables() {
  for (ZoneCullList& z : ZoneCullLists) z = ZoneCullList();
}

// nodeCounts must hold ZONE_COUNT entries; a null pointer leaves each zone without children.
void InitZoneTables(const uint32_t* nodeCounts) {
  for (int z = 0; z < ZONE_COUNT; ++z) {
    ZoneCullList& list = ZoneCullLists[size_t(z)];
    list = ZoneCullList();
    list.childCount = nodeCounts ? nodeCounts[z] : 0;
    list.children.resize(list.childCount);
  }
}

void EmptyZoneCullLists() {
  for (ZoneCullList& z : ZoneCullLists) {
    // clear() keeps the vector's capacity, so refilling the lists for the next view seldom
    // allocates.
    z.ids.clear();
    for (ZoneCullList& c : z.children) c.ids.clear();
  }
}

bool IsPortalIdInList(int32_t id, const ZoneCullList* list) {
  // A null list excludes nothing.
  if (!list) return false;
  for (int32_t v : list->ids)
    if (v == id) return true;
  return false;
}

int IsBoxVisibleThroughPortals(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, const ZoneCullList* exclude) {
  if (PortalsMode == 0) return 1;
  return ZoneVolumes(mn, mx, exclude, [](int32_t) {});
}

// CFrustum.

void CFrustum::Build(const D3DXMATRIX& m) {
  // With row vectors, clip coordinate j is the point's dot product with column j. The bound -w <=
  // x <= w thus becomes c3 - c0 >= 0 and c3 + c0 >= 0, and points inside have values of zero or
  // more.
  auto column = [&](int j) { return D3DXPLANE(m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]); };
  const D3DXPLANE c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
  auto sub = [](const D3DXPLANE& a, const D3DXPLANE& b) { return D3DXPLANE(a.a - b.a, a.b - b.b, a.c - b.c, a.d - b.d); };
  auto add = [](const D3DXPLANE& a, const D3DXPLANE& b) { return D3DXPLANE(a.a + b.a, a.b + b.b, a.c + b.c, a.d + b.d); };
  planes[0] = sub(c3, c0);
  planes[1] = add(c3, c0);
  planes[2] = sub(c3, c1);
  planes[3] = add(c3, c1);
  planes[4] = sub(c3, c2);
  planes[5] = add(c3, c2);
  for (int i = 0; i < 6; ++i) {
    D3DXPLANE& p = planes[i];
    // Unit normals make plane values true distances, which SphereInside needs to add a radius to
    // them. A zero normal is left as it is to avoid dividing by zero.
    float len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    if (len > 0) {
      p.a /= len;
      p.b /= len;
      p.c /= len;
      p.d /= len;
    }
    // A set bit marks a negative component, where the far corner takes the minimum. A normal of
    // (-0.6, 0, 0.8) gives mask 1, so the far corner is (mn.x, mx.y, mx.z).
    cornerMask[i] = (p.a < 0 ? 1u : 0u) | (p.b < 0 ? 2u : 0u) | (p.c < 0 ? 4u : 0u);
  }
  // Recorded ids hold for one view only.
  EmptyZoneCullLists();
}

// True also for a sphere that merely reaches across a plane; it fails only when wholly behind one.
bool CFrustum::SphereInside(const D3DXVECTOR3& c, float radius) const {
  for (const D3DXPLANE& p : planes)
    if (!(p.a * c.x + p.b * c.y + p.c * c.z + p.d + radius >= 0)) return false;
  return true;
}

int CFrustum::ViewPlanes(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, bool byMask) const {
  bool straddles = false;
  for (int i = 0; i < 6; ++i) {
    const D3DXPLANE& p = planes[i];
    D3DXVECTOR3 n(p.a, p.b, p.c), f, ne;
    if (byMask) {
      const uint32_t m = cornerMask[i];
      f = D3DXVECTOR3(m & 1 ? mn.x : mx.x, m & 2 ? mn.y : mx.y, m & 4 ? mn.z : mx.z);
      ne = D3DXVECTOR3(m & 1 ? mx.x : mn.x, m & 2 ? mx.y : mn.y, m & 4 ? mx.z : mn.z);
    } else {
      f = FarCorner(n, mn, mx);
      ne = NearCorner(n, mn, mx);
    }
    if (Dot3(n, f) + p.d < 0) return -1;
    // The loop goes on after a straddle, because a later plane may still put the box outside.
    if (Dot3(n, ne) + p.d < 0) straddles = true;
  }
  return straddles ? 1 : 0;
}

int CFrustum::BoxInside(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn) const {
  const int view = ViewPlanes(mx, mn, true);
  if (view < 0) return 0;
  if (VolumesOn()) {
    const int n = VolumeCount();
    for (int k = 0; k < n; ++k) {
      const ClipPlane* v = Volume(k);
      int counted = 0;
      while (counted < CLIP_PLANES_PER_VOLUME) {
        const ClipPlane& p = v[counted];
        if (Dot3(p.normal, NearCorner(p.normal, mn, mx)) + p.d > 0) break;
        if (Dot3(p.normal, FarCorner(p.normal, mn, mx)) + p.d > 0) break;
        ++counted;
      }
      if (counted == CLIP_PLANES_PER_VOLUME) return 0;
    }
  }
  // ViewPlanes' 0 (inside) becomes 1 and its 1 (straddling) becomes 2, leaving 0 for culled.
  return view ? 2 : 1;
}

int CFrustum::BoxInsidePlanesOnly(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn) const {
  const int view = ViewPlanes(mx, mn, false);
  if (view < 0) return 0;
  return view ? 2 : 1;
}

int CFrustum::TestZoneBox(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, ZoneCullList& zone) const {
  const int view = ViewPlanes(mx, mn, true);
  if (view < 0) return 0;
  if (VolumesOn()) {
    int r = ZoneVolumes(mn, mx, nullptr, [&zone](int32_t id) {
      zone.ids.push_back(id);
      // Copied to each child list so that a node test given that list as its exclude skips these
      // volumes. A zone outside the view planes returned earlier and records nothing.
      for (ZoneCullList& c : zone.children) c.ids.push_back(id);
    });
    if (r == 0) return 0;
  }
  return view ? 2 : 1;
}

int CFrustum::TestNodeBox(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, ZoneCullList* out,
                          const ZoneCullList* exclude) const {
  const int view = ViewPlanes(mx, mn, true);
  if (view < 0) return 0;
  if (VolumesOn()) {
    // The exclude list is searched before an id is appended, so each new id goes only to `out`,
    // which may be null.
    int r = ZoneVolumes(mn, mx, exclude, [out](int32_t id) {
      if (out) out->ids.push_back(id);
    });
    if (r == 0) return 0;
  }
  return view ? 2 : 1;
}

int CFrustum::TestNodeBoxPortalsOnly(const D3DXVECTOR3& mx, const D3DXVECTOR3& mn, ZoneCullList* out,
                                     const ZoneCullList* exclude) const {
  if (PortalsMode == 0) return 1;
  return ZoneVolumes(mn, mx, exclude, [out](int32_t id) {
    if (out) out->ids.push_back(id);
  });
}

void RegisterFrustumConsoleVars() { RegisterConsoleVar("portals", &PortalsMode); }
