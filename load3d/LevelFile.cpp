#include "load3d/LevelFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "Platform/LittleEndian.h"
#include "Platform/NewFile.h"

namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The level files are written and read from one field list per record: the
// functions below name each record's fields once, in file order, and run
// either with a MapIn (fields come from the file, counts and sizes are checked
// before the tables they size are filled) or with a MapOut (fields go into the
// file; the writer checks nothing). A count is written from the size of its
// table and read over that value.

class MapIn {
 public:
  static constexpr bool kReading = true;
  MapIn(const uint8_t* data, size_t size, std::string* error) : r_(data, size), error_(error) {}

  void operator()(uint8_t& v) { v = r_.u8(); }
  void operator()(uint16_t& v) { v = r_.u16(); }
  void operator()(uint32_t& v) { v = r_.u32(); }
  void operator()(float& v) { v = r_.f32(); }
  void operator()(D3DXVECTOR3& v) { r_.vec3(v); }
  void operator()(D3DXQUATERNION& q) { q.x = r_.f32(), q.y = r_.f32(), q.z = r_.f32(), q.w = r_.f32(); }
  void text(std::string& s, size_t field) { s = r_.text(field); }
  // `n` bytes into `bytes` (the caller checked that they fit).
  void bytes(std::vector<uint8_t>& bytes, size_t n) {
    bytes.resize(n);
    r_.bytes(bytes.data(), n);
  }
  // `n` elements of a table, each through `field`; false at the first that fails.
  template <class T, class Field>
  bool each(std::vector<T>& table, size_t n, Field field) {
    table.resize(n);
    for (T& e : table)
      if (!field(e)) return false;
    return true;
  }
  // The file position (kept by the reader for in-place rewrites).
  void position(size_t& at) const { at = r_.pos(); }

  // Checks: false with the reason when the check fails. `why` makes the reason.
  template <class Why>
  bool check(bool good, Why why) { return good || Fail(error_, why()); }
  bool fits(uint64_t bytes) const { return bytes <= r_.remaining(); }
  bool ok() const { return r_.ok(); }
  bool complete(const char* what) { return r_.ok() || Fail(error_, std::string(what) + ": file too short"); }

  // A section of fixed records: each record is zero-filled and the stored
  // bytes are read over its start; a record size above the record is refused.
  // A record takes at least one byte: a record size of 0 cannot make a huge
  // count of zero-filled records out of a short file.
  template <typename Record>
  bool records(std::vector<Record>& out, uint32_t count, uint32_t recordSize, uint32_t maxCount, const char* what) {
    if (recordSize > Record::kRecordSize)
      return Fail(error_, std::string(what) + ": record size " + std::to_string(recordSize) + " above " +
                              std::to_string(Record::kRecordSize));
    if (count > maxCount) return Fail(error_, std::string(what) + ": count " + std::to_string(count) + " too large");
    if (uint64_t(count) * std::max<uint32_t>(recordSize, 1) > r_.remaining())
      return Fail(error_, std::string(what) + ": file too short");
    out.assign(count, Record());
    for (auto& rec : out) r_.bytes(rec.bytes.data(), recordSize);
    return complete(what);
  }
  // A level object's file record; its vertex count says how many colours follow.
  int32_t levelObjectRecord(MapFileLevelObject& lo, uint32_t recordSize) {
    r_.bytes(lo.record.bytes.data(), recordSize);
    return lo.record.vertexCount();
  }

 private:
  le::Reader r_;
  std::string* error_;
};

class MapOut {
 public:
  static constexpr bool kReading = false;

  void operator()(uint8_t v) { w_.u8(v); }
  void operator()(uint16_t v) { w_.u16(v); }
  void operator()(uint32_t v) { w_.u32(v); }
  void operator()(float v) { w_.f32(v); }
  void operator()(const D3DXVECTOR3& v) { w_.vec3(v); }
  void operator()(const D3DXQUATERNION& q) { w_.f32(q.x), w_.f32(q.y), w_.f32(q.z), w_.f32(q.w); }
  void text(const std::string& s, size_t field) { w_.text(s, field); }
  // `n` bytes: those given, then zeros.
  void bytes(const std::vector<uint8_t>& bytes, size_t n) {
    const size_t have = std::min(n, bytes.size());
    w_.raw(bytes.data(), have);
    w_.zeros(n - have);
  }
  // `n` elements: those of the table, then default ones.
  template <class T, class Field>
  bool each(const std::vector<T>& table, size_t n, Field field) {
    const T blank{};
    for (size_t i = 0; i < n; ++i) field(i < table.size() ? table[i] : blank);
    return true;
  }
  void position(size_t) const {}

