// The COLLADA 1.4 physics import: the document is parsed (the guarded way of the
// XML stream), walked once into a small document model, and the model is turned
// into a collection with one scene "collada_scene".
#include <strings.h>

#include <cfloat>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SceneIO/ScnCollada.h"
#include "SceneIO/ScnErrors.h"
#include "SceneIO/ScnHull.h"
#include "SceneIO/ScnStreamFile.h"
#include "SceneIO/ScnStringPool.h"
#include "SceneIO/ScnTextParse.h"
#include "SceneIO/ScnXml.h"

namespace SCN {

// ---------------------------------------------------------------------------
// Numbers and welding
// ---------------------------------------------------------------------------

namespace {
// A comma counts as white space, so "1,2,3" and "1 2 3" read the same. Neighbouring separators
// collapse: "1,,2" holds two values, not three with an empty one between.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }
}  // namespace

// Works token by token: skip separators, find the token's end, then classify it. For " 1,2 INF"
// and n = 4 it stores 1, 2 and FLT_MAX and returns 3, leaving out[3] as it was. Callers such as
// ApplyTranslate and ApplyRotate count on that: they preset the array with defaults and let a
// short run overwrite only its front. Null text reads as an empty run.
int readColladaFloats(const char* text, float* out, int n) {
  if (!text) return 0;
  const char* p = text;
  int got = 0;
  while (got < n) {
    while (*p && IsSeparator(*p)) ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && !IsSeparator(*end)) ++end;
    size_t len = size_t(end - p);
    if (len >= 127) break;  // as the stream texts: an over-long token ends the run
    // The length is tested along with the letters, so a longer word that merely starts with "INF"
    // does not match and goes to readFloatToken instead.
    if (len == 3 && !strncasecmp(p, "INF", 3)) out[got++] = FLT_MAX;
    else if (len == 4 && !strncasecmp(p, "-INF", 4)) out[got++] = FLT_MIN;
    else out[got++] = readFloatToken(p);
    // Moves to the end measured above, not to where readFloatToken stopped. A token with odd
    // characters therefore still counts as one value, and the loop advances on each turn.
    p = end;
  }
  return got;
}

// The number of the 0.0001-wide cell that holds v. Rounding is downwards, not towards zero:
// 0.00005 falls in cell 0 and -0.00005 in cell -1, while truncation would put both in 0 and make
// that cell twice as wide. The clamp to 1e15 keeps the conversion of huge coordinates within
// int64_t and leaves room for the neighbour steps of -1 and +1 in add().
int64_t PointWelder::Cell(float v) {
  double c = std::floor(double(v) / 0.0001);
  if (c > 1e15) c = 1e15;
  if (c < -1e15) c = -1e15;
  return int64_t(c);
}

// Mixes three cell numbers into one 64-bit key. Different cells may share a key; that costs time
// but does not change the result, since add() checks the real distance of each candidate. The
// arithmetic is unsigned, so wrapping is well defined, also for negative cells.
uint64_t PointWelder::Key(int64_t x, int64_t y, int64_t z) {
  uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull;
  h ^= uint64_t(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  h ^= uint64_t(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
  return h;
}

// Returns the index of the matching earlier point, or stores p and returns its new index. New
// points are compared with stored ones, so matches do not chain: with points at x 0, 0.00008 and
// 0.00016, the second becomes point 0, and the third is too far from 0 and becomes point 1.
uint32_t PointWelder::add(const ScnVec3& p) {
  auto close = [&](const ScnVec3& q) {
    float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    // The last test is the stricter one when several axes differ. An offset of 0.00008 on both x
    // and y passes the axis tests, but its squared distance of 1.28e-8 is above the limit, so the
    // points stay apart.
    return std::fabs(dx) < 0.0001f && std::fabs(dy) < 0.0001f && std::fabs(dz) < 0.0001f &&
           dx * dx + dy * dy + dz * dz < 9.999999e-9f;
  };
  if (!grid_) {
    for (size_t i = 0; i < points.size(); ++i)
      if (close(points[i])) return uint32_t(i);
    points.push_back(p);
    return uint32_t(points.size() - 1);
  }
  int64_t cx = Cell(p.x), cy = Cell(p.y), cz = Cell(p.z);
  // UINT32_MAX stands for "none yet". Two close points lie in the same or in adjacent cells, so
  // the 27 cells around p are enough. The lowest matching index is kept because the cells are not
  // searched in order of insertion; this gives the first match, as the linear scan does.
  uint32_t best = UINT32_MAX;
  for (int64_t i = -1; i <= 1; ++i)
    for (int64_t j = -1; j <= 1; ++j)
      for (int64_t k = -1; k <= 1; ++k) {
        auto it = cells_.find(Key(cx + i, cy + j, cz + k));
        if (it == cells_.end()) continue;
        for (uint32_t idx : it->second)
          if (idx < best && close(points[idx])) best = idx;
      }
  if (best != UINT32_MAX) return best;
  uint32_t idx = uint32_t(points.size());
  points.push_back(p);
  // The point is filed under its own cell alone; the search over neighbours happens at lookup. Its
  // index is taken before the push, so the two stay in step.
  cells_[Key(cx, cy, cz)].push_back(idx);
  return idx;
}

// ---------------------------------------------------------------------------
// The document model
// ---------------------------------------------------------------------------

namespace {

// The order is shared with kElementNames, where a code is the position of its name, and with
// IsContext, which tests the plain numbers. A code inserted in the middle shifts both, so new ones
// fit best just before E_ignore. E_ignore is the table's size as well as the answer for unknown
// names.
enum Code {
  E_library_geometries, E_geometry, E_mesh, E_convex_mesh, E_source, E_float_array, E_int_array,
  E_bool_array, E_Name_array, E_IDREF_array, E_technique_common, E_accessor, E_param, E_vertices,
  E_input, E_polygons, E_triangles, E_polylist, E_vcount, E_p, E_library_visual_scenes,
  E_visual_scene, E_node, E_matrix, E_instance_geometry, E_translate, E_rotate,
  E_library_physics_materials, E_physics_material, E_dynamic_friction, E_restitution,
  E_static_friction, E_library_physics_models, E_physics_model, E_rigid_body,
  E_instance_physics_material, E_shape, E_box, E_half_extents, E_dynamic, E_mass, E_mass_frame,
  E_inertia, E_library_physics_scenes, E_physics_scene, E_instance_physics_model,
  E_instance_rigid_body, E_velocity, E_angular_velocity, E_gravity, E_time_step, E_scene,
  E_instance_visual_scene, E_instance_physics_scene, E_density, E_equation, E_radius, E_height,
  E_capsule, E_plane, E_sphere, E_cylinder, E_force_field, E_instance_force_field,
  E_library_force_fields, E_rigid_constraint, E_instance_rigid_constraint, E_tapered_capsule,
  E_tapered_cylinder, E_radius1, E_radius2, E_disable_collision, E_min, E_max, E_stiffness,
  E_damping, E_target_value, E_enabled, E_interpenetrate, E_ref_attachment, E_attachment,
  E_linear, E_swing_cone_and_twist, E_angular, E_group, E_skinWidth, E_wakeUpCounter,
  E_linearDamping, E_angularDamping, E_maxAngularVelocity, E_sleepLinearVelocity,
  E_sleepAngularVelocity, E_solverIterationCount, E_disable_gravity, E_kinematic,
  E_pose_sleep_test, E_filter_sleep_velocity, E_disable_response, E_lock_com, E_projectionMode,
  E_projectionDistance, E_projectionAngle, E_NxJointDriveDesc, E_driveType, E_spring,
  E_forceLimit, E_drivePosition, E_driveOrientation, E_driveLinearVelocity,
  E_driveAngularVelocity, E_gearRatio, E_ignore
};

// One string per code, in the order of the enum. A string too few would leave a null entry at the
// end, which CodeOf would hand to strcmp.
const char* const kElementNames[E_ignore] = {
    "library_geometries", "geometry", "mesh", "convex_mesh", "source", "float_array",
    "int_array", "bool_array", "Name_array", "IDREF_array", "technique_common", "accessor",
    "param", "vertices", "input", "polygons", "triangles", "polylist", "vcount", "p",
    "library_visual_scenes", "visual_scene", "node", "matrix", "instance_geometry", "translate",
    "rotate", "library_physics_materials", "physics_material", "dynamic_friction", "restitution",
    "static_friction", "library_physics_models", "physics_model", "rigid_body",
    "instance_physics_material", "shape", "box", "half_extents", "dynamic", "mass", "mass_frame",
    "inertia", "library_physics_scenes", "physics_scene", "instance_physics_model",
    "instance_rigid_body", "velocity", "angular_velocity", "gravity", "time_step", "scene",
    "instance_visual_scene", "instance_physics_scene", "density", "equation", "radius", "height",
    "capsule", "plane", "sphere", "cylinder", "force_field", "instance_force_field",
    "library_force_fields", "rigid_constraint", "instance_rigid_constraint", "tapered_capsule",
    "tapered_cylinder", "radius1", "radius2", "disable_collision", "min", "max", "stiffness",
    "damping", "target_value", "enabled", "interpenetrate", "ref_attachment", "attachment",
    "linear", "swing_cone_and_twist", "angular", "group", "skinWidth", "wakeUpCounter",
    "linearDamping", "angularDamping", "maxAngularVelocity", "sleepLinearVelocity",
    "sleepAngularVelocity", "solverIterationCount", "disable_gravity", "kinematic",
    "pose_sleep_test", "filter_sleep_velocity", "disable_response", "lock_com", "projectionMode",
    "projectionDistance", "projectionAngle", "NxJointDriveDesc", "driveType", "spring",
    "forceLimit", "drivePosition", "driveOrientation", "driveLinearVelocity",
    "driveAngularVelocity", "gearRatio"};

// Compares the whole name with case, so "Mesh" or a name with a namespace prefix comes back as
// E_ignore. Several codes share no name, so the first match is the sole one.
int CodeOf(const char* name) {
  if (!name) return E_ignore;
  for (int i = 0; i < E_ignore; ++i)
    if (!std::strcmp(kElementNames[i], name)) return i;
  return E_ignore;
}

// Tells which elements decide where the text below them goes; the numbers are positions in Code.
// For example 34 is rigid_body, 36 shape, 41 mass_frame and 102 NxJointDriveDesc. Wrappers such as
// technique_common (10) and box (37) are not contexts, so half_extents inside a box inside a shape
// still has the shape as its context.
bool IsContext(int c) {
  return (c >= 0 && c <= 9) || (c >= 11 && c <= 13) || (c >= 15 && c <= 17) ||
         (c >= 20 && c <= 22) || c == 27 || c == 28 || (c >= 32 && c <= 34) || c == 36 ||
         c == 41 || (c >= 43 && c <= 46) || (c >= 51 && c <= 53) || c == 65 || c == 102;
}

// A pose: rotation R (rows first) and translation t.
struct Pose {
  // Starts as the identity, so an object without transform elements sits at its parent's origin,
  // unturned.
  float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float t[3] = {0, 0, 0};
};

// The pose N given in the frame of P, expressed in P's parent: R = P.R * N.R and t = P.t + P.R *
// N.t. If P is moved by (1, 0, 0) and turned 90 degrees about z, an N at (1, 0, 0) ends up at (1,
// 1, 0). The order of the arguments matters.
Pose Compose(const Pose& P, const Pose& N) {
  Pose out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      float v = 0;
      for (int k = 0; k < 3; ++k) v += P.R[r * 3 + k] * N.R[k * 3 + c];
      out.R[r * 3 + c] = v;
    }
    float v = P.t[r];
    for (int k = 0; k < 3; ++k) v += P.R[r * 3 + k] * N.t[k];
    out.t[r] = v;
  }
  return out;
}

ScnMat34 ToMat34(const Pose& p) {
  ScnMat34 m;
  // A raw copy of nine floats, which needs M.m to have the same row-first layout as Pose::R.
  std::memcpy(m.M.m, p.R, sizeof p.R);
  m.t = {p.t[0], p.t[1], p.t[2]};
  return m;
}

// The transform elements. `strict` (node poses): a translate or rotate whose
// numbers do not all parse is ignored.
void ApplyMatrix(Pose& p, const char* text) {
  // A matrix replaces the pose instead of adding to it: translations and rotations read before it
  // are dropped. The reset comes before the count is checked, so a matrix with fewer than 16
  // numbers leaves the identity.
  p = Pose();
  float v[16];
  if (readColladaFloats(text, v, 16) < 16) return;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) p.R[r * 3 + c] = v[r * 4 + c];
    // The 16 numbers come row by row, so the translation is v[3], v[7] and v[11]. The bottom row,
    // v[12] to v[15], must be there but is not used.
    p.t[r] = v[r * 4 + 3];
  }
}

