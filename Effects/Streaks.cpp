/*
 * Keeps one pool of short-lived beams and draws it as camera-facing ribbons. UpdateStreakSources
 * and UpdateTracerSources advance their emitters by FrameStep and fill free pool records through
 * SpawnStreakParticle and SpawnTracer; RenderStreakParticles then ages each live record and has
 * DrawStreak build its vertices. A record is free once its life is 0 or less, and StreakCount
 * bounds the part of the pool that is drawn, so a spawn has to end with Claimed. Sources must be
 * updated before the render call for their one-frame beams to show in the same pass.
 */
#include "Effects/Streaks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Effects/Emitters.h"
#include "Misc/BehaviourLog.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/WorldTrace.h"
#include "Platform/MathHelpers.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/SharedTextures.h"

std::array<StreakParticle, MAX_STREAKS> Streaks;
uint32_t StreakCount = 0;
std::vector<StreakSource> StreakSources;
std::array<TracerSource, MAX_TRACER_SOURCES> TracerSources;
std::vector<D3DXVECTOR3> LightningBolts;
uint32_t LightningBoltCount = 0;

namespace {

// The first free record, or -1 when all 512 are in use.
int FreeStreak() {
  // The search covers the whole pool and not just the part below StreakCount, so holes left by
  // expired beams are filled first and the count stays low.
  for (int i = 0; i < MAX_STREAKS; ++i)
    if (Streaks[size_t(i)].life <= 0) return i;
  return -1;
}

// Raises the drawn range to take in a newly filled record: index 7 with a count of 5 makes it 8.
// Callers have already turned away -1, which the unsigned cast would make huge.
void Claimed(int index) {
  if (uint32_t(index) >= StreakCount) StreakCount = uint32_t(index) + 1;
}


D3DXVECTOR3 RandomJitter(const D3DXVECTOR3& j) {
  // Separate declarators fix the order of the three random draws; as constructor arguments their
  // order would be up to the compiler.
  const float x = CentredRandom() * j.x, y = CentredRandom() * j.y, z = CentredRandom() * j.z;
  return D3DXVECTOR3(x, y, z);
}

// The point of the line through a and b closest to p.
D3DXVECTOR3 ClosestOnLine(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p) {
  const D3DXVECTOR3 ab = b - a;
  const float len2 = D3DXVec3LengthSq(&ab);
  // A streak of no length has no direction, and the division below would be by zero.
  if (len2 <= 0) return a;
  const D3DXVECTOR3 ap = p - a;
  // The factor is not clamped to 0..1, so the point may lie beyond either end: with a at 0, b at
  // 10 and p at 25 along one axis it is 250 / 100 = 2.5, giving 25.
  return a + ab * (D3DXVec3Dot(&ap, &ab) / len2);
}

// Takes red, green, blue, alpha and packs them as ARGB, alpha scaled too. Adding 0.5 rounds, so
// 0.5 at scale 1 gives 128; the clamp lets callers pass scales above 1.
uint32_t PackColour(const float c[4], float scale) {
  auto channel = [&](float v) {
    const int n = int(v * scale * 255.0f + 0.5f);
    return uint32_t(std::clamp(n, 0, 255));
  };
  return (channel(c[3]) << 24) | (channel(c[0]) << 16) | (channel(c[1]) << 8) | channel(c[2]);
}

// Writes one streak's ribbon into the position buffer and draws it.
void DrawStreak(IDirect3DDevice9* d, StreakParticle& s) {
  // The line from the eye to the closest point is perpendicular to the streak, so a quarter turn
  // about the streak's axis gives the direction that is square to both. Widening the ribbon that
  // way keeps it facing the camera.
  const D3DXVECTOR3 c = ClosestOnLine(s.start, s.end, g_Camera.eye);
  const D3DXVECTOR3 v = Unit(c - g_Camera.eye), a = Unit(s.end - s.start);
  D3DXMATRIX turn;
  D3DXMatrixRotationAxis(&turn, &a, 1.5707964f);
  D3DXVECTOR3 sideUnit;
  D3DXVec3TransformNormal(&sideUnit, &v, &turn);
  D3DXVECTOR3 side = sideUnit * s.width;

  const uint32_t n = std::min(s.pointCount, MAX_STREAK_POINTS);
  const D3DXVECTOR3 d3 = s.end - s.start;
  // The length is split into n steps while the points run from 0 to n - 1, so the last pair lies
  // one step short of the end.
  const D3DXVECTOR3 step = a * (n ? D3DXVec3Length(&d3) / float(n) : 0.0f);
  // A straight streak loses nine tenths of its width over n steps: width 10 with 18 points shrinks
  // by 0.5 a point, and the last pair has 1.5 left.
  const float taper = n ? -0.9f * s.width / float(n) : 0.0f;
  if (s.startLight) AddDynamicLightImmediate(s.start, CentredRandom() * 50.0f + s.startLightRadius, s.colour, 0);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, (s.colour & 0x00FFFFFF) | 0x18000000);

