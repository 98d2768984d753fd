/*
 * Sets up, culls and draws the static model instances of a level map. InitStaticMesh gives the
 * objects their bounds, then grid cells, then detail models; BuildStaticMeshesTransform2 must
 * follow it, because it puts the posed matrix where InitStaticMesh stored the plain one.
 * RenderLevelObjects refreshes the visibility flags, except with MultiCore outside the depth pass,
 * and hands visible objects to DrawObject, which picks a detail level, a pose and a deferred,
 * depth or forward path. g_LevelView carries pass settings in and counters out. The tool functions
 * at the end prepare world-space data and test rays against it.
 */
#include "load3d/LevelObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "Misc/BehaviourLog.h"
#include "Misc/CVar.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/MathUtils.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/MathHelpers.h"
#include "Render/FrameTiming.h"
#include "Render/Frustum.h"
#include "Render/Camera.h"
#include "Render/DeviceBuffers.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "Effects/FlameSources.h"
#include "persons/MeshFile.h"
#include "persons/Model.h"
#include "persons/ProcessPersons.h"
#include "load3d/ModelMaterial.h"

uint16_t LevelObjectBoxFaces[24] = {3, 1, 2, 0, 6, 7, 2, 3, 6, 4, 7, 5, 5, 4, 1, 0, 2, 0, 6, 4, 7, 5, 3, 1};
// While this is 0, both the visibility update and the drawing return at once. The console variable
// is registered with the address of this byte.
uint8_t DrawStatic = 1;
// Shared by the visibility update, the shader choice and the drawing: the pass flags are read from
// it, while the drawn counts, the visible box and the pose cache are written to it.
LevelViewState g_LevelView;

void RegisterLevelObjectConsoleVars() {
  RegisterConsoleVar("drawstatic", &DrawStatic);
}

namespace {

D3DXVECTOR3 Min3(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}
D3DXVECTOR3 Max3(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}
D3DXVECTOR3 Transform(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}
// Ignores the translation of the matrix. The length may change with the object's scale, so the
// callers here normalise the result.
D3DXVECTOR3 TransformNormal(const D3DXVECTOR3& n, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &n, &m);
  return out;
}

// Returns a reference, so the fallback has to be a static object. Callers loop to vertexCount, and
// an index past the stored rest positions yields the origin instead of a read outside the array.
const D3DXVECTOR3& VertexOf(const Model& m, size_t i) {
  static const D3DXVECTOR3 zero(0, 0, 0);
  return i < m.restPositions.size() ? m.restPositions[i] : zero;
}

// One 32-bit colour per vertex; the draw binds these buffers with a stride of 4 to match.
IDirect3DVertexBuffer9* ColourBuffer(const std::vector<uint32_t>& words) {
  return CreateFilledVertexBuffer(RenderDevice, words.data(), words.size() * 4);
}

// The object's bounds fields from a box.
void SetObjectBounds(LevelObject& o, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  // The same box is kept in two forms: centre with offsets in the file record, and absolute
  // corners in boundsMin and boundsMax. An extent of (20, 40, 40) has the diagonal 60, so the
  // radius is 30 and the half extent (10, 20, 20).
  D3DXVECTOR3 centre = (mn + mx) * 0.5f;
  D3DXVECTOR3 extent = mx - mn;
  o.setBoundsCentre(centre);
  o.setMinOffset(mn - centre);
  o.setMaxOffset(mx - centre);
  o.setVec3(LevelObjectRecord::kHalfExtent, extent * 0.5f);
  o.setF32(LevelObjectRecord::kRadius, std::sqrt(Dot(extent, extent)) * 0.5f);
  o.boundsMin = mn;
  o.boundsMax = mx;
}

// Sorts the triangles of the collision mesh into a grid over the object's box. Needs boundsMin,
// boundsMax and collisionVertices filled first, as SetUpCollisionMesh does.
void BuildCollisionGrid(LevelObject& o, const Model& cm) {
  const D3DXVECTOR3 mn = o.boundsMin, mx = o.boundsMax;
  auto cellsOn = [](float extent) {
    // Cells are at most 200 units wide until the limit of 32 per axis is reached. An extent of 500
    // gives 3 cells of about 167 units; 7000 would need 35 and gets 32 wider ones. A flat axis
    // still gets one cell.
    int n = int(std::ceil(extent / 200.0f));
    return std::max(1, std::min(32, n));
  };
  const int nx = cellsOn(mx.x - mn.x), ny = cellsOn(mx.y - mn.y), nz = cellsOn(mx.z - mn.z);
  o.gridCells.assign(size_t(nx * ny * nz), LevelObjectCell());
  const D3DXVECTOR3 step((mx.x - mn.x) / nx, (mx.y - mn.y) / ny, (mx.z - mn.z) / nz);
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      for (int z = 0; z < nz; ++z) {
        // z runs fastest, then y, then x. In a grid of 2 x 3 x 4 the cell (1, 2, 3) has index 1 *
        // 12 + 2 * 4 + 3 = 23.
        LevelObjectCell& c = o.gridCells[size_t(x * (ny * nz) + y * nz + z)];
        c.boxMin = D3DXVECTOR3(mn.x + step.x * x, mn.y + step.y * y, mn.z + step.z * z);
        c.boxMax = c.boxMin + step;
      }
  auto inside = [](const LevelObjectCell& c, const D3DXVECTOR3& p) {
    // Both ends are inclusive, so a vertex on a plane shared by two cells lies in both; the search
    // below then takes the cell with the lower index.
    return p.x >= c.boxMin.x && p.x <= c.boxMax.x && p.y >= c.boxMin.y && p.y <= c.boxMax.y && p.z >= c.boxMin.z &&
           p.z <= c.boxMax.z;
  };
  // The smaller of the stated count and the stored indices is used, so a short index list is not
  // read past its end.
  const size_t triangles = std::min<size_t>(cm.triangleCount, cm.triangles.size() / 3);
  const auto& v = o.collisionVertices;
  for (size_t t = 0; t < triangles; ++t) {
    uint16_t i0 = cm.triangles[t * 3], i1 = cm.triangles[t * 3 + 1], i2 = cm.triangles[t * 3 + 2];
    // A triangle with an index outside the vertex list goes into no cell, which also lets the box
    // pass below index the vertices without a check.
    if (i0 >= v.size() || i1 >= v.size() || i2 >= v.size()) continue;
    for (LevelObjectCell& c : o.gridCells)
      if (inside(c, v[i0]) || inside(c, v[i1]) || inside(c, v[i2])) {
        // Stopping at the first match puts a triangle into one cell only, even when its corners
        // lie in several. The part that sticks out is covered by refitting the cell boxes below.
        c.triangles.push_back(uint32_t(t));
        break;
      }
  }
  // The regular boxes served only to distribute the triangles. Each cell now takes the tight box
  // of its own triangles, so boxes may overlap or leave gaps, and a position can no longer be
  // turned into a cell index by division.
  for (LevelObjectCell& c : o.gridCells) {
    D3DXVECTOR3 bmin(10000000.0f, 10000000.0f, 10000000.0f), bmax(-10000000.0f, -10000000.0f, -10000000.0f);
    for (uint32_t t : c.triangles)
      for (int k = 0; k < 3; ++k) {
        const D3DXVECTOR3& p = v[cm.triangles[size_t(t) * 3 + size_t(k)]];
        bmin = Min3(bmin, p);
        bmax = Max3(bmax, p);
      }
    // A cell without triangles keeps the inverted start box: its minimum is above its maximum and
    // its half extent is -10000000 on each axis.
    c.boxMin = bmin;
    c.boxMax = bmax;
    c.centre = (bmin + bmax) * 0.5f;
    c.halfExtent = (bmax - bmin) * 0.5f;
  }
}

