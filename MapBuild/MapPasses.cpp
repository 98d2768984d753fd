/*
 * Pairs coplanar triangles into quads, then sorts the resulting polygons into the cells of a
 * box-shaped grid. MergePolygons reads scene.triangles and rebuilds scene.polygons, which
 * BuildOctreeCells reads together with the scene box, so the merge must run first. Both passes
 * give each polygon its own run of 3 or 4 vertices from firstVertex on, and keep positions,
 * texture coordinates and channel coordinates parallel. The cells form a flat list without empty
 * ones, not a tree.
 */
#include "MapBuild/MapPasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace mapbuild {

// The comparison is exact, with no tolerance, and includes the texture coordinates, so triangles
// that meet at a texture seam do not count as sharing those corners.
bool SameVertex(const D3DXVECTOR3& pa, const MapTexCoord& ta, const D3DXVECTOR3& pb, const MapTexCoord& tb) {
  return pa.x == pb.x && pa.y == pb.y && pa.z == pb.z && ta.u == tb.u && ta.v == tb.v;
}

namespace {

// Corners that SameVertex calls equal must get equal keys, but the key is made from the bits,
// where the two zeros differ.
uint32_t FloatKey(float f) {
  if (f == 0) f = 0;  // -0 and +0 compare equal
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// An FNV-1a style hash that takes 32 bits at a time. A collision only adds a needless candidate,
// because SameVertex checks the corners again before a pair is made.
uint64_t CornerKey(const D3DXVECTOR3& p, const MapTexCoord& t) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t k : {FloatKey(p.x), FloatKey(p.y), FloatKey(p.z), FloatKey(t.u), FloatKey(t.v)})
    h = (h ^ k) * 0x100000001B3ull;
  return h;
}

}  // namespace