  // Only the ribbon's vertices are locked: the whole 64 kB buffer went to the
  // driver for each streak.
  void* locked = nullptr;
  // Fewer than two points make no triangle, and with none the unsigned 2 * n - 2 would wrap.
  // Discarding on lock hands out fresh memory, so the previous streak's draw is not waited for.
  if (n < 2 ||
      FAILED(SpritePositionVB->Lock(0, UINT(2 * n * sizeof(D3DXVECTOR3)), &locked, D3DLOCK_DISCARD)) || !locked)
    return;
  auto* out = static_cast<D3DXVECTOR3*>(locked);
  D3DXVECTOR3 p = s.start;
  // Captures by reference, so each call writes the current p and side; the ribbon is therefore
  // twice the width across.
  auto pair = [&](uint32_t k) {
    out[2 * k] = p - side;
    out[2 * k + 1] = p + side;
  };
  // Each jitter stays in p, so a straight streak drifts away from its line as it goes.
  if (s.shape == 0) {
    float w = s.width;
    for (uint32_t k = 0; k < n; ++k) {
      pair(k);
      w += taper;
      side = sideUnit * w;
      p += step;
      p += RandomJitter(s.jitter);
    }
  } else {
    // The outward half adds random offsets and keeps them, and the second half takes them back in
    // reverse. With n = 16, point 8 removes offset 7 and point 15 removes offset 0, so the bolt is
    // back on its line at the last point.
    const uint32_t half = n / 2;
    if (LightningBolts.size() < half) LightningBolts.resize(half);
    // Taken after the resize, which may move the array.
    D3DXVECTOR3* kept = LightningBolts.data();
    LightningBoltCount = half;
    for (uint32_t k = 0; k < half; ++k) {
      pair(k);
      side = sideUnit * (CentredRandom() * s.width / 2 + s.width);
      p += step;
      kept[k] = RandomJitter(s.jitter);
      p += kept[k];
    }
    for (uint32_t k = half; k < n; ++k) {
      const uint32_t back = n - 1 - k;  // the jitters taken back, last first
      // With an odd n the middle point has no offset to take back: for n = 17 half is 8, and k = 8
      // gives back = 8.
      if (back < half) p -= kept[back];
      pair(k);
      side = sideUnit * (CentredRandom() * s.width / 2 + s.width);
      p += step;
    }
  }
  // Uses the walked position, so the light of a straight streak follows its drift; a jagged one
  // has come back to its end.
  if (s.endLight) AddDynamicLightImmediate(p, CentredRandom() * 50.0f + s.endLightRadius, s.colour, 0);
  SpritePositionVB->Unlock();
  d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2 * n - 2);
}

// Step 3 of a tracer source: its model twice, the second time grown by the
// source's scale, with the packed colour as texture factor and the texture
// scrolled by the angles; the Y and X angles then turn by their spins.
void DrawTracerSource(TracerSource& t, uint32_t colour) {
  D3DXMATRIX rx, ry, rz, move;
  D3DXMatrixRotationX(&rx, t.angles[1]);
  D3DXMatrixRotationY(&ry, t.angles[0]);
  D3DXMatrixRotationZ(&rz, t.angles[2]);
  D3DXMatrixTranslation(&move, t.position.x, t.position.y, t.position.z);
  // Row vectors apply the leftmost matrix first: Z turn, X turn, Y turn, then the move into place.
  const D3DXMATRIX world = rz * rx * ry * move;
  const float oldY = t.angles[0], oldX = t.angles[1];
  t.angles[0] += t.spin[0];
  t.angles[1] += t.spin[1];
  IDirect3DDevice9* d = RenderDevice;
  D3DXMATRIX scroll;
  D3DXMatrixIdentity(&scroll);
  // Two-component texture coordinates reach the matrix with 1 as their third, so the third row
  // acts as a shift. The angles from before this call's turn are used, matching the world matrix.
  scroll._31 = oldY, scroll._32 = oldX;
  if (d) {
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, colour & 0x00FFFFFF);
    d->SetTransform(D3DTS_TEXTURE0, &scroll);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  }
  CallService(g_App.effects.drawTracerSourceModel, world);
  D3DXMATRIX grow;
  D3DXMatrixScaling(&grow, t.scale, t.scale, t.scale);
  // Shifts the grown shell's texture against the inner one, so the two layers do not coincide.
  scroll._31 += 0.5f, scroll._32 += 0.3f;
  if (d) d->SetTransform(D3DTS_TEXTURE0, &scroll);
  // Scaling comes before the world matrix and so works about the model's own origin, leaving the
  // position unchanged.
  CallService(g_App.effects.drawTracerSourceModel, grow * world);
}

}  // namespace