void ApplyTranslate(Pose& p, const char* text, bool strict) {
  float v[3] = {0, 0, 0};
  // Without strict, missing numbers count as 0: "1 2" adds (1, 2, 0). With strict the same text
  // changes nothing.
  if (readColladaFloats(text, v, 3) < 3 && strict) return;
  for (int i = 0; i < 3; ++i) p.t[i] += v[i];
}

// Turns the pose by an axis and an angle in degrees, as p.R = p.R * Q. The preset in v fills a
// short run when not strict: "0 0 1" alone is a turn of 0 degrees about z. The axis need not have
// unit length, since it is divided by its own length below.
void ApplyRotate(Pose& p, const char* text, bool strict) {
  float v[4] = {1, 0, 0, 0};
  if (readColladaFloats(text, v, 4) < 4 && strict) return;
  float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // Written as a negated comparison so that a NaN length is caught here too, before it reaches the
  // division.
  if (!(len2 > 0) || !std::isfinite(len2)) return;  // no axis: the pose stays as it is
  float inv = 1.0f / std::sqrt(len2);
  float x = v[0] * inv, y = v[1] * inv, z = v[2] * inv;
  // The factor is pi / 360, which turns degrees into half an angle in radians, as a quaternion
  // needs it. For "0 0 1 90" h is about 0.785, so qz and qw are both about 0.707 and the first row
  // of Q becomes (0, -1, 0).
  float h = v[3] * 0.008726646f, s = std::sin(h);
  float qx = x * s, qy = y * s, qz = z * s, qw = std::cos(h);
  float Q[9] = {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw), 2 * (qx * qz + qy * qw),
                2 * (qx * qy + qz * qw),     1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw),
                2 * (qx * qz - qy * qw),     2 * (qy * qz + qx * qw),     1 - 2 * (qx * qx + qy * qy)};
  float R[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += p.R[r * 3 + k] * Q[k * 3 + c];
      R[r * 3 + c] = sum;
    }
  // The product is built in a separate array because its loops still read p.R; writing in place
  // would mix old and new rows.
  std::memcpy(p.R, R, sizeof R);
}

// Reads exactly n floats into out; nothing changes when fewer are there.
void ReadVec(const char* text, float* out, int n) {
  // Numbers are read into a buffer first, as readColladaFloats may fill part of its target before
  // it runs short. The buffer sets the upper limit for n at 16; the calls here ask for 3 or 4.
  float v[16];
  if (readColladaFloats(text, v, n) == n) std::memcpy(out, v, sizeof(float) * size_t(n));
}

const char* SkipHash(const char* ref) { return ref && *ref == '#' ? ref + 1 : ref; }

// Only the reference loses its leading '#': "#box" finds the id "box". Null on either side is no
// match, so an object without an id cannot be found, and a missing reference finds nothing.
bool SameRef(const char* ref, const char* id) {
  ref = SkipHash(ref);
  return ref && id && !std::strcmp(ref, id);
}

// Every model object keeps the five common attributes.
struct C_Base {
  virtual ~C_Base() = default;
  virtual int getElementType() const = 0;
  // Does nothing by default, so a class without text values need not override it. The first
  // argument is the code of the element around the text.
  virtual void parseText(int, const char*) {}
  const char* id = nullptr;
  const char* sid = nullptr;
  const char* name = nullptr;
  const char* url = nullptr;
  int count = 0;
  // Attribute texts, owned here.
  std::vector<std::unique_ptr<std::string>> texts;
  // Copies an attribute and returns a pointer that stays valid as long as this object lives. Each
  // string has its own allocation: if the vector held the strings directly, its growth would move
  // them, and a short string kept inside its object would change address under the pointers
  // already given out.
  const char* keep(const TiXmlElement* e, const char* attr) {
    const char* v = e->Attribute(attr);
    if (!v) return nullptr;
    texts.push_back(std::make_unique<std::string>(v));
    return texts.back()->c_str();
  }
  void readBase(const TiXmlElement* e) {
    id = keep(e, "id");
    sid = keep(e, "sid");
    name = keep(e, "name");
    url = keep(e, "url");
    const char* c = e->Attribute("count");
    // A missing or unreadable count becomes 0. C_Array then takes no numbers at all, and a
    // primitive group with count 0 yields no triangles.
    count = c ? std::atoi(c) : 0;
  }
};

struct C_Array : C_Base {
  explicit C_Array(int code) : code(code) {}
  int getElementType() const override { return code; }
  virtual int getValueKind() const {
    switch (code) {
      case E_bool_array: return 0;
      case E_int_array: return 1;
      case E_float_array: return 2;
      case E_Name_array: return 3;
      default: return 4;
    }
  }
  int code;
  std::vector<float> floats;
  std::vector<int32_t> ints;
  // Takes the numbers all or none: a run shorter than count leaves the vector empty, which
  // gatherMesh detects by its size. Once filled, later text is ignored. The length test admits
  // count 3 for "1 2 3", as 5 / 2 + 1 is 3, and refuses count 4, so a large count on a short text
  // allocates nothing.
  void parseText(int leaf, const char* text) override {
    if (leaf != code || count <= 0 || !text) return;
    // A run of n numbers needs at least 2n - 1 characters: refuse larger counts
    // before allocating anything.
    if (size_t(count) > std::strlen(text) / 2 + 1) return;
    if (code == E_float_array && floats.empty()) {
      std::vector<float> v(static_cast<size_t>(count));
      if (readColladaFloats(text, v.data(), count) == count) floats.swap(v);
    } else if (code == E_int_array && ints.empty()) {
      std::vector<int32_t> v(static_cast<size_t>(count));
      if (parseRecords(text, count, "d", v.data())) ints.swap(v);
    }
  }
};

// offset and stride keep these defaults when the attribute is absent. gatherMesh accepts a stride
// of 3 with exactly 3 params, so an accessor left at the default stride gives no points.
struct C_Accessor : C_Base {
  int getElementType() const override { return E_accessor; }
  int offset = 0, stride = 1, params = 0;
  const char* source = nullptr;
};

struct C_Input : C_Base {
  int getElementType() const override { return E_input; }
  int offset = 0, set = 0;
  const char* semantic = nullptr;
  const char* source = nullptr;
};

struct C_Source : C_Base {
  int getElementType() const override { return E_source; }
  std::unique_ptr<C_Array> array;
  std::unique_ptr<C_Accessor> accessor;
};

struct C_Vertices : C_Base {
  int getElementType() const override { return E_vertices; }
  std::vector<std::unique_ptr<C_Input>> inputs;
};

// indices collects the numbers of all p elements in one run. sizes has one entry per polygon, but
// its unit depends on kind: for polygons it is the count of raw indices in one p, for polylist the
// count of corners from vcount. With two inputs per corner a quad is stored as 8 in the first case
// and 4 in the second; gatherMesh converts.
struct C_Triangles : C_Base {
  int getElementType() const override { return E_triangles; }
  int kind = 0;  // 0 triangles, 1 polygons, 2 polylist
  std::vector<std::unique_ptr<C_Input>> inputs;
  std::vector<int32_t> indices, sizes;
  void parseText(int leaf, const char* text) override {
    if (leaf != E_p && leaf != E_vcount) return;
    int n = 0;
    void* buf = parseRecordList(text, n, "d");
    if (!buf) return;
    const int32_t* v = static_cast<const int32_t*>(buf);
    if (leaf == E_p) {
      indices.insert(indices.end(), v, v + n);
      // Each p of a polygons group is one polygon, so its length has to be noted here; once
      // appended to indices, the border between two polygons is gone.
      if (kind == 1) sizes.push_back(n);
    } else {
      sizes.insert(sizes.end(), v, v + n);
    }
    // The list comes from parseRecordList as a block to be released with free, after both branches
    // have copied it.
    std::free(buf);
  }
};

struct C_Mesh : C_Base {
  int getElementType() const override { return E_mesh; }
  bool convex = false;
  const char* convexHullOf = nullptr;
  std::vector<std::unique_ptr<C_Source>> sources;
  std::unique_ptr<C_Vertices> vertices;
  std::vector<std::unique_ptr<C_Triangles>> groups;
};

struct C_Geometry : C_Base {
  int getElementType() const override { return E_geometry; }
  std::vector<std::unique_ptr<C_Mesh>> meshes;
  // A single plain mesh makes the whole geometry non-convex. With no meshes the answer is true.
  // build() and makeShape() both ask this question and must get the same answer, since it decides
  // in which mesh list a geometry is stored and looked up.
  bool isConvex() const {
    for (auto& m : meshes)
      if (!m->convex) return false;
    return true;
  }
};

struct C_LibraryGeometries : C_Base {
  int getElementType() const override { return E_library_geometries; }
  std::vector<std::unique_ptr<C_Geometry>> geometries;
};

struct C_Node : C_Base {
  int getElementType() const override { return E_node; }
  Pose pose;
  const char* geometryUrl = nullptr;
  // Transform elements act on the pose in document order, with strict set, so an incomplete
  // translate or rotate is skipped here, while a shape fills the gaps with defaults.
  void parseText(int leaf, const char* text) override {
    if (leaf == E_matrix) ApplyMatrix(pose, text);
    else if (leaf == E_translate) ApplyTranslate(pose, text, true);
    else if (leaf == E_rotate) ApplyRotate(pose, text, true);
  }
};

struct C_VisualScene : C_Base {
  int getElementType() const override { return E_visual_scene; }
  std::vector<std::unique_ptr<C_Node>> nodes;
};

struct C_LibraryVisualScenes : C_Base {
  int getElementType() const override { return E_library_visual_scenes; }
  std::vector<std::unique_ptr<C_VisualScene>> scenes;
};

struct C_PhysicsMaterial : C_Base {
  int getElementType() const override { return E_physics_material; }
  // The place in the material library, counted from 0. MaterialIndexOf falls back on it when the
  // id holds no index.
  int position = 0;
  float dynamicFriction = 0.5f, restitution = 0, staticFriction = 0.5f;
  void parseText(int leaf, const char* text) override {
    if (leaf == E_dynamic_friction) dynamicFriction = readFloatValue(text);
    else if (leaf == E_restitution) restitution = readFloatValue(text);
    else if (leaf == E_static_friction) staticFriction = readFloatValue(text);
  }
};