void SetUpCollisionMesh(LevelObject& o, const Model& cm) {
  // The vertices are stored in world space, so they hold for the object's present world matrix and
  // have to be rebuilt when that changes.
  const D3DXMATRIX world = o.world();
  o.collisionVertices.resize(cm.vertexCount);
  D3DXVECTOR3 mn(1e30f, 1e30f, 1e30f), mx(-1e30f, -1e30f, -1e30f);
  for (uint32_t i = 0; i < cm.vertexCount; ++i) {
    o.collisionVertices[i] = Transform(VertexOf(cm, i), world);
    mn = Min3(mn, o.collisionVertices[i]);
    mx = Max3(mx, o.collisionVertices[i]);
  }
  // Without vertices the inverted start box must not reach the object; it keeps the bounds of its
  // file record and gets no grid.
  if (cm.vertexCount == 0) return;
  // Has to come before the grid, which takes its extent from the bounds set here.
  SetObjectBounds(o, mn, mx);
  o.setUp = 0;
  BuildCollisionGrid(o, cm);
}

// Turns the model's collision boxes into world-space corners and bounds the object by them. Used
// for models without a collision mesh.
void SetUpColliderBoxes(LevelObject& o, const Model& m) {
  uint32_t count = 0;
  for (int i = 0; i < COLLISION_BOX_COUNT; ++i)
    if (m.collisionBoxes[size_t(i)].used) count = uint32_t(i) + 1;
  o.colliderCount = count;
  o.colliderCorners.assign(size_t(count) * 8, D3DXVECTOR3(0, 0, 0));
  // A model without boxes keeps the bounds of its file record.
  if (count == 0) return;
  const D3DXMATRIX world = o.world();
  D3DXVECTOR3 mn(1e30f, 1e30f, 1e30f), mx(-1e30f, -1e30f, -1e30f);
  for (uint32_t b = 0; b < count; ++b) {
    const CollisionBox& box = m.collisionBoxes[b];
    D3DXMATRIX rot, move;
    // The function takes yaw, pitch and roll, which are the turns about y, x and z; hence the
    // order y, x, z of the angles.
    D3DXMatrixRotationYawPitchRoll(&rot, box.angles.y, box.angles.x, box.angles.z);
    D3DXMatrixTranslation(&move, box.centre.x, box.centre.y, box.centre.z);
    // Vectors are multiplied from the left, so the corner is first turned about the box's own
    // centre, then moved to its place in the model, then into the world.
    const D3DXMATRIX boxWorld = rot * move * world;
    for (int k = 0; k < 8; ++k) {
      // The bits of k choose the signs: 4 for x, 2 for y, 1 for z. Corner 5 is (+x, -y, +z).
      D3DXVECTOR3 c((k & 4) ? box.halfSize.x : -box.halfSize.x, (k & 2) ? box.halfSize.y : -box.halfSize.y,
                    (k & 1) ? box.halfSize.z : -box.halfSize.z);
      D3DXVECTOR3& w = o.colliderCorners[size_t(b) * 8 + size_t(k)];
      w = Transform(c, boxWorld);
      mn = Min3(mn, w);
      mx = Max3(mx, w);
    }
  }
  SetObjectBounds(o, mn, mx);
}

// Cuts the name at its first dot and adds the level: "crate.mda" with level 2 becomes
// "crate_l2.mda".
std::string DetailName(const std::string& base, int level) {
  size_t dot = base.find('.');
  std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  return stem + "_l" + std::to_string(level % 10) + ".mda";
}

// Finds up to three coarser models by name and gives each one vertex colours taken from the base
// model. The object's baked colours must be loaded before this, or the detail models come out
// white.
void LoadDetailLevels(LevelObject& o) {
  Model* base = GetModel(o.modelIndex());
  if (!base) return;
  o.lodModels = {{o.modelIndex(), -1, -1, -1}};
  o.lodCount = 1;
  const std::string name = o.modelName();
  for (int j = 1; j <= 3; ++j) {
    const std::string detail = DetailName(name, j);
    // The search ends at the first missing file, so the levels are gapless: with files for 1 and 3
    // only level 1 is used and lodCount is 2.
    if (!MeshFileExists(detail)) break;
    int32_t index = LoadMeshSlot(detail.c_str(), 0, base->bumpMapped);
    const Model* lod = GetModel(index);
    if (!lod) break;
    base = GetModel(o.modelIndex());  // the table does not move records, but read it again
    o.lodModels[size_t(j)] = index;
    o.lodCount = uint32_t(j) + 1;
    // White stays wherever the base model has no matching vertex or no baked colour for it.
    std::vector<uint32_t> colours(lod->vertexCount, 0xFFFFFFFFu);
    for (uint32_t v = 0; v < lod->vertexCount; ++v) {
      // The baked colours belong to the base model's vertices, so each detail vertex borrows from
      // the nearest one. Both positions are in model space. The search looks at all base vertices
      // each time, so the cost grows with the product of the two counts.
      int32_t nearest = FindNearestModelVertex(*base, VertexOf(*lod, v));
      if (nearest >= 0 && size_t(nearest) < o.colours.size()) colours[v] = o.colours[size_t(nearest)];
    }
    // Collision maps are never drawn: their objects get no colour buffers.
    if (CurrentMapIndex != 2) o.lodColourBuffers[size_t(j - 1)] = ColourBuffer(colours);
  }
}

// World matrix of the fixed pose: the single bone's skin matrix times the
// object's world matrix for a one-bone model.
D3DXMATRIX PoseWorld(const Model& m, const D3DXMATRIX& world) {
  // Models with several bones, or none, use the world matrix alone; for them no single matrix can
  // stand for the pose.
  if (m.boneCount != 1 || m.bones.empty()) return world;
  std::vector<D3DXMATRIX> skin;
  FixedPoseSkinMatrices(m, skin);
  return skin.empty() ? world : skin[0] * world;
}

}  // namespace

// Builds one matrix per bone from the first entry of its tracks, which takes a rest vertex to the
// posed model. skin is indexed by bone, not by the order of work.
void FixedPoseSkinMatrices(const Model& m, std::vector<D3DXMATRIX>& skin) {
  const size_t n = m.bones.size();
  std::vector<D3DXMATRIX> pose(n);
  skin.assign(n, D3DXMATRIX());
  std::vector<int32_t> order;
  // A child multiplies by its parent's finished matrix, so parents have to come first, as
  // boneOrder is expected to list them. Entries out of range and repeats are dropped.
  for (int32_t b : m.boneOrder)
    if (b >= 0 && size_t(b) < n && std::find(order.begin(), order.end(), b) == order.end()) order.push_back(b);
  // Bones that boneOrder leaves out are added at the end, so every bone gets a matrix.
  for (size_t b = 0; b < n; ++b)
    if (std::find(order.begin(), order.end(), int32_t(b)) == order.end()) order.push_back(int32_t(b));
  const AnimationSet& set = m.ownAnimSet;
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t b = size_t(order[k]);
    const ModelBone& bone = m.bones[b];
    D3DXMATRIX mat = bone.bindMatrix;
    if (b < set.tracks.size()) {
      const AnimTrack& t = set.tracks[b];
      int32_t r = t.rotationKeyIndex.empty() ? -1 : t.rotationKeyIndex[0];
      int32_t p = t.positionKeyIndex.empty() ? -1 : t.positionKeyIndex[0];
      bool hasR = r >= 0 && size_t(r) < set.rotationKeys.size();
      bool hasP = p >= 0 && size_t(p) < set.positionKeys.size();
      // Keys replace the bind matrix as a whole. A bone with neither a rotation nor a position key
      // keeps its bind matrix.
      if (hasR || hasP) {
        D3DXMATRIX rot, move;
        if (hasR) D3DXMatrixRotationQuaternion(&rot, &set.rotationKeys[size_t(r)]);
        if (hasP) {
          const D3DXVECTOR3& at = set.positionKeys[size_t(p)];
          D3DXMatrixTranslation(&move, at.x, at.y, at.z);
        }
        mat = rot * move;
      }
    }
    // The first bone in the order is treated as the root whatever its parentIndex says.
    if (k > 0 && bone.parentIndex >= 0 && size_t(bone.parentIndex) < n) mat = mat * pose[size_t(bone.parentIndex)];
    pose[b] = mat;
    // The offset matrix first takes the vertex into the bone's own space, then the pose carries it
    // to its place in the model.
    skin[b] = bone.offsetMatrix * mat;
  }
}

