#include "load3d/LevelFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "Platform/LittleEndian.h"

namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

D3DXVECTOR3 ReadVec3(le::Reader& r) {
  D3DXVECTOR3 v;
  v.x = r.f32();
  v.y = r.f32();
  v.z = r.f32();
  return v;
}
void WriteVec3(le::Writer& w, const D3DXVECTOR3& v) {
  w.f32(v.x);
  w.f32(v.y);
  w.f32(v.z);
}

// A section of fixed records: count (uint32), record size (uint32), records.
// Each record is zero-filled and the stored bytes are read over its start; a
// record size above the record is refused.
template <typename Record>
bool ReadRecords(le::Reader& r, uint32_t count, uint32_t recordSize, uint32_t maxCount, std::vector<Record>& out,
                 const char* what, std::string* error) {
  if (recordSize > Record::kRecordSize)
    return Fail(error, std::string(what) + ": record size " + std::to_string(recordSize) + " above " +
                           std::to_string(Record::kRecordSize));
  if (count > maxCount) return Fail(error, std::string(what) + ": count " + std::to_string(count) + " too large");
  // A record takes at least one byte: a record size of 0 cannot make a huge
  // count of zero-filled records out of a short file.
  if (uint64_t(count) * std::max<uint32_t>(recordSize, 1) > r.remaining())
    return Fail(error, std::string(what) + ": file too short");
  out.assign(count, Record());
  for (auto& rec : out) r.bytes(rec.bytes.data(), recordSize);
  return r.ok() || Fail(error, std::string(what) + ": file too short");
}

// Writes `recordSize` bytes per record: a size above the record is padded with
// zeros (a reader refuses such a file; tests use it).
template <typename Record>
void WriteRecordBytes(le::Writer& w, const Record& rec, uint32_t recordSize) {
  size_t n = std::min<size_t>(recordSize, Record::kRecordSize);
  w.raw(rec.bytes.data(), n);
  w.zeros(recordSize - n);
}

template <typename Record>
void WriteRecords(le::Writer& w, const std::vector<Record>& recs, uint32_t recordSize) {
  w.u32(uint32_t(recs.size()));
  w.u32(recordSize);
  for (const auto& rec : recs) WriteRecordBytes(w, rec, recordSize);
}

}  // namespace

size_t LightmapTexelBytes(uint32_t version) {
  if (version < MAP_VERSION_HDR) return 3;
  if (version < MAP_VERSION_AO) return 12;
  return 1;
}