struct C_LibraryPhysicsMaterials : C_Base {
  int getElementType() const override { return E_library_physics_materials; }
  std::vector<std::unique_ptr<C_PhysicsMaterial>> materials;
};

enum GeometryKind { G_None, G_Plane, G_Box, G_Sphere, G_Capsule };

struct C_Shape : C_Base {
  int getElementType() const override { return E_shape; }
  float mass = 1, density = 0;
  Pose pose;
  const char* materialUrl = nullptr;
  // Set by the child element that names the solid, such as box or sphere; if there are several,
  // the last one counts. A geometryUrl takes precedence over it in makeShape, and G_None without a
  // url produces no shape.
  int kind = G_None;
  const char* geometryUrl = nullptr;
  float halfExtents[3] = {1, 1, 1};
  float radius[2] = {1, 1};
  float height = 1;
  float plane[4] = {0, 1, 0, 0};
  int group = 0;
  float skinWidth = 0.005f;
  bool disableCollision = false;
  void parseText(int leaf, const char* text) override {
    switch (leaf) {
      case E_matrix: ApplyMatrix(pose, text); break;
      case E_translate: ApplyTranslate(pose, text, false); break;
      case E_rotate: ApplyRotate(pose, text, false); break;
      case E_half_extents: ReadVec(text, halfExtents, 3); break;
      case E_mass: mass = readFloatValue(text); break;
      case E_density: density = readFloatValue(text); break;
      case E_height: height = readFloatValue(text); break;
      case E_skinWidth: skinWidth = readFloatValue(text); break;
      case E_equation: ReadVec(text, plane, 4); break;
      case E_radius:
        // One number gives both radii: "0.5" reads as a run of one, so both entries are set to
        // 0.5. With two or more numbers the first two are used as they stand.
        if (readColladaFloats(text, radius, 2) < 2) radius[0] = radius[1] = readFloatValue(text);
        break;
      case E_group: group = std::atoi(text ? text : ""); break;
      case E_disable_collision: disableCollision = readBoolValue(text); break;
      default: break;
    }
  }
};

struct C_RigidBody : C_Base {
  int getElementType() const override { return E_rigid_body; }
  bool dynamic = false;
  float mass = 1;
  Pose massFrame;
  float inertia[3] = {0, 0, 0};
  const char* materialUrl = nullptr;
  float density = 0;
  float wakeUpCounter = 0.4f, linearDamping = 0, angularDamping = 0, maxAngularVelocity = -1,
        sleepLinearVelocity = -1, sleepAngularVelocity = -1;
  uint32_t solverIterationCount = 4;
  bool disableCollision = false, disableResponse = false, kinematic = false,
       poseSleepTest = false, filterSleepVelocity = false, lockCom = false,
       disableGravity = false;
  int group = 0;
  std::vector<std::unique_ptr<C_Shape>> shapes;
  // Written by makeActor and read by makeJoint, so bodies have to be instanced before the
  // constraints that join them. It does not own the record, and it stays null for a body that was
  // not instanced.
  ScnActorDesc* actor = nullptr;  // the actor record last made from this body
  void parseText(int leaf, const char* text) override {
    switch (leaf) {
      case E_dynamic: dynamic = readBoolValue(text); break;
      case E_mass: mass = readFloatValue(text); break;
      case E_density: density = readFloatValue(text); break;
      case E_inertia: ReadVec(text, inertia, 3); break;
      case E_wakeUpCounter: wakeUpCounter = readFloatValue(text); break;
      case E_linearDamping: linearDamping = readFloatValue(text); break;
      case E_angularDamping: angularDamping = readFloatValue(text); break;
      case E_maxAngularVelocity: maxAngularVelocity = readFloatValue(text); break;
      case E_sleepLinearVelocity: sleepLinearVelocity = readFloatValue(text); break;
      case E_sleepAngularVelocity: sleepAngularVelocity = readFloatValue(text); break;
      case E_solverIterationCount: {
        uint32_t n = uint32_t(std::atoi(text ? text : ""));
        // Keeps the count within 1 to 65536. Missing text or "0" gives 1; "-1" becomes a huge
        // value through the unsigned conversion and ends at 65536.
        solverIterationCount = n == 0 ? 1 : (n > 65536 ? 65536 : n);
        break;
      }
      case E_group: group = std::atoi(text ? text : ""); break;
      case E_disable_collision: disableCollision = readBoolValue(text); break;
      case E_disable_response: disableResponse = readBoolValue(text); break;
      case E_kinematic: kinematic = readBoolValue(text); break;
      case E_pose_sleep_test: poseSleepTest = readBoolValue(text); break;
      case E_filter_sleep_velocity: filterSleepVelocity = readBoolValue(text); break;
      case E_lock_com: lockCom = readBoolValue(text); break;
      case E_disable_gravity: disableGravity = readBoolValue(text); break;
      default: break;
    }
  }
  // Separate from parseText because mass_frame is a context of its own. text() sends the
  // transforms found inside it here, so they reach the mass frame and not any other pose of the
  // body.
  void parseMassFrame(int leaf, const char* text) {
    if (leaf == E_matrix) ApplyMatrix(massFrame, text);
    else if (leaf == E_translate) ApplyTranslate(massFrame, text, false);
    else if (leaf == E_rotate) ApplyRotate(massFrame, text, false);
  }
};

struct Drive {
  uint32_t type = 1;
  float spring = 0, damping = 0, forceLimit = FLT_MAX;
};

// Besides the values read, this holds the reading position: frameSwitch picks the attachment,
// linearSwitch the limit group and current the drive that the next value belongs to.
// openConstraint() moves them, and parseText() follows them, because names such as translate, min
// and damping occur in more than one place.
struct C_RigidConstraint : C_Base {
  int getElementType() const override { return E_rigid_constraint; }
  const char* refBody = nullptr;
  const char* refNode = nullptr;
  const char* refName = nullptr;
  const char* attBody = nullptr;
  const char* attNode = nullptr;
  const char* attName = nullptr;
  Pose frame0, frame1;
  bool frameSwitch = true, linearSwitch = true;
  bool enabled = false, interpenetrate = false;
  float linMin[3] = {0, 0, 0}, linMax[3] = {0, 0, 0}, angMin[3] = {0, 0, 0},
        angMax[3] = {0, 0, 0};
  float linSpring[3] = {1, 0, 0}, angSpring[3] = {1, 0, 0};  // stiffness, damping, target
  std::string projectionMode;
  bool hasProjectionMode = false;
  float projectionDistance = 0, projectionAngle = 0;
  Drive drives[6];
  Drive* current = nullptr;
  float drivePosition[3] = {0, 0, 0}, driveOrientation[4] = {0, 0, 0, 1},
        driveLinearVelocity[3] = {0, 0, 0}, driveAngularVelocity[3] = {0, 0, 0};
  float gearRatio = 1;
  void parseText(int leaf, const char* text) override {
    // frameSwitch starts as true, so transforms that come before any attachment element go to
    // frame0. linearSwitch likewise starts with the linear limits.
    Pose& frame = frameSwitch ? frame0 : frame1;
    float* spring = linearSwitch ? linSpring : angSpring;
    switch (leaf) {
      case E_matrix: ApplyMatrix(frame, text); break;
      case E_translate: ApplyTranslate(frame, text, false); break;
      case E_rotate: ApplyRotate(frame, text, false); break;
      case E_min: ReadVec(text, linearSwitch ? linMin : angMin, 3); break;
      case E_max: ReadVec(text, linearSwitch ? linMax : angMax, 3); break;
      case E_stiffness: spring[0] = readFloatValue(text); break;
      case E_target_value: spring[2] = readFloatValue(text); break;
      case E_damping:
        // A damping inside an open drive belongs to that drive, otherwise to the current limit's
        // spring. This is why endElement() clears current at the end of NxJointDriveDesc: without
        // that, the damping of a later limit would land in the last drive.
        if (current) current->damping = readFloatValue(text);
        else spring[1] = readFloatValue(text);
        break;
      case E_spring:
        if (current) current->spring = readFloatValue(text);
        break;
      case E_forceLimit:
        if (current) current->forceLimit = readFloatValue(text);
        break;
      case E_driveType:
        if (current && text) {
          // The value is a sum of bits: 1 for position, 2 for velocity, 3 for both. Other texts
          // leave the type as it was, which is 1 at the start.
          if (!strcasecmp(text, "NX_D6JOINT_DRIVE_POSITION")) current->type = 1;
          else if (!strcasecmp(text, "NX_D6JOINT_DRIVE_VELOCITY")) current->type = 2;
          else if (!strcasecmp(text, "NX_D6JOINT_DRIVE_POSITION+NX_D6JOINT_DRIVE_VELOCITY"))
            current->type = 3;
        }
        break;
      case E_enabled: enabled = readBoolValue(text); break;
      case E_interpenetrate: interpenetrate = readBoolValue(text); break;
      case E_projectionMode:
        projectionMode = text ? text : "";
        // Keeps "no projection mode given" apart from an empty text; makeJoint looks at the mode
        // only when this is set.
        hasProjectionMode = text != nullptr;
        break;
      case E_projectionDistance: projectionDistance = readFloatValue(text); break;
      case E_projectionAngle: projectionAngle = readFloatValue(text); break;
      case E_gearRatio: gearRatio = readFloatValue(text); break;
      case E_drivePosition: ReadVec(text, drivePosition, 3); break;
      case E_driveLinearVelocity: ReadVec(text, driveLinearVelocity, 3); break;
      case E_driveAngularVelocity: ReadVec(text, driveAngularVelocity, 3); break;
      case E_driveOrientation: {
        float q[4] = {0, 0, 0, 1};
        // Unlike the ReadVec fields, a short run is accepted and filled up from the identity (0,
        // 0, 0, 1), so "0 0 0.5" keeps w at 1.
        readColladaFloats(text, q, 4);
        std::memcpy(driveOrientation, q, sizeof q);
        break;
      }
      default: break;
    }
  }
};