void ClearStreaks() {
  for (StreakParticle& s : Streaks) s.life = 0;
  StreakCount = 0;
}

void ReleaseLightningBolts() {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<D3DXVECTOR3>().swap(LightningBolts);
  LightningBoltCount = 0;
}

void ClearTracerSources() {
  for (TracerSource& t : TracerSources) t.timer = 0;
}

int32_t StartTracerSource(const D3DXVECTOR3& at, float topHeight, float riseSpeed, float holdSeconds, float scale,
                          const float colour[4]) {
  // Written as a negation so that a NaN is refused along with zero and negative holds.
  if (!(holdSeconds > 0)) return -1;
  for (size_t i = 0; i < TracerSources.size(); ++i) {
    TracerSource& t = TracerSources[i];
    if (t.timer > 0) continue;
    // Resets the whole record, so the fade-in and angles of its last use do not carry over.
    t = TracerSource();
    // Timers run in thirtieths of a second: a hold of 2 seconds becomes 60.
    t.timer = holdSeconds * 30.0f;
    t.topHeight = topHeight;
    t.riseSpeed = riseSpeed;
    t.position = at;
    t.scale = scale;
    std::copy(colour, colour + 4, t.colour);
    t.spin[0] = 0.05f, t.spin[1] = 0.03f;
    // The eight arcs start spread round the source and wander apart.
    for (int k = 0; k < 8; ++k) {
      t.arcAngles[k][0] = 0.4f * float(k);
      t.arcAngles[k][1] = 0.785398f * float(k);
      t.arcAngles[k][2] = 0;
      t.arcSpins[k][0] = 0.02f + 0.005f * float(k);
      t.arcSpins[k][1] = 0.03f - 0.004f * float(k);
      t.arcSpins[k][2] = 0.01f;
    }
    NoteBehaviourStarted("effect", "tracer source");
    return int32_t(i);
  }
  return -1;
}

void SetupStreakSources(const std::vector<std::vector<uint8_t>>& records) {
  StreakSources.assign(records.size(), StreakSource());
  for (size_t i = 0; i < records.size(); ++i) {
    StreakSource& s = StreakSources[i];
    // A record longer than 460 bytes is cut, and a shorter one fills only its own part.
    std::memcpy(s.bytes.data(), records[i].data(), std::min(records[i].size(), STREAK_SOURCE_SIZE));
    s.setU32(strk::PointCount, std::min(s.u32(strk::PointCount), MAX_STREAK_POINTS));
  }
}

