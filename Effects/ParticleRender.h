#pragma once
// Drawing the emitters' particles as camera-facing quads: the normal pass (the
// world view, each emitter with the blend of its particle type) and the
// distortion pass (the effect layer, the emitters that offset the scene). The
// fixed-function path builds the quads' corners itself; the shader path (while
// "vshader/particle.vsh" is in use) writes each particle four times and the
// vertex shader places the corners.
// Each pass turns through five of the ten particle batch buffers, one per
// call; emitters are appended to it and the buffer is discarded only when the
// next one no longer fits. An emitter needing more bytes than a buffer holds
// is drawn in several calls.
#include <cstdint>

#include "Platform/D3D/D3D9.h"

// Bytes of one fixed-path particle quad (4 vertices of position and colour).
constexpr uint32_t PARTICLE_QUAD_BYTES = 64;
// The byte size of one particle batch buffer on the fixed path.
constexpr uint32_t PARTICLE_BATCH_BYTES = 524288;

// The ring counters of the two paths (1, 2, 3, 4, 0, ...); every call
// advances its counter first.
extern uint32_t ParticleRingFixed, ParticleRingShaded;

// The source and destination blend factors of a particle type; false for a
// type above 12 (the factors set before stay).
bool ParticleBlendFactors(uint32_t type, DWORD* source, DWORD* destination);

// Draws the particles of every visible emitter; `distortion` selects the pass.
// Nothing while "drawsmoke" is off.
void RenderParticles(uint8_t distortion);

// Sets the effects group's drawing entries (particles, flames, streaks,
// tracers, projector passes).
void WireEffectRenderServices();