struct C_InstanceRigidBody : C_Base {
  int getElementType() const override { return E_instance_rigid_body; }
  const char* body = nullptr;
  const char* target = nullptr;
  float angularVelocity[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
  void parseText(int leaf, const char* text) override {
    if (leaf == E_velocity) ReadVec(text, velocity, 3);
    else if (leaf == E_angular_velocity) ReadVec(text, angularVelocity, 3);
  }
};

struct C_InstanceRigidConstraint : C_Base {
  int getElementType() const override { return E_instance_rigid_constraint; }
  const char* constraint = nullptr;
};

struct C_DisableCollision : C_Base {
  int getElementType() const override { return E_disable_collision; }
  const char* body1 = nullptr;
  const char* body2 = nullptr;
};

// Says which bodies and constraints of the model named by url are wanted. parent may name a node
// whose pose the whole instance is placed under. The bodies and constraints are matched later by
// sid, so they may refer to a model that comes further down in the document.
struct C_InstancePhysicsModel : C_Base {
  int getElementType() const override { return E_instance_physics_model; }
  const char* parent = nullptr;
  std::vector<std::unique_ptr<C_InstanceRigidBody>> bodies;
  std::vector<std::unique_ptr<C_InstanceRigidConstraint>> constraints;
  std::vector<std::unique_ptr<C_DisableCollision>> pairs;
};

struct C_PhysicsModel : C_Base {
  int getElementType() const override { return E_physics_model; }
  std::vector<std::unique_ptr<C_RigidBody>> bodies;
  std::vector<std::unique_ptr<C_RigidConstraint>> constraints;
  // Models can instance other models, which makes a graph that may contain loops;
  // ColladaImport::instance() guards against them.
  std::vector<std::unique_ptr<C_InstancePhysicsModel>> instances;
};

struct C_LibraryPhysicsModels : C_Base {
  int getElementType() const override { return E_library_physics_models; }
  std::vector<std::unique_ptr<C_PhysicsModel>> models;
};

struct C_PhysicsScene : C_Base {
  int getElementType() const override { return E_physics_scene; }
  // Used when the scene has no gravity element or one with fewer than three numbers.
  float gravity[3] = {0, -9.8f, 0};
  float timeStep = 0;
  std::vector<std::unique_ptr<C_InstancePhysicsModel>> instances;
  void parseText(int leaf, const char* text) override {
    if (leaf == E_gravity) ReadVec(text, gravity, 3);
    else if (leaf == E_time_step) timeStep = readFloatValue(text);
  }
};

struct C_LibraryPhysicsScenes : C_Base {
  int getElementType() const override { return E_library_physics_scenes; }
  std::vector<std::unique_ptr<C_PhysicsScene>> scenes;
};

struct C_InstanceScene : C_Base {
  explicit C_InstanceScene(int code) : code(code) {}
  int getElementType() const override { return code; }
  int code;
};

struct C_Scene : C_Base {
  int getElementType() const override { return E_scene; }
  std::vector<std::unique_ptr<C_InstanceScene>> visualInstances, physicsInstances;
};

// Physics-layer flag bits the records hold.
constexpr uint32_t kBodyDisableGravity = 1, kBodyKinematic = 128, kBodyPoseSleepTest = 512,
                   kBodyFilterSleepVel = 1024;
constexpr uint32_t kActorDisableCollision = 1, kActorDisableResponse = 2, kActorLockCom = 4;
constexpr uint32_t kShapeDisableCollision = 16;
constexpr uint32_t kJointCollisionEnabled = 1;

// The material index a physics material stands for: the index in an id of the
// form "pmat<index>_<scene>-PhysicsMaterial" (the writer's), else its position.
int MaterialIndexOf(const C_PhysicsMaterial& m) {
  // An id such as "pmat3_demo-PhysicsMaterial" gives 3. "pmat3", "pmat_3" and
  // "pmat70000_demo-PhysicsMaterial" do not fit the form and give the position. The digit test on
  // the fifth character refuses the sign or blank that strtol would accept, and the upper bound
  // keeps the index within the 16 bits of the records.
  if (m.id && !std::strncmp(m.id, "pmat", 4)) {
    char* end = nullptr;
    long n = std::strtol(m.id + 4, &end, 10);
    if (end != m.id + 4 && *end == '_' && n >= 0 && n <= 0xFFFF && std::isdigit(static_cast<unsigned char>(m.id[4])) &&
        std::strstr(end, "-PhysicsMaterial"))
      return int(n);
  }
  return m.position;
}

}  // namespace

// ---------------------------------------------------------------------------
// The importer
// ---------------------------------------------------------------------------

class C_Query {
 public:
  // References may start with '#'. The objects returned still belong to the importer or its
  // collection; null means no match, and for a material the answer is then index 0.
  virtual ~C_Query() = default;
  virtual C_VisualScene* findVisualScene(const char* ref) = 0;
  virtual C_PhysicsScene* findPhysicsScene(const char* ref) = 0;
  virtual C_PhysicsModel* findPhysicsModel(const char* ref) = 0;
  virtual C_Node* findNode(const char* ref) = 0;
  virtual C_Geometry* findGeometry(const char* ref) = 0;
  virtual int findMaterialIndex(const char* ref) = 0;
  virtual ScnConvexMeshDesc* findConvexMesh(const char* ref) = 0;
  virtual ScnTriangleMeshDesc* findTriangleMesh(const char* ref) = 0;
};

// The constructor does the whole import: read, parse, walk, build. Reading fills the document
// model through the "current object" pointers below, and build() turns that model into the
// collection. The importer owns the collection until take() hands it over.
class ColladaImport : public C_Query {
 public:
  ColladaImport(const char* fileName, void* memory, size_t length);
  // After take() the pointer is null, so the handed-over collection is not released here. Without
  // take() the destructor releases what was built.
  ~ColladaImport() override { releaseCollection(collection_); }
  ScnPhysicsCollection* take() {
    ScnPhysicsCollection* c = collection_;
    collection_ = nullptr;
    return c;
  }

  C_VisualScene* findVisualScene(const char* ref) override {
    if (visualScenes_)
      for (auto& s : visualScenes_->scenes)
        if (SameRef(ref, s->id)) return s.get();
    return nullptr;
  }
  C_PhysicsScene* findPhysicsScene(const char* ref) override {
    if (physicsScenes_)
      for (auto& s : physicsScenes_->scenes)
        if (SameRef(ref, s->id)) return s.get();
    return nullptr;
  }
  C_PhysicsModel* findPhysicsModel(const char* ref) override {
    if (physicsModels_)
      for (auto& m : physicsModels_->models)
        if (SameRef(ref, m->id)) return m.get();
    return nullptr;
  }
  C_Node* findNode(const char* ref) override {
    // Searches the nodes of all visual scenes, since a target or parent reference does not say
    // which scene it means. The first node with the id wins.
    if (visualScenes_)
      for (auto& s : visualScenes_->scenes)
        for (auto& n : s->nodes)
          if (SameRef(ref, n->id)) return n.get();
    return nullptr;
  }
  C_Geometry* findGeometry(const char* ref) override {
    if (geometries_)
      for (auto& g : geometries_->geometries)
        if (SameRef(ref, g->id)) return g.get();
    return nullptr;
  }
  int findMaterialIndex(const char* ref) override {
    if (materials_)
      for (auto& m : materials_->materials)
        if (SameRef(ref, m->id)) return MaterialIndexOf(*m);
    // Index 0 answers both a missing reference and an unknown one, so such a shape is given
    // material 0.
    return 0;
  }
  // Looks in the collection, not in the document model, and so finds something only after build()
  // has made the meshes. The mesh id equals the geometry id, which lets a shape's geometry url
  // serve as the reference here.
  ScnConvexMeshDesc* findConvexMesh(const char* ref) override {
    for (auto& m : collection_->mConvexMeshes.items)
      if (SameRef(ref, m->mId)) return m.get();
    return nullptr;
  }
  ScnTriangleMeshDesc* findTriangleMesh(const char* ref) override {
    for (auto& m : collection_->mTriangleMeshes.items)
      if (SameRef(ref, m->mId)) return m.get();
    return nullptr;
  }

 private:
  void walk(const TiXmlNode* node);
  void dispatch(const TiXmlElement* e, int code);
  bool openGeometry(const TiXmlElement* e, int code);
  bool openVisualScene(const TiXmlElement* e, int code);
  bool openPhysicsModel(const TiXmlElement* e, int code);
  bool openPhysicsScene(const TiXmlElement* e, int code);
  bool openConstraint(const TiXmlElement* e, int code);
  void text(const char* value);
  void endElement(int code);
  void build(const char* fileName);
  void gather(C_Geometry* g, PointWelder& welder, ScnTriangleArray& tris,
              std::set<const C_Geometry*>& visiting);
  void gatherMesh(C_Mesh& mesh, PointWelder& welder, ScnTriangleArray& tris);
  void instance(C_InstancePhysicsModel& inst, const Pose& parent,
                std::set<const C_PhysicsModel*>& visiting);
  void makeActor(C_RigidBody& body, const Pose& pose, const C_InstanceRigidBody& bi);
  void makeShape(ScnActorDesc& actor, C_Shape& shape);
  void makeJoint(C_PhysicsModel& model, C_RigidConstraint& rc);

  ScnPhysicsCollection* collection_ = nullptr;
  ScnSceneDesc* scene_ = nullptr;

  std::unique_ptr<C_LibraryGeometries> geometries_;
  std::unique_ptr<C_LibraryVisualScenes> visualScenes_;
  std::unique_ptr<C_LibraryPhysicsMaterials> materials_;
  std::unique_ptr<C_LibraryPhysicsModels> physicsModels_;
  std::unique_ptr<C_LibraryPhysicsScenes> physicsScenes_;
  std::unique_ptr<C_Scene> sceneObject_;

  static constexpr int kStack = 64;
  // The contexts open around the current element, innermost last. context_ is the one in force and
  // leaf_ the value element whose text comes next; text() uses the first to choose the object and
  // the second to choose the field.
  int stack_[kStack] = {};
  int depth_ = 0;
  int context_ = E_ignore;
  int leaf_ = E_ignore;

  // From here to pair_ stand the objects being filled, null when none is open. They do not own
  // anything. The model keeps its objects by unique_ptr, so these pointers remain valid while the
  // vectors around them grow.
  C_Geometry* geometry_ = nullptr;
  C_Mesh* mesh_ = nullptr;
  C_Source* source_ = nullptr;
  C_Array* array_ = nullptr;
  C_Accessor* accessor_ = nullptr;
  bool param_ = false;
  C_Vertices* vertices_ = nullptr;
  C_Triangles* group_ = nullptr;
  C_VisualScene* visualScene_ = nullptr;
  C_Node* node_ = nullptr;
  C_PhysicsMaterial* material_ = nullptr;
  C_PhysicsModel* model_ = nullptr;
  C_RigidBody* body_ = nullptr;
  C_Shape* shape_ = nullptr;
  C_PhysicsScene* physicsScene_ = nullptr;
  C_InstancePhysicsModel* modelInstance_ = nullptr;
  C_InstanceRigidBody* bodyInstance_ = nullptr;
  C_InstanceScene* visualInstance_ = nullptr;
  C_InstanceScene* physicsInstance_ = nullptr;
  C_RigidConstraint* constraint_ = nullptr;
  C_InstanceRigidConstraint* constraintInstance_ = nullptr;
  C_DisableCollision* pair_ = nullptr;

  // The distinct geometry urls that physics shapes use. Only these are turned into meshes; a
  // geometry that is merely shown by a node is not.
  std::vector<std::string> geometryUrls_;
  int convexCount_ = 0, nonConvexCount_ = 0;
};

// On a read or parse failure it returns before build(), so collection_ stays null and take()
// returns null. That null is the sole sign of failure the caller gets beside the reported errors.
ColladaImport::ColladaImport(const char* fileName, void* memory, size_t length) {
  const char* shown = fileName ? fileName : "";
  StreamFile* file = StreamFile::open(fileName, "rb", memory, length);
  std::string textBuf;
  bool readOk = false;
  if (file) {
    file->seek(0, SEEK_END);
    // The size is found by seeking to the end and back. A size of 0 or below makes an empty text,
    // which counts as read here and is left for the XML parser to judge.
    long size = file->tell();
    file->seek(0, SEEK_SET);
    textBuf.assign(size > 0 ? size_t(size) : 0, '\0');
    readOk = textBuf.empty() || file->read(&textBuf[0], 1, textBuf.size()) == textBuf.size();
    StreamFile::close(file);
  }
  TiXmlDocument doc;
  if (!file || !readOk) {
    reportError("Error\tparsing\tfile '%s'\tas XML", shown);
    reportError("XML\tparse\terror(%d)\ton Row:\t%d Column: %d", 0, 0, 0);
    reportError("XML\terror\tdescription: \"%s\"", "the file could not be read");
    return;
  }
  // An image may be larger than its text: the text ends at the first NUL.
  textBuf.resize(std::strlen(textBuf.c_str()));
  if (!parseGuardedXml(textBuf, shown, doc)) return;
  walk(&doc);
  // Building waits until the whole document has been walked, because references can point forward:
  // a shape may name a geometry, or the scene a physics scene, that comes later.
  build(fileName);
}