namespace {

// The key of a track at `frame` or the nearest frame before it that has one
// (-1 none), and the next keyed frame after it.
void KeysAround(const std::vector<int32_t>& keys, float frame, int32_t* before, int32_t* beforeFrame,
                int32_t* after, int32_t* afterFrame) {
  *before = *after = -1;
  *beforeFrame = *afterFrame = 0;
  const int32_t n = int32_t(keys.size());
  // With no entries n - 1 is -1, so neither loop runs and both keys stay -1. A frame past the end
  // uses the last entry.
  const int32_t f = std::min(n - 1, std::max(0, int32_t(frame)));
  for (int32_t i = f; i >= 0; --i)
    if (keys[size_t(i)] >= 0) {
      *before = keys[size_t(i)];
      *beforeFrame = i;
      break;
    }
  // With keys {4, -1, -1, 7} and frame 1.5 the loops find key 4 at frame 0 and key 7 at frame 3,
  // so the caller blends with weight 1.5 / 3 = 0.5.
  for (int32_t i = f + 1; i < n; ++i)
    if (keys[size_t(i)] >= 0) {
      *after = keys[size_t(i)];
      *afterFrame = i;
      break;
    }
}

}  // namespace

// Does the work of FixedPoseSkinMatrices for a moment in the animation, blending between the keys
// around `frame`. The bone order and the parent rule are the same, so a change to one usually
// belongs in both.
void AnimatedSkinMatrices(const Model& m, float frame, std::vector<D3DXMATRIX>& skin) {
  const AnimationSet& set = m.ownAnimSet;
  const size_t n = m.bones.size();
  std::vector<D3DXMATRIX> pose(n);
  skin.assign(n, D3DXMATRIX());
  std::vector<int32_t> order;
  for (int32_t b : m.boneOrder)
    if (b >= 0 && size_t(b) < n && std::find(order.begin(), order.end(), b) == order.end()) order.push_back(b);
  for (size_t b = 0; b < n; ++b)
    if (std::find(order.begin(), order.end(), int32_t(b)) == order.end()) order.push_back(int32_t(b));
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t b = size_t(order[k]);
    const ModelBone& bone = m.bones[b];
    D3DXMATRIX mat = bone.bindMatrix;
    if (b < set.tracks.size()) {
      const AnimTrack& t = set.tracks[b];
      int32_t r0, r0f, r1, r1f, p0, p0f, p1, p1f;
      KeysAround(t.rotationKeyIndex, frame, &r0, &r0f, &r1, &r1f);
      KeysAround(t.positionKeyIndex, frame, &p0, &p0f, &p1, &p1f);
      // Only a key at or before the frame counts. When a track's first key is still ahead, that
      // part is treated as absent and does not blend in early.
      const bool hasR = r0 >= 0 && size_t(r0) < set.rotationKeys.size();
      const bool hasP = p0 >= 0 && size_t(p0) < set.positionKeys.size();
      if (hasR || hasP) {
        D3DXMATRIX rot, move;
        if (hasR) {
          D3DXQUATERNION q = set.rotationKeys[size_t(r0)];
          // Blending needs a later key; after the last key the pose holds. The test r1f > r0f also
          // keeps the divisor above zero.
          if (r1 >= 0 && size_t(r1) < set.rotationKeys.size() && r1f > r0f)
            D3DXQuaternionSlerp(&q, &q, &set.rotationKeys[size_t(r1)], (frame - float(r0f)) / float(r1f - r0f));
          D3DXMatrixRotationQuaternion(&rot, &q);
        }
        if (hasP) {
          D3DXVECTOR3 at = set.positionKeys[size_t(p0)];
          if (p1 >= 0 && size_t(p1) < set.positionKeys.size() && p1f > p0f) {
            const float w = (frame - float(p0f)) / float(p1f - p0f);
            // Positions are blended in a straight line, with the same kind of weight as the
            // rotations.
            at = at + (set.positionKeys[size_t(p1)] - at) * w;
          }
          D3DXMatrixTranslation(&move, at.x, at.y, at.z);
        }
        mat = rot * move;
      }
    }
    if (k > 0 && bone.parentIndex >= 0 && size_t(bone.parentIndex) < n) mat = mat * pose[size_t(bone.parentIndex)];
    pose[b] = mat;
    skin[b] = bone.offsetMatrix * mat;
  }
}

// Prepares all objects of a freshly loaded map. An object without a model still gets an owner, a
// matrix and a cell.
void InitStaticMesh(LevelMap& map) {
  for (LevelObject& o : map.levelObjects) {
    // The object points back to its map, so the map must stay at this address while its objects
    // live. SetLevelObjectShaders uses the pointer to recognise the environment map.
    o.owner = &map;
    o.cell = -1;
    // The matrix without the pose; BuildStaticMeshesTransform2 later puts the posed one here.
    o.renderWorld = o.world();
    if (o.noModel()) continue;
    Model* m = GetModel(o.modelIndex());
    if (!m) continue;
    o.scrollSpeedU = m->scrollSpeedU;
    o.scrollSpeedV = m->scrollSpeedV;
    // A collision mesh takes precedence: the collision boxes are used only when the model has no
    // mesh or its mesh cannot be found.
    const Model* cm = m->hasCollisionMesh ? GetModel(m->collisionMesh) : nullptr;
    if (cm) {
      SetUpCollisionMesh(o, *cm);
    } else {
      SetUpColliderBoxes(o, *m);
    }
  }
  // Needs the bounds set in the loop above, since cells are chosen by box overlap.
  AssignLevelObjectCells(map);
  for (LevelObject& o : map.levelObjects)
    if (!o.noModel() && GetModel(o.modelIndex())) LoadDetailLevels(o);
}

