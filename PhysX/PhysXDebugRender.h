#pragma once
// The physics debug renderer: the SDK's debug geometry goes through a 32 MiB
// ring of vertices; lines and triangles queued by game code during the frame are
// kept in two capped stores. Drawing itself is done by a sink that the render
// device installs; the renderer here builds the vertex arrays and hands them on.
#include <cstdint>
#include <memory>
#include <vector>

#include "Misc/Vec3.h"
#include "PhysX/Nx/NxPhysics.h"

// x, y, z in world units and a packed ARGB colour: 16 bytes.
struct DebugVertex {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(DebugVertex) == 16, "debug vertices are 16 bytes");

enum DebugPrimitive { DEBUG_POINTLIST, DEBUG_LINELIST, DEBUG_TRIANGLELIST };

class DebugDrawSink {
 public:
  virtual ~DebugDrawSink() = default;
  // count primitives from the ring, starting at vertex first.
  virtual void drawFromRing(DebugPrimitive type, const DebugVertex* ring, uint32_t first, uint32_t count) = 0;
  // count primitives straight from memory.
  virtual void drawFromMemory(DebugPrimitive type, const DebugVertex* vertices, uint32_t count) = 0;
};

// A ring of vertex memory: locks never overwrite what was handed out this lap;
// a lock that does not fit wraps to the start. A released buffer takes no
// locks; its memory stays with it for the next Create that fits in it.
class DynamicVertexBuffer {
 public:
  bool Create(uint32_t size);
  void* Lock(uint32_t stride, uint32_t count);
  // The first vertex of the lock, or -1 when nothing is locked.
  int32_t Unlock();
  void Release();
  const DebugVertex* data() const { return reinterpret_cast<const DebugVertex*>(memory_.get()); }
  bool wrappedOnLastLock() const { return discarded_; }

  uint32_t size = 0;
  uint32_t offset = 0;
  uint32_t start = 0;
  uint32_t lockedCount = 0;
  uint32_t lockedStride = 0;

 private:
  std::unique_ptr<uint8_t[]> memory_;  // taken at the first lock
  uint32_t capacity_ = 0;              // the bytes memory_ holds
  bool discarded_ = false;
};

class PhysXDebugRender {
 public:
  static const uint32_t kStoreSize = 100000;
  DebugDrawSink* sink = nullptr;
  uint32_t lineCount = 0;
  uint32_t triangleCount = 0;
  DebugVertex lines[kStoreSize];
  DebugVertex triangles[kStoreSize];
  DynamicVertexBuffer vertexBuffer;
};

PhysXDebugRender& GetPhysXDebugRender();
// Makes the 32 MiB ring (when the physics scene is set up) and frees it.
void InitPhysXDebugRender();
void ReleasePhysXDebugRender();
void SetDebugDrawSink(DebugDrawSink* sink);

void DebugDrawLine(const Vec3& from, const Vec3& to, uint32_t colour);
void DebugDrawLineRgb(const Vec3& from, const Vec3& to, float r, float g, float b);
void DebugDrawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour);
// A circle of n segments in the XY plane of the pose (half: only the first half).
int DebugDrawCircle(int n, const NxMat34& pose, uint32_t colour, float radius, bool half);
void DebugDrawSphere(const Vec3& centre, float radius, uint32_t colour);
void DebugDrawArc(const Vec3& centre, const Vec3& from, const Vec3& to, int segments, float r, float g, float b);

// The SDK's geometry (metres) through the ring, drawn at once.
void DrawDebugRenderable(const NxDebugRenderable& renderable);
// Draws the queued lines and triangles and empties both stores.
void FlushDebugDraw();