// Visits the children of a node in document order. For a shape holding a box with half_extents,
// the shape becomes the context, half_extents the leaf, and the text node below it arrives at
// text(), which passes it to the open shape. Children without children of their own are either
// elements that carry attributes alone or pieces of text; other kinds, such as comments, are
// passed over.
void ColladaImport::walk(const TiXmlNode* node) {
  for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
    const TiXmlElement* e = child->ToElement();
    if (!child->FirstChild()) {
      if (e) dispatch(e, CodeOf(e->Value()));
      else if (child->ToText()) text(child->Value());
      continue;
    }
    if (!e) {
      walk(child);
      continue;
    }
    int code = CodeOf(e->Value());
    bool context = IsContext(code);
    bool pushed = false;
    if (context) {
      if (depth_ < kStack) {
        stack_[depth_++] = code;
        pushed = true;
      }
      // Set even when the stack is full, so an element nested deeper than 64 contexts still
      // receives its own text; only its entry on the stack is missing.
      context_ = code;
    }
    // The object must be made before the children are walked, since they fill it, and closed after
    // them. dispatch() also relies on context_ being set already: instance_geometry is no context
    // itself, so at that point context_ still names the node or shape around it.
    dispatch(e, code);
    walk(child);
    endElement(code);
    if (context) {
      // Entries past the stack's room were never pushed: ending them leaves the
      // stack as it is and the context returns to its top.
      if (pushed) --depth_;
      context_ = depth_ > 0 ? stack_[depth_ - 1] : E_ignore;
    }
  }
}

// Closes the object the element opened, so that stray children found later are not added to it.
// The groups of cases mirror the open methods: a code that sets a pointer there has to clear it
// here.
void ColladaImport::endElement(int code) {
  switch (code) {
    case E_geometry: geometry_ = nullptr; break;
    case E_mesh:
    case E_convex_mesh: mesh_ = nullptr; break;
    case E_source: source_ = nullptr; break;
    case E_float_array:
    case E_int_array:
    case E_bool_array:
    case E_Name_array:
    case E_IDREF_array: array_ = nullptr; break;
    case E_accessor: accessor_ = nullptr; break;
    case E_param: param_ = false; break;
    case E_vertices: vertices_ = nullptr; break;
    case E_triangles:
    case E_polygons:
    case E_polylist: group_ = nullptr; break;
    case E_visual_scene: visualScene_ = nullptr; break;
    case E_node: node_ = nullptr; break;
    case E_physics_material: material_ = nullptr; break;
    case E_physics_model: model_ = nullptr; break;
    case E_rigid_body: body_ = nullptr; break;
    case E_shape: shape_ = nullptr; break;
    case E_physics_scene: physicsScene_ = nullptr; break;
    case E_instance_physics_model: modelInstance_ = nullptr; break;
    case E_instance_rigid_body: bodyInstance_ = nullptr; break;
    case E_instance_visual_scene: visualInstance_ = nullptr; break;
    case E_instance_physics_scene: physicsInstance_ = nullptr; break;
    case E_rigid_constraint: constraint_ = nullptr; break;
    case E_instance_rigid_constraint: constraintInstance_ = nullptr; break;
    case E_disable_collision: pair_ = nullptr; break;
    case E_NxJointDriveDesc:
      if (constraint_) constraint_->current = nullptr;
      break;
    default: break;
  }
  // Without this, text that follows a closed value element would be read as a second value for it;
  // text() would still find the old leaf together with the outer context.
  leaf_ = E_ignore;
}

// The geometry library: geometries, meshes, their sources, arrays, accessors, vertices, inputs and primitive groups.
bool ColladaImport::openGeometry(const TiXmlElement* e, int code) {
  // Like the three open methods after it, returns true when the code is one of its own, even if
  // the element was refused or ignored, so that dispatch() looks no further. False passes the code
  // on to the next method.
  switch (code) {
    case E_library_geometries:
      // A second library makes no new object, but the geometries inside it are still added to the
      // first, because geometry elements look only at geometries_.
      if (geometries_) reportWarning("Encountered\tunexpected library_geometries\tin the document.");
      else (geometries_ = std::make_unique<C_LibraryGeometries>())->readBase(e);
      break;
    case E_geometry:
      if (!geometries_) {
        reportWarning("Encountered\t'geometry' but not inside\ta\tgeometries library!?");
        break;
      }
      geometries_->geometries.push_back(std::make_unique<C_Geometry>());
      geometry_ = geometries_->geometries.back().get();
      geometry_->readBase(e);
      break;
    case E_mesh:
    case E_convex_mesh:
      if (!geometry_) break;
      geometry_->meshes.push_back(std::make_unique<C_Mesh>());
      mesh_ = geometry_->meshes.back().get();
      mesh_->readBase(e);
      mesh_->convex = code == E_convex_mesh;
      mesh_->convexHullOf = mesh_->keep(e, "convex_hull_of");
      break;
    case E_source:
      if (!mesh_) break;
      mesh_->sources.push_back(std::make_unique<C_Source>());
      source_ = mesh_->sources.back().get();
      source_->readBase(e);
      break;
    case E_float_array:
    case E_int_array:
    case E_bool_array:
    case E_Name_array:
    case E_IDREF_array:
      // The first array of a source counts; further ones are ignored, as are arrays outside a
      // source.
      if (!source_ || source_->array) break;
      source_->array = std::make_unique<C_Array>(code);
      array_ = source_->array.get();
      array_->readBase(e);
      // Set here because dispatch() returns as soon as this method recognises the code and so does
      // not reach its own assignment of leaf_. C_Array::parseText compares the leaf with its own
      // code.
      leaf_ = code;
      break;
    case E_accessor: {
      if (!source_ || source_->accessor) break;
      source_->accessor = std::make_unique<C_Accessor>();
      accessor_ = source_->accessor.get();
      accessor_->readBase(e);
      int v = 0;
      // An absent attribute leaves the member's default, here offset 0 and, below, stride 1.
      if (e->Attribute("offset", &v)) accessor_->offset = v;
      if (e->Attribute("stride", &v)) accessor_->stride = v;
      accessor_->source = accessor_->keep(e, "source");
      break;
    }
    case E_param:
      if (!accessor_) break;
      // Only the number of params is kept, not their names; gatherMesh wants exactly three of
      // them.
      ++accessor_->params;
      param_ = true;
      break;
    case E_vertices:
      if (!mesh_ || mesh_->vertices) break;
      mesh_->vertices = std::make_unique<C_Vertices>();
      vertices_ = mesh_->vertices.get();
      vertices_->readBase(e);
      break;
    case E_input: {
      auto in = std::make_unique<C_Input>();
      in->readBase(e);
      int v = 0;
      if (e->Attribute("offset", &v)) in->offset = v;
      if (e->Attribute("set", &v)) in->set = v;
      in->semantic = in->keep(e, "semantic");
      in->source = in->keep(e, "source");
      // An input belongs to the open primitive group or else to the vertices element. With neither
      // open, the object is dropped when in goes out of scope.
      if (group_) group_->inputs.push_back(std::move(in));
      else if (vertices_) vertices_->inputs.push_back(std::move(in));
      break;
    }
    case E_triangles:
    case E_polygons:
    case E_polylist:
      if (!mesh_) break;
      mesh_->groups.push_back(std::make_unique<C_Triangles>());
      group_ = mesh_->groups.back().get();
      group_->readBase(e);
      // Decides how gatherMesh reads the group: 0 takes three corners at a time, 1 and 2 take
      // their polygon sizes from the sizes list.
      group_->kind = code == E_triangles ? 0 : (code == E_polygons ? 1 : 2);
      break;
    default:
      return false;
  }
  return true;
}

// The visual scenes: scenes, nodes and the geometry instances of nodes and shapes.
bool ColladaImport::openVisualScene(const TiXmlElement* e, int code) {
  switch (code) {
    case E_library_visual_scenes:
      if (visualScenes_)
        reportWarning("Encountered\tunexpected second\t'library_visual_scenes'\telement\tin the document.");
      else (visualScenes_ = std::make_unique<C_LibraryVisualScenes>())->readBase(e);
      break;
    case E_visual_scene:
      if (!visualScenes_) {
        reportWarning("Encountered\ta\tvisual scene element but not inside\ta\tlibrary\tvisual scene?");
        break;
      }
      visualScenes_->scenes.push_back(std::make_unique<C_VisualScene>());
      visualScene_ = visualScenes_->scenes.back().get();
      visualScene_->readBase(e);
      break;
    case E_node:
      if (!visualScene_) {
        reportWarning("Encountered\ta\tnode element but not processing\ta\tVisualScene");
        break;
      }
      visualScene_->nodes.push_back(std::make_unique<C_Node>());
      node_ = visualScene_->nodes.back().get();
      node_->readBase(e);
      break;
    case E_instance_geometry: {
      const char* u = e->Attribute("url");
      if (!u) break;
      // Both a node and a shape can hold this element, so the context decides whose url it is.
      if (context_ == E_node && node_) {
        node_->geometryUrl = node_->keep(e, "url");
      } else if (context_ == E_shape && shape_) {
        shape_->geometryUrl = shape_->keep(e, "url");
        bool known = false;
        // Compares the text with each url stored so far, so a geometry that many shapes name alike
        // is listed, and later built, once.
        for (auto& g : geometryUrls_) known |= g == u;
        if (!known) geometryUrls_.push_back(u);
      }
      break;
    }
    default:
      return false;
  }
  return true;
}

// Physics materials and models: rigid bodies, their materials and shapes with their kinds.
bool ColladaImport::openPhysicsModel(const TiXmlElement* e, int code) {
  switch (code) {
    case E_library_physics_materials:
      if (materials_)
        reportWarning("Encountered\tunexpected second\t'library_physics_materials'\telement\tin the document.");
      else (materials_ = std::make_unique<C_LibraryPhysicsMaterials>())->readBase(e);
      break;
    case E_physics_material:
      if (!materials_) {
        reportWarning("Encountered\ta\tPhysicsMaterial\telement\toutside\tof the PhysicsLibrary");
        break;
      }
      materials_->materials.push_back(std::make_unique<C_PhysicsMaterial>());
      material_ = materials_->materials.back().get();
      material_->readBase(e);
      // Taken after the push, hence the -1: the first material gets position 0.
      material_->position = int(materials_->materials.size()) - 1;
      break;
    case E_library_physics_models:
      if (physicsModels_)
        reportWarning("Encountered\tunexpected second\t'library_physics_models' element in\tthe\tdocument.");
      else (physicsModels_ = std::make_unique<C_LibraryPhysicsModels>())->readBase(e);
      break;
    case E_physics_model:
      if (!physicsModels_) {
        reportWarning("Encountered\ta\tPhysicsModel element outside of\tthe\tPhysicsModelLibrary");
        break;
      }
      physicsModels_->models.push_back(std::make_unique<C_PhysicsModel>());
      model_ = physicsModels_->models.back().get();
      model_->readBase(e);
      break;
    case E_rigid_body:
      if (!model_) {
        reportWarning("Encountered\ta\tRigidBody\telement\tbut\tnot\tinside a PhysicsModel");
        break;
      }
      model_->bodies.push_back(std::make_unique<C_RigidBody>());
      body_ = model_->bodies.back().get();
      body_->readBase(e);
      break;
    case E_instance_physics_material:
      if (!e->Attribute("url")) break;
      // While a shape is open its body is open too, so the pointers alone cannot tell whose
      // material this is; context_ can.
      if (context_ == E_rigid_body && body_) body_->materialUrl = body_->keep(e, "url");
      else if (context_ == E_shape && shape_) shape_->materialUrl = shape_->keep(e, "url");
      break;
    case E_shape:
      if (!body_) {
        reportWarning("Encountered\ta\tShape\telement\toutside\tof the RigidBody");
        break;
      }
      body_->shapes.push_back(std::make_unique<C_Shape>());
      shape_ = body_->shapes.back().get();
      shape_->readBase(e);
      break;
    case E_box:
      // Stores the kind alone. The measures arrive afterwards as texts of child elements, and
      // those go to the shape because box, plane and the other solids are not contexts.
      if (shape_) shape_->kind = G_Box;
      else reportWarning("Encountered\ta\tBox\telement\toutside\tof a Shape");
      break;
    case E_plane:
      if (shape_) shape_->kind = G_Plane;
      else reportWarning("Encountered\ta\tPlane\telement\toutside\tof a Shape");
      break;
    case E_sphere:
      if (shape_) shape_->kind = G_Sphere;
      else reportWarning("Encountered\ta\tSphere element outside of\ta\tShape");
      break;
    // Capsules, cylinders and their tapered forms are all kept as a capsule, which makeShape
    // builds from the first radius and the height.
    case E_capsule:
    case E_cylinder:
    case E_tapered_capsule:
    case E_tapered_cylinder:
      if (shape_) shape_->kind = G_Capsule;
      else reportWarning("Encountered\ta\tCapsule\telement\toutside\tof a Shape");
      break;
    default:
      return false;
  }
  return true;
}