  template <class Why>
  bool check(bool, Why) const { return true; }
  bool fits(uint64_t) const { return true; }
  bool ok() const { return true; }
  bool complete(const char*) const { return true; }

  // `recordSize` bytes per record: a size above the record is padded with
  // zeros (a reader refuses such a file; tests use it).
  template <typename Record>
  bool records(const std::vector<Record>& recs, uint32_t, uint32_t recordSize, uint32_t, const char*) {
    for (const auto& rec : recs) recordBytes(rec, recordSize);
    return true;
  }
  // The colour count is the record's vertex count: the record is written with it.
  int32_t levelObjectRecord(const MapFileLevelObject& lo, uint32_t recordSize) {
    LevelObjectRecord rec = lo.record;
    rec.setVertexCount(int32_t(lo.colours.size()));
    recordBytes(rec, recordSize);
    return rec.vertexCount();
  }

  std::vector<uint8_t> take() { return std::move(w_.data()); }

 private:
  template <typename Record>
  void recordBytes(const Record& rec, uint32_t recordSize) {
    const size_t n = std::min<size_t>(recordSize, Record::kRecordSize);
    w_.raw(rec.bytes.data(), n);
    w_.zeros(recordSize - n);
  }
  le::Writer w_;
};

// The record side is const when writing.
template <class T, class Io>
using Side = std::conditional_t<Io::kReading, T, const T>;

std::string Where(uint32_t object, uint32_t face) {
  return "object " + std::to_string(object) + " face " + std::to_string(face) + ": ";
}

// A section of fixed records: count (Count), record size (uint32), records.
template <class Count, class Io, class Records, class Size>
bool RecordSection(Io& io, Records& recs, Size& recordSize, uint32_t maxCount, const char* what) {
  Count count = Count(recs.size());
  io(count);
  io(recordSize);
  return io.complete(what) && io.records(recs, count, recordSize, maxCount, what);
}

template <class Io>
bool FaceFields(Io& io, Side<MapFileFace, Io>& face, uint32_t object, uint32_t index, uint32_t vertexCount) {
  io(face.firstVertex);
  io(face.flags);
  io(face.material);
  io(face.lightmap);
  uint8_t layerCount = uint8_t(std::min<size_t>(face.layers.size(), 255));
  io(layerCount);
  if (!io.check(layerCount <= MAX_FACE_LAYERS,
                [&] { return Where(object, index) + std::to_string(layerCount) + " layers"; }))
    return false;
  const int corners = face.cornerCount();
  if (!io.check(uint32_t(face.firstVertex) + uint32_t(corners) <= vertexCount,
                [&] { return Where(object, index) + "vertex index outside"; }))
    return false;
  io.each(face.layers, layerCount, [&](auto& layer) {
    io(layer.lightmap);
    io(layer.key);
    for (int k = 0; k < corners; ++k) io(layer.uv[k][0]), io(layer.uv[k][1]);
    return true;
  });
  io(face.normal);
  if (face.flags & FACE_FILE_VERTEX_NORMALS) {
    for (auto& n : face.vertexNormals) io(n);
  } else if constexpr (Io::kReading) {
    for (auto& n : face.vertexNormals) n = face.normal;
  }
  return io.check(io.ok(), [&] { return "object " + std::to_string(object) + ": file too short in faces"; });
}

template <class Io>
bool ObjectFields(Io& io, Side<MapFileObject, Io>& obj, uint32_t o) {
  const std::string name = "object " + std::to_string(o);
  uint32_t faceCount = uint32_t(obj.faces.size());
  uint32_t vertexCount = uint32_t(obj.positions.size());
  io(faceCount);
  io(vertexCount);
  io(obj.boundsMin);
  io(obj.boundsMax);
  if (!io.complete(name.c_str())) return false;
  // A face takes at least 23 bytes, a vertex 28.
  if (!io.check(io.fits(uint64_t(faceCount) * 23 + uint64_t(vertexCount) * 28),
                [&] { return name + ": face or vertex count too large"; }))
    return false;
  uint32_t f = 0;
  if (!io.each(obj.faces, faceCount, [&](auto& face) { return FaceFields(io, face, o, f++, vertexCount); }))
    return false;
  if (!io.check(io.fits(uint64_t(vertexCount) * 28), [&] { return name + ": file too short in vertices"; }))
    return false;
  io.each(obj.positions, vertexCount, [&](auto& p) { return io(p), true; });
  io.each(obj.coords, vertexCount, [&](auto& c) { return io(c.u), io(c.v), io(c.lightmapU), io(c.lightmapV), true; });
  return io.complete((name + ": file too short in vertices").c_str());
}

