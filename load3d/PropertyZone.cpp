/*
 * Holds the level's zones, converts them to and from their fixed-size records, and derives the
 * geometry used for point tests and water surfaces. ReadPropertyZoneRecord fills only the stored
 * fields, so UpdatePropertyZoneMatrix has to run before IsPointInPropertyZone can use worldToZone,
 * and again after a change of position, size or angles. BuildPropertyZoneSurface works from
 * position, size and angles directly and does not need that matrix.
 */
#include "load3d/PropertyZone.h"

#include <algorithm>
#include <cstring>

#include "Platform/LittleEndian.h"
#include "persons/Persons.h"

std::vector<PropertyZone> PropertyZones;
// Zones refer to these surfaces by slot number, not by pointer, because growing the vector may
// move them.
std::vector<ZoneWaterSurface> ZoneWaterSurfaces;

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

// Copying the bits avoids an aligned float access through a byte pointer, and the little-endian
// load makes the result independent of the host.
float LoadF(const uint8_t* p) {
  const uint32_t b = le::load_u32(p);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
void StoreF(uint8_t* p, float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  le::store_u32(p, b);
}

D3DXVECTOR3 LoadVec(const uint8_t* p) {
  return D3DXVECTOR3(LoadF(p), LoadF(p + 4), LoadF(p + 8));
}
void StoreVec(uint8_t* p, const D3DXVECTOR3& v) {
  StoreF(p, v.x);
  StoreF(p + 4, v.y);
  StoreF(p + 8, v.z);
}

}  // namespace

PropertyZone ReadPropertyZoneRecord(const uint8_t* image, size_t size, int32_t index) {
  uint8_t r[PROPERTY_ZONE_RECORD_SIZE] = {};
  // Missing bytes read as 0, not as the struct's defaults: an empty image gives a zone that is in
  // use (free 0) but inactive, with both triggers 0 instead of -1.
  if (image && size) std::memcpy(r, image, std::min(size, PROPERTY_ZONE_RECORD_SIZE));
  PropertyZone z;
  z.free = r[0];
  z.active = r[1];
  z.position = LoadVec(r + 4);
  z.halfSize = LoadVec(r + 16);
  // Angles are degrees in the record and radians in memory: 90 becomes about 1.5708.
  z.pitch = LoadF(r + 28) * DEGREES_TO_RADIANS;
  z.yaw = LoadF(r + 32) * DEGREES_TO_RADIANS;
  z.roll = LoadF(r + 36) * DEGREES_TO_RADIANS;
  z.kind = int32_t(le::load_u32(r + 40));
  z.force = LoadVec(r + 44);
  z.pushStrength = LoadF(r + 56);
  z.pushDirection = LoadVec(r + 60);
  z.triggerA = int32_t(le::load_u32(r + 96));
  z.triggerB = int32_t(le::load_u32(r + 100));
  for (size_t k = 0; k < z.requiredItems.size(); ++k) z.requiredItems[k] = int32_t(le::load_u32(r + 104 + 4 * k));
  z.value = le::load_u32(r + 136);
  z.waterDisabled = r[140];
  z.blockSide = r[141];
  z.fogEnabled = r[142];
  z.fogColour = le::load_u32(r + 144);
  z.fogStart = LoadF(r + 148);
  z.fogEnd = LoadF(r + 152);
  z.obstruction = r[344];
  z.occlusionPreset = r[345];
  z.customOcclusion = int32_t(le::load_u32(r + 348));
  z.customRoomRatio = LoadF(r + 352);
  z.customLFRatio = LoadF(r + 356);
  for (size_t k = 0; k < 4; ++k) z.waterColour[k] = r[360 + k];
  z.waterAlphaOverride = r[364];
  z.waterAlpha = r[365];
  z.waterBlendMode = r[366];
  z.envMapOffset = LoadVec(r + 368);
  z.waterGrid = r[380];
  for (size_t k = 0; k < z.waterValues.size(); ++k) z.waterValues[k] = le::load_u32(r + 384 + 4 * k);
  z.hasOwnWaterTexture = r[452];
  // The name field is cut at its end: the last byte always ends the string.
  std::memcpy(z.ownWaterTexture.data(), r + 453, PROPERTY_ZONE_WATER_NAME_SIZE - 1);
  z.ownWaterTexture.back() = 0;
  // A slot number is valid only for the current surface table, so the stored one is ignored and
  // the zone starts without a surface.
  z.surfaceSlot = -1;
  z.index = index;
  return z;
}