// Physics scenes with their model and body instances and values, and the document's scene.
bool ColladaImport::openPhysicsScene(const TiXmlElement* e, int code) {
  switch (code) {
    case E_library_physics_scenes:
      if (physicsScenes_)
        reportWarning("Encountered\tunexpected second\t'library_physics_scenes' element in\tthe\tdocument.");
      else (physicsScenes_ = std::make_unique<C_LibraryPhysicsScenes>())->readBase(e);
      break;
    case E_physics_scene:
      if (!physicsScenes_) {
        reportWarning("Encountered\ta\tPhysicsScene element outside of\ta\tLibraryPhysicsScene");
        break;
      }
      physicsScenes_->scenes.push_back(std::make_unique<C_PhysicsScene>());
      physicsScene_ = physicsScenes_->scenes.back().get();
      physicsScene_->readBase(e);
      break;
    case E_instance_physics_model: {
      auto inst = std::make_unique<C_InstancePhysicsModel>();
      inst->readBase(e);
      inst->parent = inst->keep(e, "parent");
      // Physics scenes are checked before models: a top-level instance goes to the open scene, one
      // inside a physics_model is nested and goes to that model. The pointer is taken from the
      // list after the move, because inst is empty by then.
      if (physicsScene_) {
        physicsScene_->instances.push_back(std::move(inst));
        modelInstance_ = physicsScene_->instances.back().get();
      } else if (model_) {
        model_->instances.push_back(std::move(inst));
        modelInstance_ = model_->instances.back().get();
      } else {
        reportWarning("Encountered\tan InstancePhysicsModel\telement\toutside\tof a PhysicsScene\tor PhysicsModel");
      }
      break;
    }
    case E_instance_rigid_body:
      if (!modelInstance_) {
        reportWarning("Encountered\tan InstanceRigidBody element outside of\tan InstancePhysicsModel");
        break;
      }
      modelInstance_->bodies.push_back(std::make_unique<C_InstanceRigidBody>());
      bodyInstance_ = modelInstance_->bodies.back().get();
      bodyInstance_->readBase(e);
      bodyInstance_->body = bodyInstance_->keep(e, "body");
      bodyInstance_->target = bodyInstance_->keep(e, "target");
      break;
    case E_velocity:
      // Makes itself the leaf only when an object is open to receive the value; otherwise the
      // warning is all that happens and leaf_ is not changed.
      if (bodyInstance_) leaf_ = code;
      else reportWarning("Encountered\ta\tvelocity element outside of\tan InstanceRigidBody");
      break;
    case E_angular_velocity:
      if (bodyInstance_) leaf_ = code;
      else reportWarning("Encountered\tan angular velocity\telement\toutside\tof an\tInstanceRigidBody");
      break;
    case E_gravity:
      if (physicsScene_) leaf_ = code;
      else reportWarning("Encountered\ta\tgravity\telement\toutside\tof a PhysicsScene");
      break;
    case E_time_step:
      if (physicsScene_) leaf_ = code;
      else reportWarning("Encountered\ta\ttime_step\telement\toutside\tof a PhysicsScene");
      break;
    case E_scene:
      if (sceneObject_) reportWarning("Encountered\tunexpected second\t'scene'\telement\tin the document.");
      else (sceneObject_ = std::make_unique<C_Scene>())->readBase(e);
      break;
    case E_instance_visual_scene:
    case E_instance_physics_scene: {
      if (!sceneObject_) break;
      auto inst = std::make_unique<C_InstanceScene>(code);
      inst->readBase(e);
      auto& list = code == E_instance_visual_scene ? sceneObject_->visualInstances
                                                   : sceneObject_->physicsInstances;
      list.push_back(std::move(inst));
      (code == E_instance_visual_scene ? visualInstance_ : physicsInstance_) = list.back().get();
      break;
    }
    default:
      return false;
  }
  return true;
}

// Rigid constraints, their instances, disabled collision pairs, attachments and drives.
bool ColladaImport::openConstraint(const TiXmlElement* e, int code) {
  switch (code) {
    case E_rigid_constraint:
      if (!model_) break;
      model_->constraints.push_back(std::make_unique<C_RigidConstraint>());
      constraint_ = model_->constraints.back().get();
      constraint_->readBase(e);
      break;
    case E_instance_rigid_constraint:
      if (!modelInstance_) break;
      modelInstance_->constraints.push_back(std::make_unique<C_InstanceRigidConstraint>());
      constraintInstance_ = modelInstance_->constraints.back().get();
      constraintInstance_->readBase(e);
      constraintInstance_->constraint = constraintInstance_->keep(e, "constraint");
      break;
    // One name with two uses. Inside a model instance it is a pair of bodies named by attributes;
    // elsewhere it is a yes-or-no value of the enclosing body or shape and so becomes the leaf. As
    // it is no context, its text goes to that body or shape.
    case E_disable_collision:
      if (modelInstance_) {
        modelInstance_->pairs.push_back(std::make_unique<C_DisableCollision>());
        pair_ = modelInstance_->pairs.back().get();
        pair_->readBase(e);
        pair_->body1 = pair_->keep(e, "body1");
        pair_->body2 = pair_->keep(e, "body2");
      } else {
        leaf_ = code;
      }
      break;
    case E_ref_attachment:
    case E_attachment:
      if (!constraint_) break;
      if (code == E_ref_attachment) {
        constraint_->refBody = constraint_->keep(e, "rigid_body");
        constraint_->refNode = constraint_->keep(e, "node");
        constraint_->refName = constraint_->keep(e, "name");
      } else {
        constraint_->attBody = constraint_->keep(e, "rigid_body");
        constraint_->attNode = constraint_->keep(e, "node");
        constraint_->attName = constraint_->keep(e, "name");
      }
      // Directs the transforms that follow: those under ref_attachment go to frame0, those under
      // attachment to frame1.
      constraint_->frameSwitch = code == E_ref_attachment;
      break;
    case E_linear:
      if (constraint_) constraint_->linearSwitch = true;
      break;
    case E_swing_cone_and_twist:
    case E_angular:
      // min, max and the spring values that follow go to the angular limits until a linear element
      // switches back.
      if (constraint_) constraint_->linearSwitch = false;
      break;
    case E_NxJointDriveDesc: {
      if (!constraint_) break;
      const char* id = e->Attribute("id");
      if (!id) {
        constraint_->current = nullptr;
        break;
      }
      // The order must match the drives array in makeJoint, as both use the index into
      // C_RigidConstraint::drives. An id that is not in the list leaves current as it was.
      static const char* const kDrives[6] = {"xDrive", "yDrive", "zDrive",
                                             "swingDrive", "twistDrive", "slerpDrive"};
      for (int k = 0; k < 6; ++k)
        if (!strcasecmp(id, kDrives[k])) constraint_->current = &constraint_->drives[k];
      break;
    }
    default:
      return false;
  }
  return true;
}

// An opening element: the library it belongs to makes its object; an element
// that holds a value becomes the leaf whose text is read next.
void ColladaImport::dispatch(const TiXmlElement* e, int code) {
  // Each method is asked in turn and the first that knows the code ends the search. The code sets
  // of the methods do not overlap, so their order makes no difference to the result.
  if (openGeometry(e, code) || openVisualScene(e, code) || openPhysicsModel(e, code) || openPhysicsScene(e, code) ||
      openConstraint(e, code))
    return;
  switch (code) {
    // These elements hold no value that is read, so they must not become the leaf. The ones inside
    // them are dispatched in their own right; that is how a technique_common lets its children
    // through.
    case E_technique_common:
    case E_force_field:
    case E_instance_force_field:
    case E_library_force_fields:
    case E_radius1:
    case E_radius2:
    case E_ignore:
      break;
    default:
      // The remaining codes are value elements such as mass or translate. No check is made that
      // the value fits its surroundings: the object that receives the text ignores leaves it does
      // not know.
      leaf_ = code;
  }
}