template <class Io>
bool LightmapFields(Io& io, Side<MapFile, Io>& map) {
  uint32_t lightmapCount = uint32_t(map.lightmaps.size());
  io(lightmapCount);
  io.position(map.lightmapSectionOffset);
  if (!io.complete("lightmaps")) return false;
  if (!io.check(lightmapCount <= 0xFFFF && io.fits(uint64_t(lightmapCount) * 4),
                [] { return std::string("lightmap count too large"); }))
    return false;
  const size_t texelBytes = LightmapTexelBytes(map.version);
  return io.each(map.lightmaps, lightmapCount, [&](auto& lm) {
    io(lm.width);
    io(lm.height);
    const uint64_t n = uint64_t(lm.width) * lm.height * texelBytes;
    if (!io.complete("lightmaps") || !io.check(io.fits(n), [] { return std::string("lightmaps: file too short"); }))
      return false;
    io.bytes(lm.texels, size_t(n));
    return true;
  });
}

// Level objects: each record followed by its vertex colours; then, for each
// object in the same order, its light-slot count and the slots' values.
template <class Io>
bool LevelObjectFields(Io& io, Side<MapFile, Io>& map) {
  uint32_t count = uint32_t(map.levelObjects.size());
  io(count);
  io(map.levelObjectRecordSize);
  if (!io.complete("level objects")) return false;
  const uint32_t recordSize = map.levelObjectRecordSize;
  if (!io.check(recordSize <= LEVEL_OBJECT_SIZE, [&] {
        return "level objects: record size " + std::to_string(recordSize) + " above " +
               std::to_string(LEVEL_OBJECT_SIZE);
      }))
    return false;
  if (!io.check(io.fits(uint64_t(count) * (recordSize + 4)), [] { return std::string("level object count too large"); }))
    return false;
  bool good = io.each(map.levelObjects, count, [&](auto& lo) {
    const int32_t n = io.levelObjectRecord(lo, recordSize);
    if (!io.complete("level objects")) return false;
    if (!io.check(n >= 0 && io.fits(uint64_t(n) * 4), [] { return std::string("level object vertex count out of range"); }))
      return false;
    io.position(lo.colourOffset);
    return io.each(lo.colours, size_t(n), [&](auto& c) { return io(c), true; });
  });
  if (!good) return false;
  good = io.each(map.levelObjects, count, [&](auto& lo) {
    uint32_t slots = uint32_t(lo.lightSlots.size());
    io(slots);
    if (!io.complete("light slots")) return false;
    if (!io.check(slots <= MAX_OBJECT_LIGHT_SLOTS,
                  [&] { return "light slot count " + std::to_string(slots) + " above 8"; }))
      return false;
    const size_t vc = lo.colours.size();
    if (!io.check(io.fits(uint64_t(slots) * vc * 4), [] { return std::string("light slots: file too short"); }))
      return false;
    return io.each(lo.lightSlots, slots,
                   [&](auto& slot) { return io.each(slot, vc, [&](auto& v) { return io(v), true; }); });
  });
  return good && io.check(io.ok(), [] { return std::string("file too short"); });
}