// Puts each object into exactly one cell, then grows the boxes of the cells that received objects
// so that hiding a cell can hide its objects too.
void AssignLevelObjectCells(LevelMap& map) {
  std::vector<int> order(MAP_CELLS);
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](int c) {
    // Cells without map geometry sort last, so an object goes to one of them only if it overlaps
    // no cell that has geometry.
    if (map.cells[size_t(c)].objectCount == 0) return 3.4e38f;
    return Dot(map.cellHalfExtent[size_t(c)], map.cellHalfExtent[size_t(c)]);
  };
  // Smallest cells first, so that the first overlap found is the tightest one. The stable sort
  // keeps index order among equals, and the result is the same on each run.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
  for (int c = 0; c < MAP_CELLS; ++c) {
    CollisionCell& cell = map.cells[size_t(c)];
    // Geometry alone decides at first; the loop below also marks cells that hold nothing but
    // objects.
    cell.nonEmpty = cell.objectCount != 0;
    cell.levelObjectIndices.clear();
    cell.levelObjectCount = 0;
  }
  for (size_t i = 0; i < map.levelObjects.size(); ++i) {
    LevelObject& o = map.levelObjects[i];
    const D3DXVECTOR3 centre = o.boundsCentre();
    const D3DXVECTOR3 half = o.vec3(LevelObjectRecord::kHalfExtent);
    int chosen = -1;
    for (int c : order) {
      const D3DXVECTOR3 d = centre - map.cellCentre[size_t(c)];
      const D3DXVECTOR3& e = map.cellHalfExtent[size_t(c)];
      // Two boxes overlap when, on each axis, their centres are no further apart than the sum of
      // their half extents. Half extents 10 and 50 with centres 55 apart pass, 61 apart do not.
      // The cell boxes are still ungrown here, so the order of the objects does not matter.
      if (std::fabs(d.x) <= half.x + e.x && std::fabs(d.y) <= half.y + e.y && std::fabs(d.z) <= half.z + e.z) {
        chosen = c;
        break;
      }
    }
    if (chosen < 0) {
      float best = 0;
      for (int c : order) {
        const D3DXVECTOR3 d = centre - map.cellCentre[size_t(c)];
        float sq = Dot(d, d);
        // An object outside all cells goes to the nearest centre. The first candidate is taken
        // whatever its distance, so an index is always found and the access below stays in range.
        if (chosen < 0 || sq < best) {
          best = sq;
          chosen = c;
        }
      }
    }
    o.cell = chosen;
    CollisionCell& cell = map.cells[size_t(chosen)];
    cell.nonEmpty = 1;
    cell.levelObjectIndices.push_back(uint32_t(i));
    cell.levelObjectCount++;
  }
  // Growing is a separate pass, after all objects have been placed. Cells that received none keep
  // their box.
  for (int c = 0; c < MAP_CELLS; ++c) {
    CollisionCell& cell = map.cells[size_t(c)];
    if (cell.levelObjectIndices.empty()) continue;
    D3DXVECTOR3 mn = map.cellCentre[size_t(c)] - map.cellHalfExtent[size_t(c)];
    D3DXVECTOR3 mx = map.cellCentre[size_t(c)] + map.cellHalfExtent[size_t(c)];
    if (cell.objectCount == 0) {
      // A cell without map geometry takes its objects' box alone.
      mn = D3DXVECTOR3(1e30f, 1e30f, 1e30f);
      mx = D3DXVECTOR3(-1e30f, -1e30f, -1e30f);
    }
    for (uint32_t i : cell.levelObjectIndices) {
      const LevelObject& o = map.levelObjects[i];
      const D3DXVECTOR3 centre = o.boundsCentre(), half = o.vec3(LevelObjectRecord::kHalfExtent);
      mn = Min3(mn, centre - half);
      mx = Max3(mx, centre + half);
    }
    cell.boundsMin = mn;
    cell.boundsMax = mx;
    // Centre and half extent are derived from the box and must change together with it, because
    // the overlap test above works on them.
    map.cellCentre[size_t(c)] = (mn + mx) * 0.5f;
    map.cellHalfExtent[size_t(c)] = (mx - mn) * 0.5f;
    const D3DXVECTOR3 d = mx - mn;
    map.cellRadiusSq[size_t(c)] = (d.x * d.x + d.y * d.y + d.z * d.z) / 2;
  }
}

// Fills the posed matrix, world positions and triangle planes. RayVsLevelObject skips objects
// whose positions have not been built by this or by one of the tool functions.
void BuildStaticMeshesTransform2(LevelMap& map) {
  for (LevelObject& o : map.levelObjects) {
    if (o.noModel()) continue;
    const Model* m = GetModel(o.modelIndex());
    if (!m) continue;
    const D3DXMATRIX world = PoseWorld(*m, o.world());
    o.renderWorld = world;
    o.worldPositions.resize(m->vertexCount);
    for (uint32_t v = 0; v < m->vertexCount; ++v) o.worldPositions[v] = Transform(VertexOf(*m, v), world);
    const size_t triangles = std::min<size_t>(m->triangleCount, m->triangles.size() / 3);
    // A triangle with bad indices keeps a zero plane instead of being left out, so plane t still
    // belongs to triangle t.
    o.trianglePlanes.assign(triangles, D3DXPLANE(0, 0, 0, 0));
    for (size_t t = 0; t < triangles; ++t) {
      uint16_t i0 = m->triangles[t * 3], i1 = m->triangles[t * 3 + 1], i2 = m->triangles[t * 3 + 2];
      if (i0 >= o.worldPositions.size() || i1 >= o.worldPositions.size() || i2 >= o.worldPositions.size()) continue;
      const D3DXVECTOR3 &a = o.worldPositions[i0], &b = o.worldPositions[i1], &c = o.worldPositions[i2];
      D3DXVECTOR3 e1 = c - a, e2 = b - a, n;
      // The normal is (c - a) x (b - a), so the corner order decides its side. For a = (0, 5, 0),
      // b = (1, 5, 0), c = (0, 5, 1) it is (0, 1, 0) and the plane is (0, 1, 0, -5).
      D3DXVec3Cross(&n, &e1, &e2);
      D3DXVec3Normalize(&n, &n);
      o.trianglePlanes[t] = D3DXPLANE(n.x, n.y, n.z, -Dot(n, a));
    }
  }
}

// The device buffers have to be released before the list is cleared, since the objects hold the
// only pointers used here to reach them.
void ReleaseLevelObjects(LevelMap& map) {
  for (LevelObject& o : map.levelObjects) {
    ReleaseCountedBuffer(o.colourBuffer);
    for (auto*& vb : o.lightSlotBuffers) ReleaseCountedBuffer(vb);
    for (auto*& vb : o.lodColourBuffers) ReleaseCountedBuffer(vb);
  }
  map.levelObjects.clear();
  map.levelObjectCount = 0;
  for (CollisionCell& c : map.cells) {
    // The cells refer to objects by index, and those indices mean nothing once the list is empty.
    c.levelObjectIndices.clear();
    c.levelObjectCount = 0;
  }
}

// Compares in the model's rest pose, so the point must be in model space. Returns -1 for a model
// without vertices; among equally near vertices the lowest index wins.
int32_t FindNearestModelVertex(const Model& model, const D3DXVECTOR3& point) {
  int32_t best = -1;
  float bestSq = 0;
  for (uint32_t v = 0; v < model.vertexCount && v < model.restPositions.size(); ++v) {
    const D3DXVECTOR3 d = model.restPositions[v] - point;
    const float sq = Dot(d, d);
    if (best < 0 || sq < bestSq) {
      best = int32_t(v);
      bestSq = sq;
    }
  }
  return best;
}

bool LevelObjectSizeCulled(float radius, float d) {
  // Small objects vanish earlier. Radius 20 is dropped beyond 2000 units and radius 60 beyond
  // 5000, while anything above 200 is never dropped by this test.
  return (radius <= 25 && d > 2000) || (radius <= 50 && d > 3000) || (radius <= 100 && d > 5000) ||
         (radius <= 150 && d > 7000) || (radius <= 200 && d > 9000);
}

uint32_t LevelObjectDetailLevel(float q, uint32_t count) {
  if (count == 0) return 0;
  // Written as a negation so that a NaN also ends at level 0.
  if (!(q > 0)) return 0;
  float level = std::trunc(q);
  // The limit is applied while the value is still a float, so a huge ratio is never converted to
  // an integer. With 4 levels 2.7 gives 2 and 9.0 gives 3.
  if (level >= float(count - 1)) return count - 1;
  return uint32_t(level);
}

bool LevelObjectParallaxRange(float distance) { return distance <= 3000.0f && GameConfig.parallax != 0; }

// Works on the main map only. Returns the index, or -1 when it is out of range. Just the low byte
// of value is kept, so 256 disables the object.
int32_t StaticMeshEnable(int32_t index, int32_t value) {
  if (index < 0 || uint32_t(index) >= MainMap.levelObjects.size()) return -1;
  MainMap.levelObjects[size_t(index)].setEnabled(uint8_t(value & 0xFF));
  return index;
}

// ---------------------------------------------------------------------------
// Visibility and drawing.