void SpawnTracer(const D3DXVECTOR3& start, const D3DXVECTOR3& target, uint32_t colour, float value, float life,
                 uint8_t shape, float width, uint8_t startLight, float startLightRadius, uint8_t endLight,
                 float endLightRadius, int32_t weapon, float jitterScale, float lengthLimit, int32_t owner) {
  const int index = FreeStreak();
  if (index < 0) return;
  StreakParticle& s = Streaks[size_t(index)];
  const D3DXVECTOR3 along = target - start;
  // Measured before the trace shortens the beam, so point count and jitter follow the intended
  // length and not the hit one.
  const float length = D3DXVec3Length(&along);
  const D3DXVECTOR3 dir = Unit(along);
  s.start = start;
  s.end = target;
  if (life > 0) {
    // The tracer stops at the level, a placed model or body, or a person (the
    // owner skipped); without the world trace, at the level alone.
    if (g_App.combat.traceWorld) {
      WorldTrace trace;
      trace.start = start;
      trace.dir = dir;
      trace.end = s.end;
      trace.shooter = owner;
      const WorldTraceHit hit = g_App.combat.traceWorld(trace);
      s.end = hit.end;
      // A person in the beam's way cries out (and turns against the hero
      // when his beam it is); a tracer takes no health.
      if (hit.person.hit) CallService(g_App.persons.tracerHitPerson, hit.person.index, owner);
    } else {
      D3DXVECTOR3 hit;
      if (CallService(g_App.physics.rayCastClosest, start, s.end, 3u, &hit)) s.end = hit;
    }
  }
  // A negative life asks for a beam that skips the trace and lives for 1; UpdateTracerSources uses
  // this for its arcs.
  s.life = life < 0 ? 1.0f : life;
  s.colour = colour;
  s.value = value;
  s.shape = shape;
  s.width = width;
  s.startLight = startLight;
  s.startLightRadius = startLightRadius;
  s.endLight = endLight;
  s.endLightRadius = endLightRadius;
  s.weapon = weapon;
  // One point per 60 units, made even so both halves of a jagged bolt match, then held to 16..256:
  // 1500 units give 25, cut to 24, while 300 units give 4, raised to 16.
  const uint32_t points = uint32_t(length / 60.0f) & ~1u;
  s.pointCount = std::clamp<uint32_t>(points, 16, 256);
  // Beams shorter than the limit shake less: length 500, limit 1000 and jitterScale 20 give (5,
  // 10, 5). A limit of 0 leaves the full jitter.
  const float scale = lengthLimit > length ? length / lengthLimit : 1.0f;
  s.jitter = D3DXVECTOR3(scale * jitterScale / 2, scale * jitterScale, scale * jitterScale / 2);
  Claimed(index);
}

void SpawnStreakParticle(int32_t source) {
  if (source < 0 || size_t(source) >= StreakSources.size()) return;
  const int index = FreeStreak();
  if (index < 0) return;
  const StreakSource& src = StreakSources[size_t(source)];
  StreakParticle& s = Streaks[size_t(index)];
  const D3DXVECTOR3 shift = src.vec3(strk::Displacement);
  s.start = src.vec3(strk::CornerA) + shift;
  s.end = src.vec3(strk::CornerB) + shift;
  D3DXVECTOR3 hit;
  if (CallService(g_App.physics.rayCastClosest, s.start, s.end, 3u, &hit)) s.end = hit;
  s.colour = src.u32(strk::Colour);
  s.value = src.f32(strk::Value);
  s.shape = src.u8(strk::Shape);
  s.width = src.f32(strk::Width);
  s.pointCount = std::min(src.u32(strk::PointCount), MAX_STREAK_POINTS);
  s.jitter = src.vec3(strk::Jitter);
  s.startLight = src.u8(strk::StartLight);
  s.startLightRadius = src.f32(strk::StartLightRadius);
  s.endLight = src.u8(strk::EndLight);
  s.endLightRadius = src.f32(strk::EndLightRadius);
  s.weapon = 0;
  // The render step subtracts FrameStep before drawing, so with an unchanged step this beam is
  // drawn once and its record is then free.
  s.life = FrameStep;
  Claimed(index);
}

void UpdateStreakSources() {
  const float ft = FrameStep;
  for (size_t i = 0; i < StreakSources.size(); ++i) {
    StreakSource& s = StreakSources[i];
    if (!s.u8(strk::InUse) || s.u8(strk::Off)) continue;
    const uint8_t motion = s.u8(strk::MotionKind);
    if (motion == 1 || motion == 2) {
      for (size_t axis = 0; axis < 3; ++axis) {
        const size_t at = strk::Displacement + axis * 4;
        const float limit = s.f32(strk::Limit + axis * 4), speed = s.f32(strk::Speed + axis * 4);
        float v = s.f32(at);
        if (motion == 1) {
          v += ft * speed;
          // Wrapping jumps to the opposite limit and drops the overshoot: 98 + 5 with limit 100
          // becomes -100.
          if (v > limit) v = -limit;
          else if (v < -limit) v = limit;
        } else {
          const size_t flag = strk::Direction + axis;
          // Bouncing stops at the limit and flips the direction flag: 98 + 5 becomes 100, and the
          // next step goes down to 95.
          v += s.u8(flag) ? -ft * speed : ft * speed;
          if (v > limit) {
            v = limit;
            s.setU8(flag, uint8_t(!s.u8(flag)));
          } else if (v < -limit) {
            v = -limit;
            s.setU8(flag, uint8_t(!s.u8(flag)));
          }
        }
        s.setF32(at, v);
      }
    }
    if (s.u8(strk::Continuous)) {
      SpawnStreakParticle(int32_t(i));
      continue;
    }
    const float timer = s.f32(strk::Timer) - ft;
    s.setF32(strk::Timer, timer);
    // The frame in which the on-phase runs out still fires, while the one that switches it on does
    // not; its first beam comes a frame later.
    if (s.u8(strk::Phase)) {
      if (timer <= 0) {
        s.setU8(strk::Phase, 0);
        s.setF32(strk::Timer, CentredRandom() * s.f32(strk::OffSpread) + s.f32(strk::OffBase));
      }
      SpawnStreakParticle(int32_t(i));
    } else if (timer <= 0) {
      s.setU8(strk::Phase, 1);
      s.setF32(strk::Timer, CentredRandom() * s.f32(strk::OnSpread) + s.f32(strk::OnBase));
    }
  }
}

