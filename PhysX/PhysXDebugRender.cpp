/*
 * Draws debug geometry by two routes that share one PhysXDebugRender, made on first use. The
 * DebugDraw functions queue coloured vertices in fixed arrays, and FlushDebugDraw hands these to
 * the sink and empties them. DrawDebugRenderable instead copies the SDK's points, lines and
 * triangles into a ring buffer and draws them at once. InitPhysXDebugRender sets the ring's size,
 * against which each lock is checked. Queued positions are passed on unchanged, while SDK
 * positions are scaled from metres to centimetres.
 */
#include "PhysX/PhysXDebugRender.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace {

std::unique_ptr<PhysXDebugRender> g_render;

void DebuggerOutput(const char* text) { std::fputs(text, stderr); }

DebugVertex Vertex(const Vec3& p, uint32_t colour) { return DebugVertex{p.x, p.y, p.z, colour}; }

// Truncates, so 0.5 gives 127. The step through int32_t keeps small negative values defined, and
// the mask stops a channel from carrying into its neighbour when DebugDrawLineRgb adds them up;
// values outside 0 to 1 wrap instead of clamping.
uint32_t Channel(float v) { return (uint32_t)(int32_t)(v * 255.0f) & 0xFF; }

}  // namespace

bool DynamicVertexBuffer::Create(uint32_t bytes) {
  // The memory is taken at the first lock: the 32 MB ring of every level's
  // physics is written only when its debug drawing is on, and taken at the
  // load it was carved from the heap's memory the start-up wrote ahead.
  size = bytes;
  offset = 0;
  return true;
}

void* DynamicVertexBuffer::Lock(uint32_t stride, uint32_t count) {
  // Multiplied in 64 bits so that a large count cannot wrap and pass the size check. A zero stride
  // is refused here too, which lets lockedStride serve as the locked flag.
  uint64_t bytes = (uint64_t)stride * count;
  if (bytes == 0 || bytes > size) return nullptr;
  if (lockedStride != 0) {
    DebuggerOutput("Attempt to lock dynamic vertex buffer ignored, buffer was already locked.\n");
    return nullptr;
  }
  // Draws address the ring by vertex index, so the start is rounded up to a whole vertex: offset
  // 100 with stride 16 gives start 7 and offset 112.
  start = (offset + stride - 1) / stride;
  offset = start * stride;
  discarded_ = false;
  // A block is never split across the end: if it does not fit in the rest, writing restarts at 0
  // and discarded_ records that older contents are being overwritten.
  if ((uint64_t)offset + bytes > size) {
    start = 0;
    offset = 0;
    discarded_ = true;
  }
  // The memory of an earlier buffer is taken again when it is large enough
  // (a level's physics makes the ring anew).
  if (!memory_ || capacity_ < size) {
    memory_.reset(new (std::nothrow) uint8_t[size]);
    capacity_ = memory_ ? size : 0;
    // lockedStride is still 0 here, so a failed allocation leaves the buffer unlocked and a later
    // call can try again.
    if (!memory_) return nullptr;
  }
  lockedStride = stride;
  lockedCount = count;
  return memory_.get() + offset;
}

// Moves the write position past the whole locked block and returns the index of its first vertex,
// or -1 when nothing was locked.
int32_t DynamicVertexBuffer::Unlock() {
  if (lockedStride == 0) {
    DebuggerOutput("DynamicVertexBuffer::Unlock() - Vertex buffer has not been locked.");
    return -1;
  }
  offset += lockedCount * lockedStride;
  lockedCount = 0;
  lockedStride = 0;
  return (int32_t)start;
}

// The memory itself is kept for a later Create. With size 0, Lock returns null until then.
void DynamicVertexBuffer::Release() {
  offset = 0;
  size = 0;
}

PhysXDebugRender& GetPhysXDebugRender() {
  // Default-initialised: the two vertex stores (3.2 MB) are read only as far
  // as they were written, so they are not zero-filled.
  if (!g_render) g_render.reset(new PhysXDebugRender);
  return *g_render;
}

void InitPhysXDebugRender() { GetPhysXDebugRender().vertexBuffer.Create(32u * 1024 * 1024); }
void ReleasePhysXDebugRender() { GetPhysXDebugRender().vertexBuffer.Release(); }
void SetDebugDrawSink(DebugDrawSink* sink) { GetPhysXDebugRender().sink = sink; }

void DebugDrawLine(const Vec3& from, const Vec3& to, uint32_t colour) {
  PhysXDebugRender& r = GetPhysXDebugRender();
  if (r.lineCount >= PhysXDebugRender::kStoreSize - 2) return;  // at most 49,999 lines
  // Both ends go in together, so lineCount stays even, as the division in FlushDebugDraw needs.
  // When the store is full the line is dropped whole.
  r.lines[r.lineCount++] = Vertex(from, colour);
  r.lines[r.lineCount++] = Vertex(to, colour);
}

void DebugDrawLineRgb(const Vec3& from, const Vec3& to, float red, float green, float blue) {
  // Opaque alpha on top, then red, green and blue: (1, 0.5, 0) becomes 0xFFFF7F00.
  DebugDrawLine(from, to, 0xFF000000u + (Channel(red) << 16) + (Channel(green) << 8) + Channel(blue));
}

void DebugDrawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour) {
  PhysXDebugRender& r = GetPhysXDebugRender();
  if (r.triangleCount > PhysXDebugRender::kStoreSize - 4) return;  // at most 33,333 triangles
  r.triangles[r.triangleCount++] = Vertex(a, colour);
  r.triangles[r.triangleCount++] = Vertex(b, colour);
  r.triangles[r.triangleCount++] = Vertex(c, colour);
}