template <class Io>
bool MapFields(Io& io, Side<MapFile, Io>& map) {
  io(map.version);
  io.text(map.kind, MAP_KIND_SIZE);
  uint32_t objectCount = uint32_t(map.objects.size());
  io(objectCount);
  io(map.boundsMin);
  io(map.boundsMax);
  if (!io.complete("header")) return false;
  // An object takes at least 32 bytes.
  if (!io.check(io.fits(uint64_t(objectCount) * 32), [] { return std::string("object count too large"); }))
    return false;
  uint32_t o = 0;
  if (!io.each(map.objects, objectCount, [&](auto& obj) { return ObjectFields(io, obj, o++); })) return false;
  if (!LightmapFields(io, map)) return false;
  // Materials have a 16-bit count.
  if (!RecordSection<uint16_t>(io, map.materials, map.materialRecordSize, 0xFFFF, "materials")) return false;
  if (!RecordSection<uint32_t>(io, map.flames, map.flameRecordSize, MAX_FLAME_SOURCES, "flame sources"))
    return false;
  io(map.ambient);
  if (!RecordSection<uint32_t>(io, map.lights, map.lightRecordSize, 0xFFFFFFFFu, "lights")) return false;
  io.text(map.reflectionName, MAP_REFLECTION_NAME_SIZE);
  if (!RecordSection<uint32_t>(io, map.portals, map.portalRecordSize, 0xFFFFFFFFu, "portals")) return false;
  if (!RecordSection<uint32_t>(io, map.mirrors, map.mirrorRecordSize, 0xFFFFFFFFu, "mirrors")) return false;
  if (!RecordSection<uint32_t>(io, map.lightObjects, map.lightObjectRecordSize, MAX_LIGHT_OBJECTS, "light objects"))
    return false;
  return LevelObjectFields(io, map);
}

template <class Io>
bool MapNakFields(Io& io, Side<MapNakFile, Io>& nak) {
  return RecordSection<uint32_t>(io, nak.models, nak.recordSize, MAX_DYNAMIC_MODELS, "dynamic models");
}

// Camera keys: the positions, the second vectors, then the rotations.
template <class Io>
bool CameraFields(Io& io, Side<CameraFile, Io>& cam) {
  uint32_t n = uint32_t(cam.positions.size());
  io(n);
  if (!io.check(io.ok(), [] { return std::string("camera file: too short"); })) return false;
  // 40 bytes per key.
  if (!io.check(io.fits(uint64_t(n) * 40), [] { return std::string("camera file: key count too large"); }))
    return false;
  io.each(cam.positions, n, [&](auto& p) { return io(p), true; });
  io.each(cam.second, n, [&](auto& p) { return io(p), true; });
  io.each(cam.rotations, n, [&](auto& q) { return io(q), true; });
  return io.check(io.ok(), [] { return std::string("camera file: too short"); });
}

// A whole file read into a fresh record, or written from one.
template <class File, class Fields>
bool ReadWith(const uint8_t* data, size_t size, File& out, std::string* error, Fields fields) {
  out = File();
  MapIn in(data, size, error);
  return fields(in, out);
}
template <class File, class Fields>
std::vector<uint8_t> WriteWith(const File& file, Fields fields) {
  MapOut out;
  fields(out, file);
  return out.take();
}

}  // namespace

size_t LightmapTexelBytes(uint32_t version) {
  if (version < MAP_VERSION_HDR) return 3;
  if (version < MAP_VERSION_AO) return 12;
  return 1;
}

bool ReadMapFile(const uint8_t* data, size_t size, MapFile& out, std::string* error) {
  return ReadWith(data, size, out, error, [](auto& io, auto& file) { return MapFields(io, file); });
}
std::vector<uint8_t> WriteMapFile(const MapFile& map) {
  return WriteWith(map, [](auto& io, auto& file) { return MapFields(io, file); });
}

bool ReadMapNakFile(const uint8_t* data, size_t size, MapNakFile& out, std::string* error) {
  return ReadWith(data, size, out, error, [](auto& io, auto& file) { return MapNakFields(io, file); });
}
std::vector<uint8_t> WriteMapNakFile(const MapNakFile& nak) {
  return WriteWith(nak, [](auto& io, auto& file) { return MapNakFields(io, file); });
}

bool ReadCameraFile(const uint8_t* data, size_t size, CameraFile& out, std::string* error) {
  return ReadWith(data, size, out, error, [](auto& io, auto& file) { return CameraFields(io, file); });
}
std::vector<uint8_t> WriteCameraFile(const CameraFile& cam) {
  return WriteWith(cam, [](auto& io, auto& file) { return CameraFields(io, file); });
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) { return le::read_file(path, out); }

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) { return WriteFileAnew(path, data); }

std::string CameraFileName(const std::string& mapPath, int k) {
  // The map path cut at its first '.'.
  const std::string stem = mapPath.substr(0, mapPath.find('.'));
  char buf[16];
  std::snprintf(buf, sizeof buf, "_%2.2d.cam", k);
  return stem + buf;
}