// Pairing is greedy: triangles are taken in index order, and each free one takes the lowest later
// triangle that fits. The normals are also written back into scene.triangles. Returns the number
// of pairs made.
uint32_t MergePolygons(MapScene& scene, CompileContext& ctx) {
  MapGeometry& in = scene.triangles;
  const size_t count = in.polygons.size();
  auto pos = [&](size_t t, int k) -> const D3DXVECTOR3& { return in.positions[in.polygons[t].firstVertex + size_t(k)]; };
  auto tex = [&](size_t t, int k) -> const MapTexCoord& { return in.texCoords[in.polygons[t].firstVertex + size_t(k)]; };

  // Face normals from the corners; every triangle that can pair gets them.
  for (size_t t = 0; t < count; ++t) {
    MapPolygon& p = in.polygons[t];
    if (!p.enabled) continue;
    // The corner order sets the side the normal points to: corners (0,0,0), (1,0,0), (0,1,0) give
    // (0,0,-1).
    const D3DXVECTOR3 e1 = pos(t, 1) - pos(t, 2), e2 = pos(t, 0) - pos(t, 2);
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &e1, &e2);
    D3DXVec3Normalize(&p.normal, &cross);
  }

  // Triangles by corner: a partner must share a corner.
  std::unordered_multimap<uint64_t, uint32_t> byCorner;
  byCorner.reserve(count * 3);
  for (size_t t = 0; t < count; ++t)
    if (in.polygons[t].enabled)
      for (int k = 0; k < 3; ++k) byCorner.emplace(CornerKey(pos(t, k), tex(t, k)), uint32_t(t));

  // Kept symmetric: when partner[p] is j, partner[j] is p; -1 means unpaired.
  std::vector<int32_t> partner(count, -1);
  std::vector<uint32_t> candidates;
  uint32_t pairs = 0;
  for (size_t p = 0; p < count; ++p) {
    ctx.Progress("Find n-gons. Poly:%u", uint32_t(p));
    const MapPolygon& pp = in.polygons[p];
    if (!pp.enabled || partner[p] != -1) continue;
    candidates.clear();
    for (int k = 0; k < 3; ++k) {
      auto range = byCorner.equal_range(CornerKey(pos(p, k), tex(p, k)));
      // Only later triangles are taken, which leaves out p itself and the ones that have had their
      // turn.
      for (auto it = range.first; it != range.second; ++it)
        if (it->second > p) candidates.push_back(it->second);
    }
    // Equal keys come out of the map in no fixed order; sorting makes the choice of partner
    // repeatable. A triangle sharing two corners is listed twice, hence the unique.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (uint32_t j : candidates) {
      const MapPolygon& pj = in.polygons[j];
      if (!pj.enabled || partner[j] != -1 || pj.material != pp.material) continue;
      int equal = 0;
      for (int a = 0; a < 3; ++a) {
        bool found = false;
        for (int b = 0; b < 3 && !found; ++b) found = SameVertex(pos(j, a), tex(j, a), pos(p, b), tex(p, b));
        equal += found;
      }
      // Two common corners mean a common edge. One is a mere touch, and three would leave no
      // corner of its own for the quad.
      if (equal != 2) continue;
      // The flag of p picks the test: a smooth triangle needs exactly equal normals, others may
      // differ by about 1.1 degrees.
      const bool coplanar = (pp.flags & kPolySmooth) ? pp.normal == pj.normal
                                                     : D3DXVec3Dot(&pp.normal, &pj.normal) >= 0.9998f;
      if (!coplanar) continue;
      partner[p] = int32_t(j);
      partner[j] = int32_t(p);
      ++pairs;
      break;
    }
  }

  MapGeometry& out = scene.polygons;
  out = MapGeometry();
  out.polygons.reserve(count - pairs);
  out.positions.reserve(3 * count);
  out.texCoords.reserve(3 * count);
  for (size_t q = 0; q < count; ++q) {
    const MapPolygon& src = in.polygons[q];
    const int32_t j = partner[q];
    if (j == -1 && !src.enabled) continue;
    // A pair is written once, at the place of its lower triangle, whose material, flags and normal
    // the quad takes over.
    if (j != -1 && size_t(j) < q) continue;
    MapPolygon poly = src;
    // Must be read before the corners are pushed, while the vertex count still is the index of the
    // first of them.
    poly.firstVertex = out.VertexCount();
    if (j == -1) {
      poly.flags &= ~kPolyQuad;
      for (int k = 0; k < 3; ++k) {
        out.positions.push_back(pos(q, k));
        out.texCoords.push_back(tex(q, k));
      }
    } else {
      poly.flags |= kPolyQuad;
      // The partner's own corner goes between the two shared corners.
      int own = 0;
      for (int b = 0; b < 3; ++b) {
        bool shared = false;
        for (int a = 0; a < 3 && !shared; ++a) shared = SameVertex(pos(size_t(j), b), tex(size_t(j), b), pos(q, a), tex(q, a));
        if (!shared) {
          own = b;
          break;
        }
      }
      int unshared = 0;
      for (int a = 0; a < 3; ++a) {
        bool shared = false;
        for (int b = 0; b < 3 && !shared; ++b) shared = SameVertex(pos(q, a), tex(q, a), pos(size_t(j), b), tex(size_t(j), b));
        if (!shared) {
          unshared = a;
          break;
        }
      }
      // Corner sources: (triangle, corner) in quad order. A quad is drawn and
      // collided as the triangles (0, 1, 2) and (2, 1, 3): corners 1 and 2 are
      // the shared edge (the diagonal), in the first triangle's winding, and
      // the two unshared corners are 0 and 3.
      const size_t jj = size_t(j);
      // Stepping on from the unshared corner modulo 3 keeps the winding. For q = (A, B, C) and
      // partner (C, D, A), the unshared corners are B and D, so the order is B, C, A, D and the
      // triangles are (B, C, A) and (A, C, D).
      const std::array<std::pair<size_t, int>, 4> order = {
          {{q, unshared}, {q, (unshared + 1) % 3}, {q, (unshared + 2) % 3}, {jj, own}}};
      for (int k = 0; k < 4; ++k) {
        const size_t t = order[size_t(k)].first;
        const int c = order[size_t(k)].second;
        out.positions.push_back(pos(t, c));
        out.texCoords.push_back(tex(t, c));
        // Normals follow their corners: the shared corners keep those of q, and only the last
        // comes from the partner.
        poly.vertexNormals[size_t(k)] = in.polygons[t].vertexNormals[size_t(c)];
      }
    }
    out.polygons.push_back(poly);
  }
  out.channelCoords.assign(out.positions.size(), ChannelCoords{});
  return pairs;
}

OctreeGrid OctreeGridFor(const D3DXVECTOR3& min, const D3DXVECTOR3& max) {
  OctreeGrid g;
  g.min = min;
  const D3DXVECTOR3 extent = max - min;
  // Long axes get more cells than their length alone would give, within 10 to 32. With unit 2000,
  // an extent of 12000 gives s = 2.4 and n = ceil(14.4) = 15, so cells 800 long; 20000 would give
  // 40 and is held to 32.
  auto cells = [](float e, float unit) {
    const float s = std::max(1.0f, e / 50000.0f * 10.0f);
    const float n = std::ceil(s * e / unit);
    if (!(n >= 10)) return 10;  // also NaN
    return n > 32 ? 32 : int(n);
  };
  g.nx = cells(extent.x, 2000);
  g.ny = cells(extent.y, 1000);
  g.nz = cells(extent.z, 2000);
  g.size = D3DXVECTOR3(extent.x / float(g.nx), extent.y / float(g.ny), extent.z / float(g.nz));
  return g;
}

namespace {

// The lowest cell on one axis whose closed span holds p; -1 when none does.
int LowestCell(float p, float min, float size, int n) {
  // An axis without extent has cells of size 0, so division is ruled out and only the exact
  // coordinate fits.
  if (!(size > 0)) return (p == min) ? 0 : -1;
  const float f = std::floor((p - min) / size);
  // Tested before the conversion to int, which is undefined for NaN and for values out of range.
  if (!(f > -2.0f && f < float(n) + 1.0f)) return -1;
  const int guess = int(f);
  // Rounding can put the guess one cell off, so its neighbours are tried too, lowest first. A
  // point on a border belongs to the lower cell: with min 0 and size 100, p = 200 gives guess 2
  // but returns 1.
  for (int i = std::max(0, guess - 1); i <= std::min(n - 1, guess + 1); ++i)
    if (min + float(i) * size <= p && p <= min + float(i + 1) * size) return i;
  return -1;
}

}  // namespace