// Draws in the pose's local XY plane, starting at +Y and turning towards +X. A half circle with n
// = 8 makes 4 segments and ends at -Y; an odd n rounds down. Returns the number of segments passed
// to DebugDrawLine, even if the full store dropped some.
int DebugDrawCircle(int n, const NxMat34& pose, uint32_t colour, float radius, bool half) {
  if (n <= 0) return 0;
  const float step = 6.2831855f / n;
  auto point = [&](int k) {
    NxVec3 p = pose.M * NxVec3(radius * std::sin(k * step), radius * std::cos(k * step), 0) + pose.t;
    return Vec3(p.x, p.y, p.z);
  };
  const int end = half ? n / 2 : n;
  int i = 0;
  for (; i < end; ++i) {
    // The last segment returns to point 0 itself, so the ring closes without a rounding gap.
    int j = i + 1 == n ? 0 : i + 1;
    DebugDrawLine(point(i), point(j), colour);
  }
  return i;
}

void DebugDrawSphere(const Vec3& c, float radius, uint32_t colour) {
  NxMat34 pose;
  pose.t = NxVec3(c.x, c.y, c.z);
  DebugDrawCircle(8, pose, colour, radius, false);
  // Maps local X to world Y and local Y to world Z, which puts the second circle in the YZ plane;
  // the next matrix does the same for ZX.
  NxMat33 yz;
  yz.setColumn(0, NxVec3(0, 1, 0));
  yz.setColumn(1, NxVec3(0, 0, 1));
  yz.setColumn(2, NxVec3(1, 0, 0));
  pose.M = yz;
  DebugDrawCircle(8, pose, colour, radius, false);
  NxMat33 zx;
  zx.setColumn(0, NxVec3(0, 0, 1));
  zx.setColumn(1, NxVec3(1, 0, 0));
  zx.setColumn(2, NxVec3(0, 1, 0));
  pose.M = zx;
  DebugDrawCircle(8, pose, colour, radius, false);
}

// Cuts the straight line from a to b into n equal steps and pushes each point out to a's distance
// from c. The segments are therefore not of equal angle, and the arc ends exactly at b only when b
// is as far from c as a is.
void DebugDrawArc(const Vec3& c, const Vec3& a, const Vec3& b, int n, float red, float green, float blue) {
  if (n <= 0) return;
  NxVec3 C(c.x, c.y, c.z), A(a.x, a.y, a.z), B(b.x, b.y, b.z);
  float r = (A - C).magnitude();
  NxVec3 step = (B - A) / (float)n;
  Vec3 previous = a;
  for (int k = 1; k <= n; ++k) {
    NxVec3 q = A + step * (float)k;
    NxVec3 d = q - C;
    if (d.magnitude() > 0) d.normalize();
    NxVec3 p = C + d * r;
    Vec3 pv(p.x, p.y, p.z);
    DebugDrawLineRgb(previous, pv, red, green, blue);
    previous = pv;
  }
}

void DrawDebugRenderable(const NxDebugRenderable& renderable) {
  PhysXDebugRender& r = GetPhysXDebugRender();
  // count is in primitives, while the ring is locked in vertices. A batch that cannot be locked is
  // skipped without affecting the other types. Unlock comes before the draw because it supplies
  // the first vertex index.
  auto draw = [&](DebugPrimitive type, uint32_t count, uint32_t perPrimitive, auto&& fill) {
    if (count == 0) return;
    auto* v = static_cast<DebugVertex*>(r.vertexBuffer.Lock(sizeof(DebugVertex), count * perPrimitive));
    if (!v) return;
    fill(v);
    int32_t first = r.vertexBuffer.Unlock();
    if (first >= 0 && r.sink) r.sink->drawFromRing(type, r.vertexBuffer.data(), (uint32_t)first, count);
  };
  auto cm = [](const NxVec3& p, uint32_t colour) { return DebugVertex{p.x * 100, p.y * 100, p.z * 100, colour}; };
  draw(DEBUG_POINTLIST, renderable.getNbPoints(), 1, [&](DebugVertex* v) {
    for (uint32_t i = 0; i < renderable.getNbPoints(); ++i) v[i] = cm(renderable.getPoints()[i].p, renderable.getPoints()[i].color);
  });
  draw(DEBUG_LINELIST, renderable.getNbLines(), 2, [&](DebugVertex* v) {
    for (uint32_t i = 0; i < renderable.getNbLines(); ++i) {
      const NxDebugLine& l = renderable.getLines()[i];
      v[2 * i] = cm(l.p0, l.color);
      v[2 * i + 1] = cm(l.p1, l.color);
    }
  });
  draw(DEBUG_TRIANGLELIST, renderable.getNbTriangles(), 3, [&](DebugVertex* v) {
    for (uint32_t i = 0; i < renderable.getNbTriangles(); ++i) {
      const NxDebugTriangle& t = renderable.getTriangles()[i];
      v[3 * i] = cm(t.p0, t.color);
      v[3 * i + 1] = cm(t.p1, t.color);
      v[3 * i + 2] = cm(t.p2, t.color);
    }
  });
}

void FlushDebugDraw() {
  PhysXDebugRender& r = GetPhysXDebugRender();
  if (r.sink) {
    if (r.lineCount) r.sink->drawFromMemory(DEBUG_LINELIST, r.lines, r.lineCount / 2);
    if (r.triangleCount) r.sink->drawFromMemory(DEBUG_TRIANGLELIST, r.triangles, r.triangleCount / 3);
  }
  // Reset even without a sink; otherwise the stores would fill up and refuse new shapes once a
  // sink is set.
  r.lineCount = 0;
  r.triangleCount = 0;
}