bool ReadMapFile(const uint8_t* data, size_t size, MapFile& out, std::string* error) {
  le::Reader r(data, size);
  out = MapFile();

  // Header.
  out.version = r.u32();
  out.kind = r.text(MAP_KIND_SIZE);
  uint32_t objectCount = r.u32();
  out.boundsMin = ReadVec3(r);
  out.boundsMax = ReadVec3(r);
  if (!r.ok()) return Fail(error, "header: file too short");
  // An object takes at least 32 bytes.
  if (uint64_t(objectCount) * 32 > r.remaining()) return Fail(error, "object count too large");

  // 2./3. Objects and their faces.
  out.objects.resize(objectCount);
  for (uint32_t o = 0; o < objectCount; ++o) {
    MapFileObject& obj = out.objects[o];
    uint32_t faceCount = r.u32();
    uint32_t vertexCount = r.u32();
    obj.boundsMin = ReadVec3(r);
    obj.boundsMax = ReadVec3(r);
    if (!r.ok()) return Fail(error, "object " + std::to_string(o) + ": file too short");
    // A face takes at least 23 bytes, a vertex 28.
    if (uint64_t(faceCount) * 23 + uint64_t(vertexCount) * 28 > r.remaining())
      return Fail(error, "object " + std::to_string(o) + ": face or vertex count too large");
    obj.faces.resize(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f) {
      MapFileFace& face = obj.faces[f];
      face.firstVertex = r.u16();
      face.flags = r.u32();
      face.material = r.u16();
      face.lightmap = r.u16();
      uint8_t layerCount = r.u8();
      if (layerCount > MAX_FACE_LAYERS)
        return Fail(error, "object " + std::to_string(o) + " face " + std::to_string(f) + ": " +
                               std::to_string(layerCount) + " layers");
      int corners = face.cornerCount();
      if (uint32_t(face.firstVertex) + uint32_t(corners) > vertexCount)
        return Fail(error, "object " + std::to_string(o) + " face " + std::to_string(f) + ": vertex index outside");
      face.layers.resize(layerCount);
      for (auto& layer : face.layers) {
        layer.lightmap = r.u16();
        layer.key = r.u16();
        for (int k = 0; k < corners; ++k) {
          layer.uv[k][0] = r.f32();
          layer.uv[k][1] = r.f32();
        }
      }
      face.normal = ReadVec3(r);
      if (face.flags & FACE_FILE_VERTEX_NORMALS)
        for (auto& n : face.vertexNormals) n = ReadVec3(r);
      else
        for (auto& n : face.vertexNormals) n = face.normal;
      if (!r.ok()) return Fail(error, "object " + std::to_string(o) + ": file too short in faces");
    }
    if (uint64_t(vertexCount) * 28 > r.remaining())
      return Fail(error, "object " + std::to_string(o) + ": file too short in vertices");
    obj.positions.resize(vertexCount);
    for (auto& p : obj.positions) p = ReadVec3(r);
    obj.coords.resize(vertexCount);
    for (auto& c : obj.coords) {
      c.u = r.f32();
      c.v = r.f32();
      c.lightmapU = r.f32();
      c.lightmapV = r.f32();
    }
    if (!r.ok()) return Fail(error, "object " + std::to_string(o) + ": file too short in vertices");
  }

  // Lightmaps.
  uint32_t lightmapCount = r.u32();
  out.lightmapSectionOffset = r.pos();
  if (!r.ok()) return Fail(error, "lightmaps: file too short");
  if (lightmapCount > 0xFFFF || uint64_t(lightmapCount) * 4 > r.remaining())
    return Fail(error, "lightmap count too large");
  size_t texelBytes = LightmapTexelBytes(out.version);
  out.lightmaps.resize(lightmapCount);
  for (auto& lm : out.lightmaps) {
    lm.width = r.u16();
    lm.height = r.u16();
    uint64_t n = uint64_t(lm.width) * lm.height * texelBytes;
    if (!r.ok() || n > r.remaining()) return Fail(error, "lightmaps: file too short");
    lm.texels.resize(size_t(n));
    r.bytes(lm.texels.data(), size_t(n));
  }

  // Materials (16-bit count).
  uint16_t materialCount = r.u16();
  out.materialRecordSize = r.u32();
  if (!r.ok()) return Fail(error, "materials: file too short");
  if (!ReadRecords(r, materialCount, out.materialRecordSize, 0xFFFF, out.materials, "materials", error)) return false;

  // Flame sources.
  uint32_t flameCount = r.u32();
  out.flameRecordSize = r.u32();
  if (!r.ok()) return Fail(error, "flame sources: file too short");
  if (!ReadRecords(r, flameCount, out.flameRecordSize, MAX_FLAME_SOURCES, out.flames, "flame sources", error))
    return false;

  // Ambient colour.
  out.ambient = r.u32();

  // Lights.
  uint32_t lightCount = r.u32();
  out.lightRecordSize = r.u32();
  if (!r.ok()) return Fail(error, "lights: file too short");
  if (!ReadRecords(r, lightCount, out.lightRecordSize, 0xFFFFFFFFu, out.lights, "lights", error)) return false;

  // Reflection name.
  out.reflectionName = r.text(MAP_REFLECTION_NAME_SIZE);

  // 10./11. Portals and mirrors.
  uint32_t portalCount = r.u32();
  out.portalRecordSize = r.u32();
  if (!r.ok()) return Fail(error, "portals: file too short");
  if (!ReadRecords(r, portalCount, out.portalRecordSize, 0xFFFFFFFFu, out.portals, "portals", error)) return false;
  uint32_t mirrorCount = r.u32();
  out.mirrorRecordSize = r.u32();
  if (!r.ok()) return Fail(error, "mirrors: file too short");
  if (!ReadRecords(r, mirrorCount, out.mirrorRecordSize, 0xFFFFFFFFu, out.mirrors, "mirrors", error)) return false;

  // Level light objects.
  uint32_t lightObjectCount = r.u32();
  out.lightObjectRecordSize = r.u32();
  if (!r.ok()) return Fail(error, "light objects: file too short");
  if (!ReadRecords(r, lightObjectCount, out.lightObjectRecordSize, MAX_LIGHT_OBJECTS, out.lightObjects,
                   "light objects", error))
    return false;

  // Level objects: record, then its vertex colours.
  uint32_t levelObjectCount = r.u32();
  out.levelObjectRecordSize = r.u32();
  if (!r.ok()) return Fail(error, "level objects: file too short");
  if (out.levelObjectRecordSize > LEVEL_OBJECT_SIZE)
    return Fail(error, "level objects: record size " + std::to_string(out.levelObjectRecordSize) + " above " +
                           std::to_string(LEVEL_OBJECT_SIZE));
  if (uint64_t(levelObjectCount) * (out.levelObjectRecordSize + 4) > r.remaining())
    return Fail(error, "level object count too large");
  out.levelObjects.resize(levelObjectCount);
  for (auto& lo : out.levelObjects) {
    r.bytes(lo.record.bytes.data(), out.levelObjectRecordSize);
    int32_t n = lo.record.vertexCount();
    if (!r.ok()) return Fail(error, "level objects: file too short");
    if (n < 0 || uint64_t(n) * 4 > r.remaining()) return Fail(error, "level object vertex count out of range");
    lo.colourOffset = r.pos();
    lo.colours.resize(size_t(n));
    for (auto& c : lo.colours) c = r.u32();
  }

  // Light slots of each level object.
  for (auto& lo : out.levelObjects) {
    uint32_t n = r.u32();
    if (!r.ok()) return Fail(error, "light slots: file too short");
    if (n > MAX_OBJECT_LIGHT_SLOTS) return Fail(error, "light slot count " + std::to_string(n) + " above 8");
    size_t vc = lo.colours.size();
    if (uint64_t(n) * vc * 4 > r.remaining()) return Fail(error, "light slots: file too short");
    lo.lightSlots.assign(n, std::vector<uint32_t>(vc));
    for (auto& slot : lo.lightSlots)
      for (auto& v : slot) v = r.u32();
  }
  if (!r.ok()) return Fail(error, "file too short");
  return true;
}