// Polygons are never split: each goes whole into the lowest-numbered cell that holds one of its
// corners. The first pass counts, the second copies. On failure it returns before touching the
// cells passed in.
bool BuildOctreeCells(const MapScene& scene, std::vector<MapGeometry>& cells, CompileContext& ctx) {
  const MapGeometry& in = scene.polygons;
  const OctreeGrid g = OctreeGridFor(scene.sceneMin, scene.sceneMax);
  const size_t cellCount = size_t(g.nx) * size_t(g.ny) * size_t(g.nz);

  std::vector<int32_t> cellOf(in.polygons.size(), -1);
  std::vector<uint32_t> polys(cellCount, 0), verts(cellCount, 0);
  uint32_t lost = 0;
  for (size_t i = 0; i < in.polygons.size(); ++i) {
    const MapPolygon& p = in.polygons[i];
    int64_t best = -1;
    for (int k = 0; k < p.CornerCount(); ++k) {
      const D3DXVECTOR3& v = in.positions[p.firstVertex + size_t(k)];
      const int y = LowestCell(v.y, g.min.y, g.size.y, g.ny);
      const int x = LowestCell(v.x, g.min.x, g.size.x, g.nx);
      const int z = LowestCell(v.z, g.min.z, g.size.z, g.nz);
      // A corner outside the grid is passed over; the polygon is dropped only when no corner finds
      // a cell.
      if (x < 0 || y < 0 || z < 0) continue;
      // Y is the outermost axis and z the innermost: with nx = nz = 10, y 1, x 2, z 3 give cell
      // 123. BuildOctreeCells emits its cells in this order.
      const int64_t cell = (int64_t(y) * g.nx + x) * g.nz + z;
      if (best < 0 || cell < best) best = cell;
    }
    if (best < 0) {
      ++lost;
      continue;
    }
    cellOf[i] = int32_t(best);
    polys[size_t(best)] += 1;
    verts[size_t(best)] += uint32_t(p.CornerCount());
  }
  if (lost) ctx.Report("Error, %u polygons lie outside the scene box and were dropped\n", lost);

  // The polygons of a cell address its vertices with 16-bit indices.
  for (size_t c = 0; c < cellCount; ++c)
    if (verts[c] > 0xFFFF) {
      ctx.Fail("an octree cell has more than 65535 vertices (" + std::to_string(verts[c]) + ")");
      return false;
    }
  ctx.Progress("Generate Octree\n Y:%d X:%d Z:%d\n", g.ny, g.nx, g.nz);
  // Maps a grid cell to its place in the output list, where empty cells are left out; -1 marks
  // those.
  std::vector<int32_t> slot(cellCount, -1);
  cells.clear();
  for (size_t c = 0; c < cellCount; ++c) {
    if (!polys[c]) continue;
    slot[c] = int32_t(cells.size());
    cells.emplace_back();
    MapGeometry& cell = cells.back();
    cell.polygons.reserve(polys[c]);
    cell.positions.reserve(verts[c]);
    cell.texCoords.reserve(verts[c]);
    cell.channelCoords.reserve(verts[c]);
  }
  // Copying in input order keeps the polygons of a cell in the order the merge gave them.
  for (size_t i = 0; i < in.polygons.size(); ++i) {
    if (cellOf[i] < 0) continue;
    MapGeometry& cell = cells[size_t(slot[size_t(cellOf[i])])];
    MapPolygon p = in.polygons[i];
    const uint32_t from = p.firstVertex;
    p.firstVertex = cell.VertexCount();
    for (int k = 0; k < p.CornerCount(); ++k) {
      cell.positions.push_back(in.positions[from + size_t(k)]);
      cell.texCoords.push_back(in.texCoords[from + size_t(k)]);
      cell.channelCoords.push_back(from + size_t(k) < in.channelCoords.size() ? in.channelCoords[from + size_t(k)]
                                                                              : ChannelCoords{});
    }
    cell.polygons.push_back(p);
  }
  // The bounds come from the vertices, not from the grid, because a polygon may reach beyond the
  // cell it was put in. The reversed start values give way to the first vertex.
  for (MapGeometry& cell : cells) {
    cell.min = D3DXVECTOR3(1e7f, 1e7f, 1e7f);
    cell.max = D3DXVECTOR3(-1e7f, -1e7f, -1e7f);
    for (const D3DXVECTOR3& v : cell.positions) {
      cell.min = D3DXVECTOR3(std::min(cell.min.x, v.x), std::min(cell.min.y, v.y), std::min(cell.min.z, v.z));
      cell.max = D3DXVECTOR3(std::max(cell.max.x, v.x), std::max(cell.max.y, v.y), std::max(cell.max.z, v.z));
    }
  }
  return true;
}

}  // namespace mapbuild