std::vector<uint8_t> WritePropertyZoneRecord(const PropertyZone& z) {
  // Bytes not written below stay 0, including the run-time range and the unused tail, so whatever
  // a loaded image held there is not carried over.
  std::vector<uint8_t> out(PROPERTY_ZONE_RECORD_SIZE, 0);
  uint8_t* r = out.data();
  r[0] = z.free;
  r[1] = z.active;
  StoreVec(r + 4, z.position);
  StoreVec(r + 16, z.halfSize);
  StoreF(r + 28, z.pitch / DEGREES_TO_RADIANS);
  StoreF(r + 32, z.yaw / DEGREES_TO_RADIANS);
  StoreF(r + 36, z.roll / DEGREES_TO_RADIANS);
  le::store_u32(r + 40, uint32_t(z.kind));
  StoreVec(r + 44, z.force);
  StoreF(r + 56, z.pushStrength);
  StoreVec(r + 60, z.pushDirection);
  le::store_u32(r + 96, uint32_t(z.triggerA));
  le::store_u32(r + 100, uint32_t(z.triggerB));
  for (size_t k = 0; k < z.requiredItems.size(); ++k) le::store_u32(r + 104 + 4 * k, uint32_t(z.requiredItems[k]));
  le::store_u32(r + 136, z.value);
  r[140] = z.waterDisabled;
  r[141] = z.blockSide;
  r[142] = z.fogEnabled;
  le::store_u32(r + 144, z.fogColour);
  StoreF(r + 148, z.fogStart);
  StoreF(r + 152, z.fogEnd);
  r[344] = z.obstruction;
  r[345] = z.occlusionPreset;
  le::store_u32(r + 348, uint32_t(z.customOcclusion));
  StoreF(r + 352, z.customRoomRatio);
  StoreF(r + 356, z.customLFRatio);
  for (size_t k = 0; k < 4; ++k) r[360 + k] = z.waterColour[k];
  r[364] = z.waterAlphaOverride;
  r[365] = z.waterAlpha;
  r[366] = z.waterBlendMode;
  StoreVec(r + 368, z.envMapOffset);
  r[380] = z.waterGrid;
  for (size_t k = 0; k < z.waterValues.size(); ++k) le::store_u32(r + 384 + 4 * k, z.waterValues[k]);
  r[452] = z.hasOwnWaterTexture;
  // One byte less than the field is copied; the last stays 0 from the fill and ends the name.
  std::memcpy(r + 453, z.ownWaterTexture.data(), PROPERTY_ZONE_WATER_NAME_SIZE - 1);
  return out;
}

void UpdatePropertyZoneMatrix(int32_t index) {
  if (index < 0 || size_t(index) >= PropertyZones.size()) return;
  PropertyZone& z = PropertyZones[size_t(index)];
  // A free slot keeps whatever matrix and box it had.
  if (z.free) return;
  D3DXMATRIX toOrigin, unrotate, back, rotate, place, localToWorld;
  D3DXMatrixTranslation(&toOrigin, -z.position.x, -z.position.y, -z.position.z);
  D3DXMatrixRotationYawPitchRoll(&unrotate, -z.yaw, -z.pitch, -z.roll);
  D3DXMatrixTranslation(&back, z.position.x, z.position.y, z.position.z);
  D3DXMatrixMultiply(&z.worldToZone, &toOrigin, &unrotate);
  // Moving back keeps the zone's frame centred on its position instead of the origin, which is why
  // the point test compares against position -/+ halfSize.
  D3DXMatrixMultiply(&z.worldToZone, &z.worldToZone, &back);
  D3DXMatrixRotationYawPitchRoll(&rotate, z.yaw, z.pitch, z.roll);
  D3DXMatrixTranslation(&place, z.position.x, z.position.y, z.position.z);
  D3DXMatrixMultiply(&localToWorld, &rotate, &place);
  // The limits start inverted so that the first corner replaces both; this holds for coordinates
  // within -/+ 1e9.
  z.boxMin = D3DXVECTOR3(1e9f, 1e9f, 1e9f);
  z.boxMax = D3DXVECTOR3(-1e9f, -1e9f, -1e9f);
  for (int k = 0; k < 8; ++k) {
    // The bits of k pick the signs, 4 for x, 2 for y and 1 for z: corner 5 is +x, -y, +z.
    const D3DXVECTOR3 local((k & 4) ? z.halfSize.x : -z.halfSize.x, (k & 2) ? z.halfSize.y : -z.halfSize.y,
                            (k & 1) ? z.halfSize.z : -z.halfSize.z);
    D3DXVECTOR3& c = z.corners[size_t(k)];
    D3DXVec3TransformCoord(&c, &local, &localToWorld);
    z.boxMin = D3DXVECTOR3(std::min(z.boxMin.x, c.x), std::min(z.boxMin.y, c.y), std::min(z.boxMin.z, c.z));
    z.boxMax = D3DXVECTOR3(std::max(z.boxMax.x, c.x), std::max(z.boxMax.y, c.y), std::max(z.boxMax.z, c.z));
  }
  // The world box encloses the turned zone: half size (100, 50, 10) with a yaw of 90 degrees gives
  // half extents of about (10, 50, 100).
  z.boxCentre = (z.boxMin + z.boxMax) * 0.5f;
  z.boxHalfExtent = (z.boxMax - z.boxMin) * 0.5f;
}