std::vector<uint8_t> WriteMapFile(const MapFile& map) {
  le::Writer w;
  w.u32(map.version);
  w.text(map.kind, MAP_KIND_SIZE);
  w.u32(uint32_t(map.objects.size()));
  WriteVec3(w, map.boundsMin);
  WriteVec3(w, map.boundsMax);
  for (const auto& obj : map.objects) {
    w.u32(uint32_t(obj.faces.size()));
    w.u32(uint32_t(obj.positions.size()));
    WriteVec3(w, obj.boundsMin);
    WriteVec3(w, obj.boundsMax);
    for (const auto& face : obj.faces) {
      w.u16(face.firstVertex);
      w.u32(face.flags);
      w.u16(face.material);
      w.u16(face.lightmap);
      size_t layers = std::min<size_t>(face.layers.size(), 255);
      w.u8(uint8_t(layers));
      int corners = face.cornerCount();
      for (size_t l = 0; l < layers; ++l) {
        const auto& layer = face.layers[l];
        w.u16(layer.lightmap);
        w.u16(layer.key);
        for (int k = 0; k < corners; ++k) {
          w.f32(layer.uv[k][0]);
          w.f32(layer.uv[k][1]);
        }
      }
      WriteVec3(w, face.normal);
      if (face.flags & FACE_FILE_VERTEX_NORMALS)
        for (const auto& n : face.vertexNormals) WriteVec3(w, n);
    }
    for (const auto& p : obj.positions) WriteVec3(w, p);
    for (size_t i = 0; i < obj.positions.size(); ++i) {
      MapFileCoords c = i < obj.coords.size() ? obj.coords[i] : MapFileCoords();
      w.f32(c.u);
      w.f32(c.v);
      w.f32(c.lightmapU);
      w.f32(c.lightmapV);
    }
  }
  w.u32(uint32_t(map.lightmaps.size()));
  size_t texelBytes = LightmapTexelBytes(map.version);
  for (const auto& lm : map.lightmaps) {
    w.u16(lm.width);
    w.u16(lm.height);
    size_t n = size_t(lm.width) * lm.height * texelBytes;
    size_t have = std::min(n, lm.texels.size());
    w.raw(lm.texels.data(), have);
    w.zeros(n - have);
  }
  // Materials have a 16-bit count.
  w.u16(uint16_t(map.materials.size()));
  w.u32(map.materialRecordSize);
  for (const auto& m : map.materials) WriteRecordBytes(w, m, map.materialRecordSize);
  WriteRecords(w, map.flames, map.flameRecordSize);
  w.u32(map.ambient);
  WriteRecords(w, map.lights, map.lightRecordSize);
  w.text(map.reflectionName, MAP_REFLECTION_NAME_SIZE);
  WriteRecords(w, map.portals, map.portalRecordSize);
  WriteRecords(w, map.mirrors, map.mirrorRecordSize);
  WriteRecords(w, map.lightObjects, map.lightObjectRecordSize);
  w.u32(uint32_t(map.levelObjects.size()));
  w.u32(map.levelObjectRecordSize);
  for (const auto& lo : map.levelObjects) {
    // The colour count is the record's vertex count: keep them in step.
    LevelObjectRecord rec = lo.record;
    rec.setVertexCount(int32_t(lo.colours.size()));
    WriteRecordBytes(w, rec, map.levelObjectRecordSize);
    for (uint32_t c : lo.colours) w.u32(c);
  }
  for (const auto& lo : map.levelObjects) {
    size_t n = lo.lightSlots.size();
    w.u32(uint32_t(n));
    for (size_t s = 0; s < n; ++s)
      for (size_t i = 0; i < lo.colours.size(); ++i) w.u32(i < lo.lightSlots[s].size() ? lo.lightSlots[s][i] : 0);
  }
  return std::move(w.data());
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) { return le::read_file(path, out); }

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool good = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  good = (std::fclose(f) == 0) && good;
  return good;
}