void UpdateLevelObjectVisibility(LevelMap& map) {
  // The flags then keep their old values, which does no harm to drawing because RenderLevelObjects
  // stops on the same switch.
  if (!DrawStatic) return;
  const LevelViewState& view = g_LevelView;
  const D3DXVECTOR3 camera = g_Camera.eye;
  for (LevelObject& o : map.levelObjects) {
    // Hidden is the starting point, so each `continue` below leaves the object culled.
    o.visible = 0;
    if (o.noModel() || !o.enabled()) continue;
    // Burning advances before any culling, so an object out of view still burns down. Reflection
    // passes are left out.
    if (!view.reflectionPass && o.burnState == 1) {
      NoteBehaviourStarted("burning", "level object");
      const float elapsed = g_FrameTiming.gameTime - o.burnStart;
      if (o.flameSource >= 0 && size_t(o.flameSource) < FlameSources.size()) {
        FlameSource& f = FlameSources[size_t(o.flameSource)];
        // The flame shrinks steadily but does not reach zero: with a duration of 6 it is at 1 - 3
        // / 9 = 0.67 after 3 seconds and at one third when the time is up. It is then switched off
        // below.
        float scale = o.burnDuration > 0 ? 1.0f - elapsed / (o.burnDuration * 1.5f) : 0.0f;
        f.setSize(scale * f.baseSize());
      }
      if (elapsed > o.burnDuration) {
        o.burnState = 3;
        if (o.flameSource >= 0 && size_t(o.flameSource) < FlameSources.size())
          FlameSources[size_t(o.flameSource)].setOn(0);
      }
    }
    const Model* m = GetModel(o.modelIndex());
    if (!m) continue;
    const D3DXVECTOR3 d3 = o.boundsCentre() - camera;
    const float d = std::sqrt(Dot(d3, d3));
    // An object that is burning or about to switch to its burnt state is exempt from the model's
    // far distance.
    if (m->distanceCull && (o.burnState == 0 || o.burnState == 3) && d > m->farDistance) continue;
    if (!m->noSizeCull && LevelObjectSizeCulled(o.f32(LevelObjectRecord::kRadius), d)) continue;
    const D3DXVECTOR3 mn = o.boundsCentre() + o.minOffset(), mx = o.boundsCentre() + o.maxOffset();
    // The cell results are used only without MultiCore; otherwise each object is tested against
    // the frustum itself.
    if (!MultiCore && o.cell >= 0 && o.cell < MAP_CELLS) {
      const size_t c = size_t(o.cell);
      // This relies on AssignLevelObjectCells having grown the cell box around its objects;
      // without that an object reaching out of its cell would vanish with it.
      if (!map.cellVisible[c]) continue;
      // A cell wholly inside the view leaves only the portal volumes to test.
      if (map.cellInsideView[c]) {
        o.visible = IsBoxVisibleThroughPortals(mx, mn, c < ZoneCullLists.size() ? &ZoneCullLists[c] : nullptr) ? 1 : 0;
        continue;
      }
    }
    // Reached for objects in cells that are only partly in view, for objects without a valid cell,
    // and with MultiCore.
    o.visible = g_Frustum.BoxInside(mx, mn) != 0 ? 1 : 0;
  }
}