void ColladaImport::text(const char* value) {
  switch (context_) {
    // Of the five array kinds, the two with numbers are read; text inside the others falls to the
    // default and is dropped.
    case E_float_array:
    case E_int_array:
      if (array_) array_->parseText(leaf_, value);
      break;
    case E_triangles:
    case E_polygons:
    case E_polylist:
      if (group_) group_->parseText(leaf_, value);
      break;
    case E_node:
      if (node_) node_->parseText(leaf_, value);
      break;
    case E_physics_material:
      if (material_) material_->parseText(leaf_, value);
      break;
    case E_rigid_body:
      if (body_) body_->parseText(leaf_, value);
      break;
    case E_mass_frame:
      if (body_) body_->parseMassFrame(leaf_, value);
      break;
    case E_shape:
      if (shape_) shape_->parseText(leaf_, value);
      break;
    case E_physics_scene:
      if (physicsScene_) physicsScene_->parseText(leaf_, value);
      break;
    case E_instance_rigid_body:
      if (bodyInstance_) bodyInstance_->parseText(leaf_, value);
      break;
    case E_rigid_constraint:
    // A drive is a context of its own but has no object to receive text. The constraint takes it,
    // and its current pointer tells which drive is meant.
    case E_NxJointDriveDesc:
      if (constraint_) constraint_->parseText(leaf_, value);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Building the collection
// ---------------------------------------------------------------------------

void ColladaImport::gatherMesh(C_Mesh& mesh, PointWelder& welder, ScnTriangleArray& tris) {
  // Follows the chain from the vertices element to its POSITION input, from there to the source
  // with that id, and on to the source's array and accessor. If the vertices, the input or the
  // source is missing, the mesh adds nothing.
  if (!mesh.vertices) return;
  const C_Input* position = nullptr;
  for (auto& in : mesh.vertices->inputs)
    if (in->semantic && !std::strcmp(in->semantic, "POSITION")) {
      position = in.get();
      break;
    }
  if (!position) return;
  const C_Source* source = nullptr;
  for (auto& s : mesh.sources)
    if (SameRef(position->source, s->id)) {
      source = s.get();
      break;
    }
  if (!source) return;
  const C_Array* array = source->array.get();
  const C_Accessor* acc = source->accessor.get();
  // The reading below takes e * 3 as the start of vertex e, so it needs tightly packed triples of
  // loaded floats. For 8 vertices that means an array count of 24, an accessor count of 8 and a
  // stride of 3. The size test also catches an array whose text did not hold the promised count.
  bool usable = array && array->code == E_float_array && acc && acc->params == 3 &&
                acc->stride == 3 && acc->count == array->count / 3 &&
                array->floats.size() >= size_t(acc->count > 0 ? acc->count : 0) * 3;
  for (auto& group : mesh.groups) {
    const C_Input* vertex = nullptr;
    int maxOffset = 0;
    bool badOffset = false;
    for (auto& in : group->inputs) {
      if (in->offset < 0) badOffset = true;
      if (in->offset > maxOffset) maxOffset = in->offset;
      if (!vertex && in->semantic && !std::strcmp(in->semantic, "VERTEX") &&
          SameRef(in->source, mesh.vertices->id))
        vertex = in.get();
    }
    if (!vertex || badOffset) continue;  // a negative offset would never advance
    // Each corner takes d numbers, one per input offset, and the vertex index is number o of them.
    // With VERTEX at offset 0 and NORMAL at 1, d is 2 and the corners start at 0, 2, 4. The sums
    // are done in 64 bits so that large offsets do not overflow.
    const int64_t o = vertex->offset, d = int64_t(maxOffset) + 1;
    const std::vector<int32_t>& idx = group->indices;
    const int64_t n = int64_t(idx.size());
    int64_t count = group->count;
    // The count attribute may promise more polygons than were read. The smaller number is used,
    // which keeps sizes[prim] below within its vector.
    if (group->kind != 0 && int64_t(group->sizes.size()) < count) count = int64_t(group->sizes.size());
    auto corner = [&](int64_t at, ScnVec3& out) {
      int64_t e = int64_t(idx[size_t(at)]) + acc->offset;
      if (idx[size_t(at)] < 0 || e < 0 || e >= acc->count) return false;
      out = {array->floats[size_t(e * 3)], array->floats[size_t(e * 3 + 1)],
             array->floats[size_t(e * 3 + 2)]};
      return true;
    };
    auto triangle = [&](int64_t a, int64_t b, int64_t c) {
      if (!usable) return;
      ScnVec3 p[3];
      // All three corners are fetched before any is welded. One bad index therefore drops the
      // triangle as a whole and leaves no unused point in the welder.
      if (!corner(a, p[0]) || !corner(b, p[1]) || !corner(c, p[2])) return;
      ScnTriangle t;
      for (int k = 0; k < 3; ++k) t.v[k] = welder.add(p[k]);
      tris.push_back(t);
    };
    int64_t at = 0;
    for (int64_t prim = 0; prim < count; ++prim) {
      if (group->kind == 0) {
        // Stops when the third corner lies beyond the indices read. For o 0 and d 2 the triangle
        // uses numbers 0, 2 and 4, and the next one starts at 6.
        if (at + o + 2 * d >= n) break;
        triangle(at + o, at + o + d, at + o + 2 * d);
        at += 3 * d;
        continue;
      }
      int64_t size = group->sizes[size_t(prim)];
      // Brings both kinds to a count of corners: a polygons size counts raw numbers, so 8 with d 2
      // is a quad, while a polylist size is a corner count already.
      int64_t corners = group->kind == 2 ? size : size / d;
      // Leaves the group, not just this polygon. It also keeps a negative size from moving the
      // position backwards to before the start of the indices.
      if (corners < 3) break;
      if (at + o + (corners - 1) * d >= n) break;
      // Cuts the polygon into a fan around its first corner: a quad gives the triangles (0, 1, 2)
      // and (0, 2, 3). A polygon of n corners gives n - 2 triangles.
      for (int64_t k = 1; k + 1 < corners; ++k)
        triangle(at + o, at + o + k * d, at + o + (k + 1) * d);
      at += corners * d;
    }
  }
}

void ColladaImport::gather(C_Geometry* g, PointWelder& welder, ScnTriangleArray& tris,
                           std::set<const C_Geometry*>& visiting) {
  // visiting holds the geometries on the path from the first call down to this one. The entry is
  // removed at the end, so two meshes may use the same hull source; only a geometry that leads
  // back to itself is stopped.
  if (!g) return;
  if (!visiting.insert(g).second) {
    reportWarning("Geometry '%s' is its own convex_hull_of source; the cycle is not followed",
                  g->id ? g->id : "");
    return;
  }
  for (auto& mesh : g->meshes) {
    // The source geometry's points go into the same welder and list as the mesh's own, so the
    // caller sees one cloud of points with common indices.
    if (mesh->convexHullOf) gather(findGeometry(mesh->convexHullOf), welder, tris, visiting);
    gatherMesh(*mesh, welder, tris);
  }
  visiting.erase(g);
}

void ColladaImport::makeShape(ScnActorDesc& actor, C_Shape& s) {
  // Adds one shape record to the actor, or none when the geometry has no mesh in the collection or
  // the shape names neither geometry nor solid. An actor may thus end with fewer shapes than its
  // body has.
  std::unique_ptr<ScnShapeRecord> rec;
  if (s.geometryUrl) {
    C_Geometry* g = findGeometry(s.geometryUrl);
    // The same test that build() used to choose the mesh list. An unknown geometry takes the other
    // branch, where the lookup fails as well and the shape is left out.
    if (g && g->isConvex()) {
      ScnConvexMeshDesc* m = findConvexMesh(s.geometryUrl);
      // Happens for a known geometry too, when build() could not make its hull.
      if (!m) return;
      auto r = std::make_unique<ScnConvexShapeDesc>();
      r->mMeshData = m->mId;
      rec = std::move(r);
    } else {
      ScnTriangleMeshDesc* m = findTriangleMesh(s.geometryUrl);
      if (!m) return;
      auto r = std::make_unique<ScnTriangleMeshShapeDesc>();
      r->mMeshData = m->mId;
      rec = std::move(r);
    }
  } else {
    switch (s.kind) {
      case G_Plane: {
        auto r = std::make_unique<ScnPlaneShapeDesc>();
        r->normal = {s.plane[0], s.plane[1], s.plane[2]};
        r->d = s.plane[3];
        rec = std::move(r);
        break;
      }
      case G_Box: {
        auto r = std::make_unique<ScnBoxShapeDesc>();
        r->dimensions = {s.halfExtents[0], s.halfExtents[1], s.halfExtents[2]};
        rec = std::move(r);
        break;
      }
      case G_Sphere: {
        auto r = std::make_unique<ScnSphereShapeDesc>();
        r->radius = s.radius[0];
        rec = std::move(r);
        break;
      }
      case G_Capsule: {
        auto r = std::make_unique<ScnCapsuleShapeDesc>();
        r->radius = s.radius[0];
        r->height = s.height;
        rec = std::move(r);
        break;
      }
      default:
        return;
    }
  }
  // The part common to all shape kinds, filled after the kind is settled. rec still owns the
  // record here and gives it to the actor in the last step.
  ScnShapeDesc& d = rec->shape;
  d.group = uint16_t(s.group);
  d.skinWidth = s.skinWidth;
  if (s.disableCollision) d.shapeFlags |= kShapeDisableCollision;
  d.localPose = ToMat34(s.pose);
  d.mShapeMass = s.mass;
  d.mShapeDensity = s.density;
  d.materialIndex = uint16_t(findMaterialIndex(s.materialUrl));
  actor.mShapes.items.push_back(std::move(rec));
}

void ColladaImport::makeActor(C_RigidBody& b, const Pose& pose, const C_InstanceRigidBody& bi) {
  ScnActorDesc& a = scene_->mActors.add();
  // Replaced on each instance of the same body, so makeJoint joins the actors made last. The model
  // instance that made them builds its joints before the next one runs.
  b.actor = &a;
  // The actor takes the body's sid, the name by which instances and constraints refer to it, and
  // not its id.
  a.mId = internString(b.sid);
  a.name = internString(b.name);
  a.globalPose = ToMat34(pose);
  if (b.disableCollision) a.flags |= kActorDisableCollision;
  if (b.disableResponse) a.flags |= kActorDisableResponse;
  if (b.lockCom) a.flags |= kActorLockCom;
  a.group = uint16_t(b.group);
  // A body that is not dynamic becomes an actor without a body record, and its mass, damping and
  // velocities are not carried over. The velocities come from the instance, all other values from
  // the body, so two instances of one body can start with different motion.
  if (b.dynamic) {
    a.mHasBody = true;
    ScnBodyDesc& body = a.mBody;
    body.massLocalPose = ToMat34(b.massFrame);
    body.massSpaceInertia = {b.inertia[0], b.inertia[1], b.inertia[2]};
    body.mass = b.mass;
    body.linearVelocity = {bi.velocity[0], bi.velocity[1], bi.velocity[2]};
    body.angularVelocity = {bi.angularVelocity[0], bi.angularVelocity[1], bi.angularVelocity[2]};
    body.wakeUpCounter = b.wakeUpCounter;
    body.linearDamping = b.linearDamping;
    body.angularDamping = b.angularDamping;
    body.maxAngularVelocity = b.maxAngularVelocity;
    body.sleepLinearVelocity = b.sleepLinearVelocity;
    body.sleepAngularVelocity = b.sleepAngularVelocity;
    body.solverIterationCount = b.solverIterationCount;
    if (b.disableGravity) body.flags |= kBodyDisableGravity;
    if (b.kinematic) body.flags |= kBodyKinematic;
    if (b.poseSleepTest) body.flags |= kBodyPoseSleepTest;
    if (b.filterSleepVelocity) body.flags |= kBodyFilterSleepVel;
  }
  for (auto& s : b.shapes) makeShape(a, *s);
}

void ColladaImport::makeJoint(C_PhysicsModel& model, C_RigidConstraint& rc) {
  auto* j = new ScnD6JointDesc();
  // The list owns the joint from here on; j is kept as a plain pointer to fill it in.
  scene_->mJoints.items.emplace_back(j);
  ScnJointDesc& jd = j->joint;
  jd.name = internString(rc.name);
  // Searches this model's bodies by sid and returns the actor's id. The result is null both for a
  // name that is not found and for a body that has no actor yet.
  auto actorOf = [&](const char* ref) -> const char* {
    for (auto& b : model.bodies)
      if (SameRef(ref, b->sid)) return b->actor ? b->actor->mId : nullptr;
    return nullptr;
  };
  jd.mActor0 = actorOf(rc.refBody);
  jd.mActor1 = actorOf(rc.attBody);
  // Column c of a matrix stored by rows. Column 0 is the frame's x axis and becomes the joint
  // normal, column 2 its z axis and becomes the joint axis.
  auto col = [](const Pose& p, int c) { return ScnVec3{p.R[c], p.R[3 + c], p.R[6 + c]}; };
  jd.localNormal0 = col(rc.frame0, 0);
  jd.localAxis0 = col(rc.frame0, 2);
  jd.localAnchor0 = {rc.frame0.t[0], rc.frame0.t[1], rc.frame0.t[2]};
  jd.localNormal1 = col(rc.frame1, 0);
  jd.localAxis1 = col(rc.frame1, 2);
  jd.localAnchor1 = {rc.frame1.t[0], rc.frame1.t[1], rc.frame1.t[2]};
  if (!rc.interpenetrate) jd.jointFlags |= kJointCollisionEnabled;
  // A range of 0 to 0 gives 0, a locked axis. The pair FLT_MIN and FLT_MAX, which is how "-INF"
  // and "INF" are read, gives 2, a free axis. Anything else gives 1, a limited one. The
  // comparisons are exact, so a tiny range counts as limited.
  auto motion = [](float mn, float mx) -> uint32_t {
    if (mn == 0 && mx == 0) return 0;
    if (mn == FLT_MIN && mx == FLT_MAX) return 2;
    return 1;
  };
  j->xMotion = motion(rc.linMin[0], rc.linMax[0]);
  j->yMotion = motion(rc.linMin[1], rc.linMax[1]);
  j->zMotion = motion(rc.linMin[2], rc.linMax[2]);
  j->swing1Motion = motion(rc.angMin[0], rc.angMax[0]);
  j->swing2Motion = motion(rc.angMin[1], rc.angMax[1]);
  j->twistMotion = motion(rc.angMin[2], rc.angMax[2]);
  float linear = 0;
  uint32_t lm[3] = {j->xMotion, j->yMotion, j->zMotion};
  // The joint has one linear limit for three axes, so the largest half-width among the limited
  // ones is taken: x from -1 to 1 and y from 0 to 4 give 1 and 2, and the limit is 2. Locked and
  // free axes do not take part.
  for (int k = 0; k < 3; ++k)
    if (lm[k] == 1) {
      float v = std::fabs(rc.linMax[k] - rc.linMin[k]) / 2;
      if (v > linear) linear = v;
    }
  j->linearLimit.value = linear;
  j->linearLimit.restitution = rc.linSpring[2];
  j->linearLimit.spring = rc.linSpring[0];
  j->linearLimit.damping = rc.linSpring[1];
  const float kDegToRad = 0.017452925f;
  // A swing limit holds one value for both directions, so the larger side counts: -30 to 45
  // degrees gives 45, about 0.785 radians. Twist has a low and a high limit and keeps both ends
  // with their signs.
  j->swing1Limit.value = std::fmax(std::fabs(rc.angMin[0]), std::fabs(rc.angMax[0])) * kDegToRad;
  j->swing2Limit.value = std::fmax(std::fabs(rc.angMin[1]), std::fabs(rc.angMax[1])) * kDegToRad;
  j->twistLimit.low.value = rc.angMin[2] * kDegToRad;
  j->twistLimit.high.value = rc.angMax[2] * kDegToRad;
  // The constraint holds a single angular spring, so its stiffness, damping and target are copied
  // to all four angular limits.
  for (ScnJointLimitSoftDesc* l :
       {&j->swing1Limit, &j->swing2Limit, &j->twistLimit.low, &j->twistLimit.high}) {
    l->restitution = rc.angSpring[2];
    l->spring = rc.angSpring[0];
    l->damping = rc.angSpring[1];
  }
  // The one mode that is acted on. With any other text, or none, the joint record keeps its own
  // defaults and the distance and angle read are not used.
  if (rc.hasProjectionMode && !strcasecmp(rc.projectionMode.c_str(), "NX_JPM_POINT_MINDIST")) {
    j->projectionMode = 1;
    j->projectionDistance = rc.projectionDistance;
    j->projectionAngle = rc.projectionAngle;
  }
  j->drivePosition = {rc.drivePosition[0], rc.drivePosition[1], rc.drivePosition[2]};
  j->driveOrientation = {rc.driveOrientation[0], rc.driveOrientation[1], rc.driveOrientation[2],
                         rc.driveOrientation[3]};
  j->driveLinearVelocity = {rc.driveLinearVelocity[0], rc.driveLinearVelocity[1],
                            rc.driveLinearVelocity[2]};
  j->driveAngularVelocity = {rc.driveAngularVelocity[0], rc.driveAngularVelocity[1],
                             rc.driveAngularVelocity[2]};
  j->gearRatio = rc.gearRatio;
  // Listed in the order of kDrives in openConstraint, so entry k is the drive whose values were
  // read under name k.
  ScnJointDriveDesc* drives[6] = {&j->xDrive,     &j->yDrive,     &j->zDrive,
                                  &j->swingDrive, &j->twistDrive, &j->slerpDrive};
  for (int k = 0; k < 6; ++k) {
    drives[k]->driveType = rc.drives[k].type;
    drives[k]->spring = rc.drives[k].spring;
    drives[k]->damping = rc.drives[k].damping;
    drives[k]->forceLimit = rc.drives[k].forceLimit;
  }
}

void ColladaImport::instance(C_InstancePhysicsModel& inst, const Pose& parent,
                             std::set<const C_PhysicsModel*>& visiting) {
  // Makes the actors, joints and pair flags of one model instance, then those of the instances
  // nested in the model. A url that names no model makes nothing.
  C_PhysicsModel* model = findPhysicsModel(inst.url);
  if (!model) return;
  if (!visiting.insert(model).second) {
    reportWarning("Physics model '%s' instances itself; the cycle is not followed",
                  model->id ? model->id : "");
    return;
  }
  Pose pose = parent;
  // The pose of the named node is taken relative to the pose handed in. Without a parent, or when
  // the node is not found, the instance stays in the pose of whoever instanced it.
  if (inst.parent)
    if (C_Node* n = findNode(inst.parent)) pose = Compose(parent, n->pose);
  for (auto& bi : inst.bodies) {
    C_RigidBody* body = nullptr;
    // Only bodies that the instance lists become actors, each matched by sid within this model; a
    // listed body that the model does not have is skipped.
    for (auto& b : model->bodies)
      if (SameRef(bi->body, b->sid)) {
        body = b.get();
        break;
      }
    if (!body) continue;
    Pose actorPose;
    if (bi->target)
      if (C_Node* n = findNode(bi->target)) actorPose = Compose(pose, n->pose);
    makeActor(*body, actorPose, *bi);
  }
  // Comes after the bodies because makeJoint needs the actor pointers they have just set. The
  // inner break leaves the search after the first constraint with that sid.
  for (auto& ci : inst.constraints)
    for (auto& rc : model->constraints)
      if (SameRef(ci->constraint, rc->sid)) {
        makeJoint(*model, *rc);
        break;
      }
  for (auto& p : inst.pairs) {
    ScnPairFlagDesc& pf = scene_->mPairFlags.add();
    pf.mActor0 = internString(p->body1);
    pf.mActor1 = internString(p->body2);
    pf.mFlags = 1;  // NX_IGNORE_PAIR
  }
  // Nested instances start from this instance's pose, so parent poses add up on the way down.
  for (auto& nested : model->instances) instance(*nested, pose, visiting);
  // Takes the model off the path again, so it may be instanced once more by a sibling. Only a
  // model that is reached from within itself is refused.
  visiting.erase(model);
}

void ColladaImport::build(const char* fileName) {
  // Turns the model into records. Meshes come first because makeShape looks them up in the
  // collection; the instances come last because they need the meshes and the scene record. An
  // entry of found stays null for a url without a geometry, and the passes skip it.
  std::vector<C_Geometry*> found(geometryUrls_.size(), nullptr);
  for (size_t i = 0; i < geometryUrls_.size(); ++i) {
    found[i] = findGeometry(geometryUrls_[i].c_str());
    if (!found[i]) continue;
    if (found[i]->isConvex()) ++convexCount_;
    else ++nonConvexCount_;
  }
  collection_ = new ScnPhysicsCollection();
  collection_->mId = internString(fileName);
  // Pass 0 makes the convex meshes and pass 1 the triangle meshes. A pass for which nothing was
  // counted is left out.
  for (int pass = 0; pass < 2; ++pass) {
    bool convexPass = pass == 0;
    if ((convexPass ? convexCount_ : nonConvexCount_) == 0) continue;
    for (C_Geometry* g : found) {
      if (!g || g->isConvex() != convexPass) continue;
      // A fresh welder for each geometry, so point indices start at 0 in each mesh and points are
      // not shared between meshes.
      PointWelder welder;
      ScnTriangleArray tris;
      std::set<const C_Geometry*> visiting;
      gather(g, welder, tris, visiting);
      if (convexPass) {
        HullRequest req;
        req.flags = kHullTriangles;
        req.pointCount = uint32_t(welder.points.size());
        // Taking the address of element 0 is not allowed on an empty vector, so a geometry without
        // points passes null and a count of 0.
        req.points = welder.points.empty() ? nullptr : &welder.points[0].x;
        req.stride = sizeof(ScnVec3);
        req.mergeTolerance = 0.001f;
        req.skinWidth = 0.01f;
        req.maxVertices = 32;
        HullOutput out;
        // Without a hull there is no mesh record, and shapes that name this geometry are then
        // dropped by makeShape. The other geometries are still built.
        if (buildConvexHull(req, out) != 0) continue;
        ScnConvexMeshDesc& m = collection_->mConvexMeshes.add();
        m.mId = internString(g->id);
        // The record holds the hull's own vertices and faces. The gathered triangles in tris are
        // not used in this pass; only the welded points went into the hull.
        for (uint32_t i = 0; i < out.vertexCount; ++i)
          m.mPoints.push_back({out.vertices[i * 3], out.vertices[i * 3 + 1], out.vertices[i * 3 + 2]});
        for (uint32_t f = 0; f < out.faceCount; ++f) {
          ScnTriangle t;
          for (int k = 0; k < 3; ++k) t.v[k] = out.indices[f * 3 + uint32_t(k)];
          m.mTriangles.push_back(t);
        }
        releaseHullOutput(out);
      } else {
        ScnTriangleMeshDesc& m = collection_->mTriangleMeshes.add();
        m.mId = internString(g->id);
        m.mSimpleMesh.mPoints = std::move(welder.points);
        m.mSimpleMesh.mTriangles = std::move(tris);
      }
    }
  }
  // Added whether or not the document has any physics, so after a successful parse the collection
  // has this one scene.
  scene_ = &collection_->mScenes.add();
  scene_->mId = internString("collada_scene");
  // The first physics scene in the library gives the gravity. If there is none, the scene record
  // keeps the gravity it was created with.
  if (physicsScenes_ && !physicsScenes_->scenes.empty()) {
    const float* g = physicsScenes_->scenes[0]->gravity;
    scene_->gravity = {g[0], g[1], g[2]};
  }
  if (materials_)
    for (auto& pm : materials_->materials) {
      ScnMaterialDesc& m = scene_->mMaterials.add();
      m.mId = internString(pm->id);
      // Uses the same function as findMaterialIndex, so the index stored with a material and the
      // one written into its shapes agree.
      m.mMaterialIndex = uint16_t(MaterialIndexOf(*pm));
      m.dynamicFriction = pm->dynamicFriction;
      m.staticFriction = pm->staticFriction;
      m.restitution = pm->restitution;
    }
  // Physics scenes take effect by being instanced in the document's scene element; without that
  // element no actors or joints are made.
  if (sceneObject_)
    for (auto& psi : sceneObject_->physicsInstances) {
      C_PhysicsScene* ps = findPhysicsScene(psi->url);
      if (!ps) continue;
      for (auto& mi : ps->instances) {
        // Each top-level instance starts with an empty path and the identity pose, so one model
        // can be instanced many times from here.
        std::set<const C_PhysicsModel*> visiting;
        instance(*mi, Pose(), visiting);
      }
    }
}

ScnPhysicsCollection* importColladaFile(const char* fileName, void* memory, size_t length) {
  ColladaImport importer(fileName, memory, length);
  // The importer is destroyed on return together with the document model. The records do not point
  // into it, because their names were passed through internString and not taken over from the
  // model's own texts.
  return importer.take();
}

}  // namespace SCN