bool ReadMapNakFile(const uint8_t* data, size_t size, MapNakFile& out, std::string* error) {
  le::Reader r(data, size);
  out = MapNakFile();
  uint32_t count = r.u32();
  out.recordSize = r.u32();
  if (!r.ok()) return Fail(error, "dynamic models: file too short");
  return ReadRecords(r, count, out.recordSize, MAX_DYNAMIC_MODELS, out.models, "dynamic models", error);
}

std::vector<uint8_t> WriteMapNakFile(const MapNakFile& nak) {
  le::Writer w;
  WriteRecords(w, nak.models, nak.recordSize);
  return std::move(w.data());
}

bool ReadCameraFile(const uint8_t* data, size_t size, CameraFile& out, std::string* error) {
  le::Reader r(data, size);
  out = CameraFile();
  uint32_t n = r.u32();
  if (!r.ok()) return Fail(error, "camera file: too short");
  // 40 bytes per key.
  if (uint64_t(n) * 40 > r.remaining()) return Fail(error, "camera file: key count too large");
  out.positions.resize(n);
  for (auto& p : out.positions) p = ReadVec3(r);
  out.second.resize(n);
  for (auto& p : out.second) p = ReadVec3(r);
  out.rotations.resize(n);
  for (auto& q : out.rotations) {
    q.x = r.f32();
    q.y = r.f32();
    q.z = r.f32();
    q.w = r.f32();
  }
  return r.ok() || Fail(error, "camera file: too short");
}

std::vector<uint8_t> WriteCameraFile(const CameraFile& cam) {
  le::Writer w;
  size_t n = cam.positions.size();
  w.u32(uint32_t(n));
  for (const auto& p : cam.positions) WriteVec3(w, p);
  for (size_t i = 0; i < n; ++i) WriteVec3(w, i < cam.second.size() ? cam.second[i] : D3DXVECTOR3());
  for (size_t i = 0; i < n; ++i) {
    D3DXQUATERNION q = i < cam.rotations.size() ? cam.rotations[i] : D3DXQUATERNION();
    w.f32(q.x);
    w.f32(q.y);
    w.f32(q.z);
    w.f32(q.w);
  }
  return std::move(w.data());
}

std::string CameraFileName(const std::string& mapPath, int k) {
  // The map path cut at its first '.'.
  const std::string stem = mapPath.substr(0, mapPath.find('.'));
  char buf[16];
  std::snprintf(buf, sizeof buf, "_%2.2d.cam", k);
  return stem + buf;
}