namespace {

// Declarations and shaders belong to one device; `device` remembers which one, so that Shaders can
// notice a change. A null member means its creation failed or has not been tried.
struct ObjectShaders {
  IDirect3DDevice9* device = nullptr;
  bool loaded = false;
  IDirect3DVertexDeclaration9* colourDecl = nullptr;  // model stream + colour stream (+ occlusion stream)
  IDirect3DVertexDeclaration9* packedDecl = nullptr;  // packed normals: coordinates at 16
  IDirect3DVertexDeclaration9* modelDecl[2] = {};      // the model's stream alone (plain, packed)
  IDirect3DVertexDeclaration9* bumpDecl = nullptr;
  // static1dynamic pairs: [kind][alpha]; kind 0 plain, 1 add colour (toon), 2 detail.
  IDirect3DPixelShader9* occlusion[3][2] = {};
  IDirect3DVertexShader9* parallaxVs = nullptr;
  IDirect3DVertexShader9* parallaxVsFog = nullptr;
  IDirect3DPixelShader9* parallaxPs = nullptr;
  IDirect3DPixelShader9* hdrPs = nullptr;
  IDirect3DPixelShader9* hdrGlowPs = nullptr;
  IDirect3DPixelShader9* hdrParallaxPs = nullptr;
};
ObjectShaders g_ObjectShaders;

void LoadPs(const char* file, IDirect3DPixelShader9** slot) {
  // A failed load leaves a null shader, which the device takes as the fixed-function pipeline, so
  // the object is still drawn.
  if (!MakePixelShader(file, slot, "CreatePixelShader ok")) *slot = nullptr;
}
void LoadVs(const char* file, IDirect3DVertexShader9** slot) {
  if (!MakeVertexShader(file, slot, "CreateVertexShader ok")) *slot = nullptr;
}

// Creates the set on first use and again when the device has changed.
ObjectShaders& Shaders() {
  ObjectShaders& s = g_ObjectShaders;
  if (s.loaded && s.device == RenderDevice) return s;
  // The release also resets the whole record, so device and loaded have to be set after it.
  if (s.loaded) ReleaseLevelObjectShaders();
  s.device = RenderDevice;
  // Set before anything is created, so a failed shader is not tried again on each draw.
  s.loaded = true;
  if (!RenderDevice) return s;
  // The elements the layouts share: the position, the unpacked vertex's float
  // normal and texture coordinates, and the colours of streams 1 and 2.
  const D3DVERTEXELEMENT9 position = {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0};
  const D3DVERTEXELEMENT9 normal = {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0};
  const D3DVERTEXELEMENT9 texCoord = {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0};
  const D3DVERTEXELEMENT9 stream1Colour = {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0};
  const D3DVERTEXELEMENT9 stream2Colour = {2, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1};
  const D3DVERTEXELEMENT9 colour[] = {position, normal, texCoord, stream1Colour, stream2Colour, D3DDECL_END()};
  const D3DVERTEXELEMENT9 packed[] = {
      position,
      {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
      {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      stream1Colour,
      stream2Colour,
      D3DDECL_END()};
  // Tangent and binormal follow the texture coordinates: 44 plus 12 bytes makes a vertex of at
  // least 56, the stride DrawObject asks for before it uses this layout.
  const D3DVERTEXELEMENT9 bump[] = {
      position,
      normal,
      texCoord,
      {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
      {0, 44, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
      stream1Colour,
      D3DDECL_END()};
  if (FAILED(RenderDevice->CreateVertexDeclaration(colour, &s.colourDecl))) s.colourDecl = nullptr;
  if (FAILED(RenderDevice->CreateVertexDeclaration(packed, &s.packedDecl))) s.packedDecl = nullptr;
  // The first three elements of each, ended.
  for (int k = 0; k < 2; ++k) {
    D3DVERTEXELEMENT9 model[4] = {(k ? packed : colour)[0], (k ? packed : colour)[1], (k ? packed : colour)[2],
                                  D3DDECL_END()};
    if (FAILED(RenderDevice->CreateVertexDeclaration(model, &s.modelDecl[k]))) s.modelDecl[k] = nullptr;
  }
  if (FAILED(RenderDevice->CreateVertexDeclaration(bump, &s.bumpDecl))) s.bumpDecl = nullptr;
  LoadPs("pshaders/static1dynamic.psh", &s.occlusion[0][0]);
  LoadPs("pshaders/static1dynamicalpha.psh", &s.occlusion[0][1]);
  LoadPs("pshaders/static1dynamic_addcolor.psh", &s.occlusion[1][0]);
  LoadPs("pshaders/static1dynamicalpha_addcolor.psh", &s.occlusion[1][1]);
  LoadPs("pshaders/static1dynamic_detal.psh", &s.occlusion[2][0]);
  LoadPs("pshaders/static1dynamicalpha_detal.psh", &s.occlusion[2][1]);
  LoadVs("vshader/static_parallax_vs11.vsh", &s.parallaxVs);
  LoadVs("vshader/static_parallax_vs11_fog.vsh", &s.parallaxVsFog);
  LoadPs("pshaders/static_parallax_ps20.psh", &s.parallaxPs);
  LoadPs("pshaders/static_hdr_eye_ps20.psh", &s.hdrPs);
  LoadPs("pshaders/static_hdr_eye_glow_ps20.psh", &s.hdrGlowPs);
  LoadPs("pshaders/static_hdr_eye_parallax_ps20.psh", &s.hdrParallaxPs);
  return s;
}

void SetVec4(bool vertex, UINT reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  if (vertex) RenderDevice->SetVertexShaderConstantF(reg, v, 1);
  else RenderDevice->SetPixelShaderConstantF(reg, v, 1);
}

// The parallax vertex set-up shared by the HDR and the plain path.
void SetParallaxVertexShader(const LevelObject& o, const Model& m, ObjectShaders& s) {
  // Reads view and projection back from the device, so both must be set before the draw. It also
  // replaces the vertex declaration the caller has bound.
  IDirect3DDevice9* dev = RenderDevice;
  D3DXMATRIX view, proj, wvp, t;
  dev->GetTransform(D3DTS_VIEW, &view);
  dev->GetTransform(D3DTS_PROJECTION, &proj);
  wvp = o.renderWorld * view * proj;
  // The shader constants hold one matrix column per register, so the row-vector matrix is
  // transposed first.
  D3DXMatrixTranspose(&t, &wvp);
  dev->SetVertexShaderConstantF(0, &t.m[0][0], 4);
  D3DXMATRIX inv;
  D3DXVECTOR3 local(0, 0, 0);
  // The eye is needed in the model's own space. If the matrix has no inverse, the origin stands in
  // for it.
  if (D3DXMatrixInverse(&inv, nullptr, &o.renderWorld)) local = Transform(g_Camera.eye, inv);
  SetVec4(true, 9, local.x, local.y, local.z, 1);
  dev->SetVertexDeclaration(s.bumpDecl);
  if (g_RenderVars.fog) {
    // An end of -1 means that no end is set, and 10000 is used.
    float f = g_PassContext.levelFogEnd == -1.0f ? 10000.0f : g_PassContext.levelFogEnd;
    float span = f - g_PassContext.levelFogStart;
    // The reciprocal of the span is passed along: start 1000 and end 5000 give 1 / 4000 = 0.00025.
    // An empty span passes 0 instead of dividing by zero.
    SetVec4(true, 10, 0, f, span != 0 ? 1.0f / span : 0.0f, 0);
    dev->SetVertexShader(s.parallaxVsFog);
  } else {
    dev->SetVertexShader(s.parallaxVs);
  }
  SetVec4(false, 0, m.bumpScale, 0, 0, 0);
}

}  // namespace

void ReleaseLevelObjectShaders() {
  ObjectShaders& s = g_ObjectShaders;
  auto rel = [](auto*& p) {
    if (p) p->Release();
    p = nullptr;
  };
  rel(s.colourDecl);
  rel(s.packedDecl);
  rel(s.modelDecl[0]);
  rel(s.modelDecl[1]);
  rel(s.bumpDecl);
  for (auto& row : s.occlusion)
    for (auto*& p : row) rel(p);
  rel(s.parallaxVs);
  rel(s.parallaxVsFog);
  rel(s.parallaxPs);
  rel(s.hdrPs);
  rel(s.hdrGlowPs);
  rel(s.hdrParallaxPs);
  // Clears device and loaded as well, so the next call of Shaders builds everything anew.
  s = ObjectShaders();
  ReleaseModelMaterialObjects();
}

void SetLevelObjectShaders(LevelObject& o, bool parallaxCapable) {
  IDirect3DDevice9* dev = RenderDevice;
  const Model* m = GetModel(o.modelIndex());
  if (!dev || !m) return;
  ObjectShaders& s = Shaders();
  // Distance alone is not enough: the parallax layout reads a tangent frame, which only models
  // with tangentSpace offer.
  const bool parallax = parallaxCapable && m->tangentSpace;
  if (GameConfig.hdr && g_RenderVars.hdr) {
    if (parallax) {
      SetParallaxVertexShader(o, *m, s);
      SetTextureSlot(2, m->tangentSpaceTexture);
    } else {
      // HDR without parallax changes the pixel stage only, so a vertex shader left by an earlier
      // draw has to go.
      dev->SetVertexShader(nullptr);
    }
    const float h = g_PassContext.hdr_coeff / 2;
    SetVec4(false, 5, h, h, h, 1);
    // Objects of the environment map glow with their own strength; the owner pointer set by
    // InitStaticMesh tells them apart.
    const float g = o.owner == &EnvironmentMap ? g_PassContext.hdr_env_glow : g_PassContext.hdr_glow;
    SetVec4(false, 2, g, g, g, g_PassContext.hdr_spec);
    // The HDR shaders take the glow texture in slot 1, which is why the tangent-space texture sits
    // in slot 2 here but in slot 1 without HDR.
    dev->SetTexture(1, g_LevelView.hdrGlowTexture);
    dev->SetPixelShader(parallax ? s.hdrParallaxPs : m->selfIllum ? s.hdrGlowPs : s.hdrPs);
    return;
  }
  // Without HDR and without parallax nothing is set, and the stage states of RenderLevelObjects do
  // the shading.
  if (parallax) {
    SetParallaxVertexShader(o, *m, s);
    dev->SetPixelShader(s.parallaxPs);
    SetTextureSlot(1, m->tangentSpaceTexture);
  }
}

namespace {

void DrawObject(LevelMap& map, LevelObject& o) {
  IDirect3DDevice9* dev = RenderDevice;
  LevelViewState& view = g_LevelView;
  const D3DXVECTOR3 d3 = o.boundsCentre() - g_Camera.eye;
  const float d = std::sqrt(Dot(d3, d3));
  const Model* base = GetModel(o.modelIndex());
  if (!base) return;
  uint32_t level = 0;
  // One level per instanceDistance: with 1000, an object 2300 units away has the ratio 2.3 and
  // gets level 2. A distance of 0 keeps the base model.
  const float q = base->instanceDistance > 0 ? d / base->instanceDistance : 0.0f;
  if (LevelOfDetail && o.lodCount > 1 && o.burnState == 0) level = LevelObjectDetailLevel(q, o.lodCount);
  o.lodLevel = level;
  const Model* m = level > 0 ? GetModel(o.lodModels[level]) : base;
  if (!m) {
    // A detail model that is no longer available falls back to the base. The level must go back to
    // 0 with it, because it also selects the colour buffer.
    m = base;
    level = 0;
  }
  if (!m->vertexBuffer || !m->indexBuffer) return;
  if (m->boneCount > 1) return;  // skinned level objects are drawn by the skinning pass, not built here
  view.drawnObjects++;
  view.drawnVertices += m->vertexCount;
  view.drawnTriangles += m->triangleCount;

  // An animated one-bone model moves with the world time (30 frames a
  // second, looping over its frames); its pose is computed once per model
  // and draw call of the map.
  D3DXMATRIX world = o.renderWorld;
  const uint32_t frames = m->ownAnimSet.frameCount;
  if (m->boneCount == 1 && frames > 1 && !m->bones.empty()) {
    const int32_t index = level > 0 ? o.lodModels[level] : o.modelIndex();
    // The pose depends only on the model and the time, so objects sharing a model share it.
    // RenderLevelObjects empties the cache at the start of each call.
    auto cached = view.animatedPoses.find(index);
    if (cached == view.animatedPoses.end()) {
      std::vector<D3DXMATRIX> skin;
      // The loop spans frames - 1, the distance from the first to the last frame. With 31 frames,
      // 2.5 seconds give frame 75 mod 30 = 15.
      const float frame = std::fmod(g_FrameTiming.gameTime * 30.0f, float(frames - 1));
      AnimatedSkinMatrices(*m, frame < 0 ? 0 : frame, skin);
      cached = view.animatedPoses.emplace(index, skin.empty() ? D3DXMATRIX() : skin[0]).first;
    }
    // Starts from the plain world matrix, because renderWorld already contains the fixed pose and
    // would apply the bone twice.
    world = cached->second * o.world();
  }
  dev->SetTransform(D3DTS_WORLD, &world);
  // Culling follows the model (the deferred depth draw too).
  const bool mainReflection = view.reflectionPass && &map == &MainMap;
  switch (m->cullMode) {
    case 0: dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); break;
    // A mirrored view reverses the winding of the triangles, so the culled side is swapped for the
    // main map's reflection.
    case 1: dev->SetRenderState(D3DRS_CULLMODE, mainReflection ? D3DCULL_CCW : D3DCULL_CW); break;
    default: dev->SetRenderState(D3DRS_CULLMODE, mainReflection ? D3DCULL_CW : D3DCULL_CCW); break;
  }

  ObjectShaders& s = Shaders();
  IDirect3DVertexDeclaration9* decl = m->packedVertices ? s.packedDecl : s.colourDecl;
  if (GameConfig.deffered && !view.reflectionPass && (&map == &MainMap || view.depthPass) && m->alphaMode != 3) {
    // The G-buffer draw of the main map's objects (the environment map is drawn
    // before the frame binds the G-buffer targets, and an additive model has
    // nothing to write there: both keep the forward draw): the model's material
    // through the deferred effect (per-pixel normals for a bump model with its
    // tangent frame).
    const bool bump = m->normalMap >= 0 && m->tangentSpace && !m->packedVertices && m->vertexStride >= 56;
    const int effect = bump ? BindModelMaterialEx(*m, world) : BindModelMaterial(*m, world);
    // A negative result means that the material could not be bound; the object then goes on to the
    // depth or forward path below.
    if (effect >= 0) {
      dev->SetVertexDeclaration(bump ? s.bumpDecl : s.modelDecl[m->packedVertices ? 1 : 0]);
      dev->SetStreamSource(0, m->vertexBuffer, 0, m->vertexStride);
      // This path takes no baked colours, so the colour stream of an earlier draw is unbound.
      dev->SetStreamSource(1, nullptr, 0, 0);
      dev->SetIndices(m->indexBuffer);
      if (DrawMipMap && view.mipTestTexture) dev->SetTexture(0, view.mipTestTexture);
      else SetTextureSlot(0, m->texture);
      if (bump) SetTextureSlot(1, m->normalMap);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m->vertexCount, 0, m->triangleCount);
      // Closes the effect opened by the bind call above; it has to come after the draw and before
      // the return.
      EndEffect(effect);
      dev->SetTexture(1, nullptr);
      dev->SetTexture(2, nullptr);
      dev->SetTexture(4, nullptr);
      return;
    }
  }
  if (GameConfig.deffered && view.depthPass) {
    dev->SetVertexDeclaration(s.modelDecl[m->packedVertices ? 1 : 0]);
    dev->SetStreamSource(0, m->vertexBuffer, 0, m->vertexStride);
    dev->SetIndices(m->indexBuffer);
    // In the depth pass, transparent texels must not write depth, or they would hide what is seen
    // through them. Alpha modes 1 and 2 therefore test against alphaRef.
    const bool alpha = m->alphaMode == 1 || m->alphaMode == 2;
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, alpha);
    if (alpha) {
      dev->SetRenderState(D3DRS_ALPHAREF, m->alphaRef);
      dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    }
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m->vertexCount, 0, m->triangleCount);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    return;
  }

  dev->SetVertexDeclaration(decl);
  dev->SetStreamSource(0, m->vertexBuffer, 0, m->vertexStride);
  // Colours go by vertex, and a detail model has its own vertices, so it needs its own buffer.
  // Levels 1 to 3 are stored at 0 to 2.
  IDirect3DVertexBuffer9* colours = level > 0 ? o.lodColourBuffers[level - 1] : o.colourBuffer;
  dev->SetStreamSource(1, colours, 0, 4);
  dev->SetStreamSource(2, nullptr, 0, 0);
  dev->SetIndices(m->indexBuffer);
  if (DrawMipMap && view.mipTestTexture) dev->SetTexture(0, view.mipTestTexture);
  else SetTextureSlot(0, m->texture);

  const bool alphaPair = m->alphaMode == 1 || m->alphaMode == 2;
  const DWORD rgb = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE;
  if (alphaPair) {
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    dev->SetRenderState(D3DRS_ALPHAREF, m->alphaRef);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // With deferred rendering on, the alpha test alone cuts out the texels and nothing is blended.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, GameConfig.deffered ? 0 : 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, rgb);
  } else if (m->alphaMode == 3) {
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  }
  // Has to follow the alpha set-up above, which masks the alpha channel out; a self-illuminated
  // model writes it.
  if (m->selfIllum) dev->SetRenderState(D3DRS_COLORWRITEENABLE, rgb | D3DCOLORWRITEENABLE_ALPHA);

  // A request to switch to the burnt model takes effect at once.
  if (o.burnState == 2) o.burnState = 3;

  // Texture scrolling.
  if (!view.reflectionPass && (o.burnState == 0 || o.burnState == 3) && (o.scrollSpeedU != 0 || o.scrollSpeedV != 0)) {
    // The offset moves on only when the object is drawn outside a reflection, so a frame with a
    // mirror does not scroll it twice.
    o.scrollU += view.frameStep * o.scrollSpeedU;
    o.scrollV += view.frameStep * o.scrollSpeedV;
    D3DXMATRIX t;
    D3DXMatrixIdentity(&t);
    // With two texture coordinates the fixed-function pipeline adds a third component of 1, so the
    // offset belongs in the third row of the matrix, not the fourth.
    t.m[2][0] = o.scrollU;
    t.m[2][1] = o.scrollV;
    dev->SetTransform(D3DTS_TEXTURE0, &t);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  }

  // A model tweening toward another model's vertices draws through the tween
  // pass (the colour stream as bound above); other shaders wait for it.
  const bool tween = m->tween && SetStaticTweenPass(*m, world);
  // Only opaque models get the parallax and HDR shaders. Others have the vertex shader cleared and
  // are drawn by the stage states set so far.
  if (!GameConfig.deffered && !tween) {
    if (m->alphaMode == 0) SetLevelObjectShaders(o, LevelObjectParallaxRange(d));
    else dev->SetVertexShader(nullptr);
  }

  // Light occlusion by the first light slot.
  const int32_t light = o.lightIndex(0);
  if (!tween && GameConfig.occlude && light >= 0 && !o.lightSlotBuffers.empty() && o.lightSlotBuffers[0] &&
      size_t(light) < map.lights.size() && map.lights[size_t(light)]) {
    // Stream 2 carries one value per vertex for the first light slot, the second colour of the
    // declaration bound above.
    dev->SetStreamSource(2, o.lightSlotBuffers[0], 0, 4);
    const D3DXVECTOR3 c = map.lights[size_t(light)]->colour();
    // The low byte of the light's packed colour: its blue channel.
    const float b = float(uint32_t(std::max(0.0f, std::min(1.0f, c.z)) * 255.0f)) / 255.0f;
    SetVec4(false, 3, b, b, b, m->selfIllum ? 1.0f : 0.0f);
    const int alphaIndex = alphaPair ? 1 : 0;
    int kind = 0;
    // Toon shading comes first: while it is on, a detail texture is not used even if the model has
    // one.
    if (view.toonShading) {
      kind = 1;
      SetVec4(false, 4, 0.31f, 0, 0, 0);
    } else if (GameConfig.textureDetail && m->secondaryOn && m->secondaryMode == 9) {
      kind = 2;
      SetTextureSlot(1, m->secondaryTexture);
      dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
      // Detail coordinates: texture set 0 moved by (-0.5, -0.5), then scaled.
      const float su = float(m->extraA), sv = float(m->extraB);
      D3DXMATRIX t;
      D3DXMatrixIdentity(&t);
      t.m[0][0] = su;
      t.m[1][1] = sv;
      // The offset is scaled too, since (u - 0.5) * su = u * su - 0.5 * su. With su = 4, u = 0.75
      // becomes 3 - 2 = 1.
      t.m[2][0] = -0.5f * su;
      t.m[2][1] = -0.5f * sv;
      dev->SetTransform(D3DTS_TEXTURE1, &t);
      // Stage 1 reads coordinate set 0 because the vertex has no second set.
      dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
      dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    }
    // Replaces any pixel shader chosen above, so the light occlusion takes precedence over the HDR
    // and parallax pixel shaders.
    dev->SetPixelShader(s.occlusion[kind][alphaIndex]);
  }

  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m->vertexCount, 0, m->triangleCount);