void UpdateTracerSources() {
  const float ft = FrameStep;
  bool drewAny = false;
  for (TracerSource& t : TracerSources) {
    if (t.timer <= 0) continue;
    float scale;
    const bool holding = !(t.position.y < t.topHeight);
    if (!holding) {
      // The source first brightens in place for 10 thirtieths, and starts to rise only once the
      // fade-in is full.
      if (t.fadeIn < 10) t.fadeIn = std::min(t.fadeIn + ft, 10.0f);
      else t.position.y += ft * t.riseSpeed;
      scale = t.fadeIn / 10;
    } else {
      t.timer = std::max(t.timer - ft, 0.0f);
      // Above 1 until the last 10 thirtieths, so PackColour's clamp saturates the channels: at
      // timer 60 the scale is 6, and a channel of 0.2 already reaches 255. The visible fade is the
      // final third of a second.
      scale = t.timer / 10;
    }
    const uint32_t colour = PackColour(t.colour, scale);
    // Holding, the source throws its lightning at the hostile persons around it.
    if (holding)
      for (const D3DXVECTOR3& target : CallService(g_App.persons.tracerSourceTargets, t.position, 1000.0f))
        SpawnTracer(t.position, target, colour, 1.0f, 1.0f, 1, 8.0f, 1, 300.0f, 1, 300.0f, 0, 20.0f, 0.0f, -1);
    DrawTracerSource(t, colour);
    for (int k = 0; k < 8; ++k) {
      D3DXMATRIX rx, ry, rz;
      D3DXMatrixRotationX(&rx, t.arcAngles[k][0]);
      D3DXMatrixRotationY(&ry, t.arcAngles[k][1]);
      D3DXMatrixRotationZ(&rz, t.arcAngles[k][2]);
      const D3DXMATRIX r = rx * ry * rz;
      const D3DXVECTOR3 up(0, 0, 1);
      D3DXVECTOR3 dir;
      D3DXVec3TransformNormal(&dir, &up, &r);
      for (int c = 0; c < 3; ++c) t.arcAngles[k][c] += t.arcSpins[k][c];
      SpawnTracer(t.position + dir * 12.0f, t.position + dir * (12.0f * t.scale), colour, 1.0f, -1.0f, 1, 1.0f, 1,
                  0.0f, 0, 0.0f, 0, 20.0f, 0.0f, -1);
    }
    drewAny = true;
  }
  // DrawTracerSource leaves its stage states set, so they are put back once after the loop.
  if (drewAny && RenderDevice) {
    RenderDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    RenderDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
}

void RenderStreakParticles() {
  IDirect3DDevice9* d = RenderDevice;
  if (StreakCount == 0 || !d || !SpritePositionVB) return;
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x10FFFFFF);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetVertexDeclaration(StandaloneDecl[2]);
  d->SetStreamSource(0, SpritePositionVB, 0, 12);
  d->SetStreamSource(1, InsetCornerVB, 0, 8);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetTexture(0, SharedEffectTextures[EFFECT_TEX_LIGHTNING]);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // Additive blending with depth writes off makes the result independent of the order in which
  // streaks are drawn.
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // DrawStreak writes world-space positions, so the world matrix must be the identity.
  d->SetTransform(D3DTS_WORLD, &identity);

  for (uint32_t i = 0; i < StreakCount; ++i) {
    StreakParticle& s = Streaks[i];
    if (s.life <= 0) continue;
    s.life -= FrameStep;
    // Only the topmost record can lower the count. The expiring streak is still drawn below, for
    // the last time.
    if (s.life <= 0 && i + 1 == StreakCount) --StreakCount;
    DrawStreak(d, s);
  }

  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}