void UpdatePropertyZoneMatrices() {
  for (size_t i = 0; i < PropertyZones.size(); ++i) UpdatePropertyZoneMatrix(int32_t(i));
}

namespace {

// Gives null for an index outside the table and for a free slot. The pointer goes into the vector,
// so it must not be kept across a resize.
const PropertyZone* ZoneAt(int32_t index) {
  if (index < 0 || size_t(index) >= PropertyZones.size()) return nullptr;
  const PropertyZone& z = PropertyZones[size_t(index)];
  return z.free ? nullptr : &z;
}

}  // namespace

bool IsPointInPropertyZone(const D3DXVECTOR3& point, int32_t index) {
  const PropertyZone* z = ZoneAt(index);
  if (!z) return false;
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, &point, &z->worldToZone);
  const D3DXVECTOR3 lo = z->position - z->halfSize, hi = z->position + z->halfSize;
  // With strict comparisons, a zone whose half size is 0 on some axis contains no point.
  return lo.x < p.x && p.x < hi.x && lo.y < p.y && p.y < hi.y && lo.z < p.z && p.z < hi.z;
}

bool IsPersonInPropertyZone(int32_t person, int32_t index) {
  const Person* p = GetPerson(person);
  if (!p) return false;
  D3DXVECTOR3 at = p->dead ? D3DXVECTOR3(p->centre) : D3DXVECTOR3(p->position);
  // The raise lets a person standing exactly on the bottom face of an upright zone count as
  // inside, provided the zone is more than 10 high.
  at.y += 10.0f;
  return IsPointInPropertyZone(at, index);
}

void BuildPropertyZoneSurface(int32_t index) {
  if (!ZoneAt(index)) return;
  PropertyZone& z = PropertyZones[size_t(index)];
  if (z.kind != ZoneWater || !z.active) return;
  // A zone keeps its slot when rebuilt, so its surface is overwritten in place. A slot beyond the
  // end of the table is replaced by a new one.
  if (z.surfaceSlot < 0 || size_t(z.surfaceSlot) >= ZoneWaterSurfaces.size()) {
    z.surfaceSlot = int32_t(ZoneWaterSurfaces.size());
    ZoneWaterSurfaces.emplace_back();
  }
  // Taken only after the possible growth above, which could have invalidated an earlier reference.
  ZoneWaterSurface& s = ZoneWaterSurfaces[size_t(z.surfaceSlot)];
  s.centre = z.position + D3DXVECTOR3(0, z.halfSize.y, 0);
  D3DXMATRIX rotate;
  D3DXMatrixRotationYawPitchRoll(&rotate, z.yaw, z.pitch, z.roll);
  D3DXVECTOR3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
  for (int k = 0; k < 4; ++k) {
    // The vertices zigzag across the face instead of going round its edge: (-x, -z), (-x, +z),
    // (+x, -z), (+x, +z).
    const D3DXVECTOR3 local((k & 2) ? z.halfSize.x : -z.halfSize.x, z.halfSize.y, (k & 1) ? z.halfSize.z : -z.halfSize.z);
    ZoneWaterVertex& v = s.vertices[size_t(k)];
    D3DXVec3TransformCoord(&v.position, &local, &rotate);
    // The matrix holds rotation only, so the position is added after turning.
    v.position += z.position;
    v.normal = D3DXVECTOR3(0, 1, 0);
    v.colour = 0xFFFFFFFFu;
    // Texture coordinates come from world x and z, so they run on continuously between
    // neighbouring zones and do not turn with yaw; x = 1600 gives u = 2.
    v.u = v.position.x / 800.0f;
    v.v = v.position.z / 800.0f;
    lo = D3DXVECTOR3(std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z));
    hi = D3DXVECTOR3(std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z));
  }
  s.boundsMin = lo;
  s.boundsMax = hi;
  s.boundsCentre = (lo + hi) * 0.5f;
  // For a zone without pitch or roll the face is level, so the y half extent is 0.
  s.boundsHalfExtent = (hi - lo) * 0.5f;
}