  // Back to the rest state of a model draw.
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetStreamSource(1, nullptr, 0, 0);
  dev->SetStreamSource(2, nullptr, 0, 0);
  // These resets matter for the next object: an opaque model does not switch blending or the alpha
  // test off itself and would inherit them.
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, rgb);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  dev->SetTexture(1, nullptr);
  dev->SetTexture(2, nullptr);
}

}  // namespace

void RenderLevelObjects(LevelMap& map) {
  if (!DrawStatic || !RenderDevice) return;
  LevelViewState& view = g_LevelView;
  // The cached poses belong to one moment of the game time and would freeze the animation if they
  // were kept.
  view.animatedPoses.clear();
  // With MultiCore on and outside the depth pass the visible flags are taken as they stand, so
  // they have to be up to date before this call.
  if (!(MultiCore && !view.depthPass)) UpdateLevelObjectVisibility(map);
  IDirect3DDevice9* dev = RenderDevice;
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                  D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0);
  // Texture times vertex colour is the basic look; with stream 1 bound, the vertex colour is the
  // baked light.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  for (LevelObject& o : map.levelObjects) {
    // The enabled flag is checked again because the visible flag may be older than the last
    // StaticMeshEnable.
    if (!o.visible || !o.enabled() || o.noModel() || !GetModel(o.modelIndex())) continue;
    if (!view.depthPass) {
      // The box only ever grows here; resetting it for a new view is left to the user of
      // g_LevelView.
      view.visibleMin = Min3(view.visibleMin, o.boundsCentre() + o.minOffset());
      view.visibleMax = Max3(view.visibleMax, o.boundsCentre() + o.maxOffset());
    }
    view.lastMap = &map;
    DrawObject(map, o);
  }
  dev->SetVertexDeclaration(nullptr);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  // DrawObject sets the culling per model, so the default is put back for whatever is drawn next.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                  D3DCOLORWRITEENABLE_BLUE);
}

// ---------------------------------------------------------------------------
// Level-building tools.

void BuildLevelObjectVertices(LevelMap& map) {
  for (LevelObject& o : map.levelObjects) {
    if (o.noModel()) continue;
    const Model* m = GetModel(o.modelIndex());
    if (!m) continue;
    const D3DXMATRIX world = PoseWorld(*m, o.world());
    o.worldPositions.resize(m->vertexCount);
    o.worldNormals.resize(m->vertexCount);
    for (uint32_t v = 0; v < m->vertexCount; ++v) {
      o.worldPositions[v] = Transform(VertexOf(*m, v), world);
      // A vertex without a stored normal is given one pointing up.
      D3DXVECTOR3 n = v < m->restNormals.size() ? m->restNormals[v] : D3DXVECTOR3(0, 1, 0);
      n = TransformNormal(n, world);
      D3DXVec3Normalize(&n, &n);
      o.worldNormals[v] = n;
    }
  }
}

// Does the work of BuildLevelObjectVertices, and also sets the bounds and empties the light slots
// so that they can be filled afresh.
void BuildLevelObjectBounds(std::vector<LevelObject>& objects) {
  for (LevelObject& o : objects) {
    const Model* m = o.noModel() ? nullptr : GetModel(o.modelIndex());
    if (!m) continue;
    const D3DXMATRIX world = PoseWorld(*m, o.world());
    o.renderWorld = world;
    o.worldPositions.resize(m->vertexCount);
    o.worldNormals.resize(m->vertexCount);
    D3DXVECTOR3 mn(1000000000.0f, 1000000000.0f, 1000000000.0f), mx(-1000000000.0f, -1000000000.0f, -1000000000.0f);
    for (uint32_t v = 0; v < m->vertexCount; ++v) {
      o.worldPositions[v] = Transform(VertexOf(*m, v), world);
      D3DXVECTOR3 n = v < m->restNormals.size() ? m->restNormals[v] : D3DXVECTOR3(0, 1, 0);
      n = TransformNormal(n, world);
      D3DXVec3Normalize(&n, &n);
      o.worldNormals[v] = n;
      mn = Min3(mn, o.worldPositions[v]);
      mx = Max3(mx, o.worldPositions[v]);
    }
    o.setVertexCount(int32_t(m->vertexCount));
    // -1 marks a slot without a light, the value DrawObject tests before it uses the occlusion
    // stream.
    for (int s = 0; s < MAX_OBJECT_LIGHT_SLOTS; ++s) o.setLightIndex(s, -1);
    o.lightSlotValues.assign(MAX_OBJECT_LIGHT_SLOTS, std::vector<uint32_t>(m->vertexCount, 0));
    // Without vertices the box is still inverted, so the old bounds are kept.
    if (m->vertexCount > 0) SetObjectBounds(o, mn, mx);
  }
}

bool RayVsLevelObject(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const std::vector<LevelObject>& objects) {
  const D3DXVECTOR3 seg = end - start;
  const float len = std::sqrt(Dot(seg, seg));
  // A segment without length has no direction to normalise and hits nothing. The negated test also
  // catches NaN.
  if (!(len > 0)) return false;
  const D3DXVECTOR3 dir = seg * (1.0f / len);
  const D3DXVECTOR3 segMin = Min3(start, end), segMax = Max3(start, end);
  const D3DXVECTOR3 mid = (start + end) * 0.5f, half = seg * 0.5f;
  for (const LevelObject& o : objects) {
    const Model* m = o.noModel() ? nullptr : GetModel(o.modelIndex());
    if (!m || o.worldPositions.empty()) continue;
    const D3DXVECTOR3 c = o.boundsCentre();
    const D3DXVECTOR3 mn = c + o.minOffset(), mx = c + o.maxOffset();
    // The cheap tests come first: if the two boxes are apart on any axis, the segment cannot touch
    // the object.
    if (segMax.x < mn.x || segMin.x > mx.x || segMax.y < mn.y || segMin.y > mx.y || segMax.z < mn.z ||
        segMin.z > mx.z)
      continue;
    const float radius = o.f32(LevelObjectRecord::kRadius);
    // Drops objects whose bounding sphere lies wholly before the start or past the end. From 0 to
    // 100 along x, a centre at 130 with radius 20 gives -30 < -20 and is skipped.
    if (Dot(c - start, dir) < -radius || Dot(c - end, -dir) < -radius) continue;
    const D3DXVECTOR3 e = o.vec3(LevelObjectRecord::kHalfExtent);
    const D3DXVECTOR3 d = mid - c;
    const D3DXVECTOR3 ah(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z));
    // The remaining separating axes are the cross products of the segment with the box axes. They
    // reject a segment that passes a corner of the box although the boxes overlap.
    if (std::fabs(d.y * half.z - d.z * half.y) > e.y * ah.z + e.z * ah.y) continue;
    if (std::fabs(d.z * half.x - d.x * half.z) > e.x * ah.z + e.z * ah.x) continue;
    if (std::fabs(d.x * half.y - d.y * half.x) > e.x * ah.y + e.y * ah.x) continue;
    const size_t triangles = std::min<size_t>(m->triangleCount, m->triangles.size() / 3);
    for (size_t t = 0; t < triangles; ++t) {
      uint16_t i[3] = {m->triangles[t * 3], m->triangles[t * 3 + 1], m->triangles[t * 3 + 2]};
      if (i[0] >= o.worldPositions.size() || i[1] >= o.worldPositions.size() || i[2] >= o.worldPositions.size())
        continue;
      const D3DXVECTOR3 &a = o.worldPositions[i[0]], &b = o.worldPositions[i[1]], &cc = o.worldPositions[i[2]];
      // A ray starting on a corner of a triangle ignores that triangle, so a vertex is not
      // shadowed by the faces it belongs to.
      if (a == start || b == start || cc == start) continue;
      float dist = 0;
      // dir has unit length, so dist is in world units and comparable with len; hits at or past
      // the end do not count. The first hit found is enough, it need not be the nearest.
      if (D3DXIntersectTri(&a, &b, &cc, &start, &dir, nullptr, nullptr, &dist) && dist < len) return true;
    }
  }
  return false;
}
