// The COLLADA 1.4 physics document writer: one pass over the collection printing
// fixed line templates (tabs, blanks and CRLF exactly as other tools expect them).
// Names, ids and the file name are escaped as XML requires; every write is checked.
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "SceneIO/ScnCollada.h"
#include "SceneIO/ScnStreamFile.h"

namespace SCN {

namespace {

// Flag bits of the records, as the physics layer numbers them.
constexpr uint32_t kBodyDisableGravity = 1, kBodyKinematic = 128, kBodyPoseSleepTest = 512,
                   kBodyFilterSleepVel = 1024;
// Each constant is a single bit, so a record's flags word can hold several at once and is tested
// with &; an actor flags value of 5 means collision disabled and lock_com set, with response left
// on.
constexpr uint32_t kActorDisableCollision = 1, kActorDisableResponse = 2, kActorLockCom = 4;
constexpr uint32_t kShapeDisableCollision = 16;
constexpr uint32_t kJointCollisionEnabled = 1;
constexpr float kRadToDeg = 57.29578f;

// Works one character at a time from the source, so the '&' of an entity it has just added is
// never escaped again: "a<b&c" gives "a&lt;b&amp;c". A null text counts as empty, which lets
// callers pass optional names straight in. Apostrophes pass unchanged, so attribute values built
// from the result must stay in double quotes, as they are in the templates here.
std::string Escape(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  }
  return out;
}

// A generated id as it goes into an id-like attribute: blanks become '_'.
std::string IdText(const std::string& id) {
  // Escaping comes first; no entity text contains a blank, so the replacement below cannot damage
  // one.
  std::string s = Escape(id.c_str());
  for (char& c : s)
    if (c == ' ') c = '_';
  return s;
}

// Callers pass the result of a mask test, and any nonzero value converts to true: 512 & 512 prints
// "true" just as 1 & 1 does.
const char* Bool(bool b) { return b ? "true" : "false"; }

// Holds the state of one export: the collection being read, the target stream, the generated ids
// and the ring of number texts. It borrows the collection and the stream and neither frees nor
// closes them, so both must outlive it. Output goes through line(), which is what lets the single
// ok flag stand for the whole document.
class Writer {
 public:
  Writer(ScnPhysicsCollection& c, StreamFile* f) : c_(c), f_(f) {}

  // Starts true and is only ever set to false, so one failed write anywhere stays visible at the
  // end. Printing does not stop on a failure; later lines are still attempted, and a false result
  // can therefore leave a partial document behind.
  bool ok = true;

  // Formats in two passes, first to learn the length and then into a string of that size, so long
  // names are not cut off. The attribute counts the hidden this pointer as argument 1, hence 2 for
  // the format and 3 for the first value. Texts from c_str() on a temporary are fine as arguments,
  // because the temporary lives until the call returns.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    // Formatting uses up a va_list, so the measuring pass runs on a copy and leaves args untouched
    // for the real pass.
    va_list copy;
    va_copy(copy, args);
    int len = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length reports a formatting error; the line is dropped and the export marked as
    // failed. args still has to be ended on this early exit.
    if (len < 0) {
      ok = false;
      va_end(args);
      return;
    }
    std::string text(size_t(len), '\0');
    // The size passed is one more than the string's length because vsnprintf also stores a
    // terminating zero; that lands on the string's own terminator.
    std::vsnprintf(&text[0], text.size() + 1, format, args);
    va_end(args);
    // With an item size of 1 the stream's result is a byte count, so a short write shows up as a
    // failure too. Empty text skips the stream altogether.
    if (!text.empty() && f_->write(text.data(), 1, text.size()) != text.size()) ok = false;
  }

  // The rotating number texts: each call gives a fresh text.
  const char* F(float v) {
    // The ring has 16 slots, so a returned text stays valid for the next 15 calls and one line()
    // may use up to 16 of them; the fullest lines here use four. Do not keep the pointer beyond
    // the line it was made for.
    char(&b)[64] = buffers_[next_++ % 16];
    return colladaFloatText(v, b);
  }

  // Prints a pose as a translate line and a rotate line, each indented by n blanks. The 3x3
  // matrix, stored row by row, is turned into a quaternion (x, y, z, w) and that into an axis and
  // an angle in degrees. It expects a pure rotation; scale or skew would upset the square roots. A
  // quarter turn about Z gives w = z = 0.7071, and so axis 0 0 1 with angle 90.
  void pose(const ScnMat34& p, int n) {
    const float* m = p.M.m;
    auto M = [&](int r, int c) { return m[r * 3 + c]; };
    float x, y, z, w;
    float T = M(0, 0) + M(1, 1) + M(2, 2);
    // The trace T equals 4w² - 1 for a rotation. When it is not negative, s is at least 1, so
    // dividing by it is well behaved. For the quarter turn about Z, T = 1, s = 1.4142, f =
    // 0.35355, w = 0.7071 and z = (1 - -1) * f = 0.7071.
    if (T >= 0) {
      float s = std::sqrt(T + 1), f = 0.5f / s;
      w = s / 2, x = (M(2, 1) - M(1, 2)) * f, y = (M(0, 2) - M(2, 0)) * f,
      z = (M(1, 0) - M(0, 1)) * f;
    } else {
      // With a negative trace w is small, so the root is taken from the largest diagonal element
      // instead, which keeps s well away from zero. A half turn about X has the diagonal 1, -1,
      // -1: T = -1, big stays 0, s = 2, x = 1 and w = 0, giving 180 degrees.
      int big = 0;
      if (M(1, 1) > M(0, 0)) big = 1;
      if (M(2, 2) > std::fmax(M(0, 0), M(1, 1))) big = 2;
      if (big == 0) {
        float s = std::sqrt(M(0, 0) - M(1, 1) - M(2, 2) + 1), f = 0.5f / s;
        x = s / 2, y = (M(1, 0) + M(0, 1)) * f, z = (M(2, 0) + M(0, 2)) * f,
        w = (M(2, 1) - M(1, 2)) * f;
      } else if (big == 1) {
        float s = std::sqrt(M(1, 1) - M(0, 0) - M(2, 2) + 1), f = 0.5f / s;
        y = s / 2, x = (M(1, 0) + M(0, 1)) * f, z = (M(2, 1) + M(1, 2)) * f,
        w = (M(0, 2) - M(2, 0)) * f;
      } else {
        float s = std::sqrt(M(2, 2) - M(0, 0) - M(1, 1) + 1), f = 0.5f / s;
        z = s / 2, x = (M(2, 0) + M(0, 2)) * f, y = (M(2, 1) + M(1, 2)) * f,
        w = (M(1, 0) - M(0, 1)) * f;
      }
    }
    // acos is defined only on -1 to 1, so values at or beyond the ends take their limit directly.
    // The result is half the rotation angle.
    float a = w >= 1 ? 0.0f : (w <= -1 ? float(M_PI) : std::acos(w));
    // This is the sine of the half angle, which is also the length of (x, y, z); dividing by it
    // below makes the axis a unit vector.
    float r = std::sqrt(1 - w * w);
    // With no rotation there is no axis to recover, so the X axis with angle 0 is printed rather
    // than dividing by zero.
    float ax = 1, ay = 0, az = 0, angle = 0;
    if (r != 0) {
      ax = x / r, ay = y / r, az = z / r;
      angle = 2 * a * kRadToDeg;
      if (ax == 0 && ay == 0 && az == 0) ax = 1;
    }
    std::string ind(size_t(n), ' ');
    line("%s<translate>%s\t%s %s</translate>\r\n", ind.c_str(), F(p.t.x), F(p.t.y), F(p.t.z));
    line("%s<rotate>%s %s\t%s\t %s</rotate>\r\n", ind.c_str(), F(ax), F(ay), F(az), F(angle));
  }

  void write(const char* fileName);

 private:
  void head(const char* fileName);
  void fixedLibraries();
  void geometry(const char* id, const ScnVec3Array& points, const ScnTriangleArray& tris,
                bool convex);
  void rigidBody(ScnActorDesc& a, int s);
  void shape(ScnShapeRecord& shape, int s);
  void constraint(ScnJointRecord& j, ScnSceneDesc& scene, int s);
  void instanceModel(ScnSceneDesc& scene, int s);
  ScnActorDesc* actorById(ScnSceneDesc& scene, const char* id);
  // The map's [] adds an empty id for a record it does not know, so write() has to fill ids_
  // before anything asks. The reference stays good until ids_ is cleared.
  const std::string& idOf(const void* record) { return ids_[record]; }

  ScnPhysicsCollection& c_;
  StreamFile* f_;
  char buffers_[16][64];
  unsigned next_ = 0;
  // Keyed by the address of the actor or joint record, so the records must stay where they are for
  // the length of the export.
  std::unordered_map<const void*, std::string> ids_;
};

// Compares id texts one by one within a single scene, and the first match wins. Null ids on either
// side never match. What a null result means is up to the caller: constraint() attaches to the
// world, while instanceModel() leaves the pair out.
ScnActorDesc* Writer::actorById(ScnSceneDesc& scene, const char* id) {
  if (!id) return nullptr;
  for (auto& a : scene.mActors.items)
    if (a->mId && !std::strcmp(a->mId, id)) return a.get();
  return nullptr;
}

void Writer::head(const char* fileName) {
  line("<?xml\tversion=\"1.0\"\tencoding=\"utf-8\"?>\r\n");
  line("<COLLADA version=\"1.4.0\" xmlns=\"%s\">\r\n", kColladaNamespace);
  line("\t<asset>\r\n");
  line("\t\t<contributor>\r\n");
  line("\t\t\t<author>ScnStream2 converter</author>\r\n");
  line("\t\t\t<authoring_tool>Kavel\tengine\tphysics\texporter</authoring_tool>\r\n");
  line("\t\t\t<comments>physics\tscene\texport</comments>\r\n");
  // A null file name passes through Escape() and leaves an empty source_data element.
  line("\t\t\t<source_data>%s</source_data>\r\n", Escape(fileName).c_str());
  line("\t\t</contributor>\r\n");
  line("\t\t<unit\tmeter=\"1\"\tname=\"meter\"/>\r\n");
  line("\t\t<up_axis>Y_UP</up_axis>\r\n");
  line("\t</asset>\r\n");
}

// Prints the one visual material and its effect, which do not depend on the collection. The id
// "Material" is the name the triangles in geometry() refer to, so the two must change together.
void Writer::fixedLibraries() {
  static const char* const kLines[] = {
      "\t <library_materials>\r\n",
      "\t\t\t<material\tid=\"Material\"\tname=\"Material\">\r\n",
      "\t\t\t\t <instance_effect\turl=\"#Material-fx\"></instance_effect>\r\n",
      "\t\t\t</material>\r\n",
      "\t </library_materials>\r\n",
      "\t <library_effects>\r\n",
      "\t\t\t<effect\tid=\"Material-fx\" name=\"Material\">\r\n",
      "\t\t\t\t <profile_COMMON>\r\n",
      "\t\t\t\t\t\t<technique id=\"Material-fx-COMMON\" sid=\"COMMON\">\r\n",
      "\t\t\t\t\t\t\t <phong>\r\n",
      "\t\t\t\t\t\t\t\t\t<ambient>\r\n",
      "\t\t\t\t\t\t\t\t\t\t <color>0.803922 0.588235\t0.92549\t1</color>\r\n",
      "\t\t\t\t\t\t\t\t\t</ambient>\r\n",
      "\t\t\t\t\t\t\t\t\t<diffuse>\r\n",
      "\t\t\t\t\t\t\t\t\t\t <color>0.803922 0.588235\t0.92549\t1</color>\r\n",
      "\t\t\t\t\t\t\t\t\t</diffuse>\r\n",
      "\t\t\t\t\t\t\t\t\t<specular>\r\n",
      "\t\t\t\t\t\t\t\t\t\t <color>0.631373 0.631373\t0.631373 1</color>\r\n",
      "\t\t\t\t\t\t\t\t\t</specular>\r\n",
      "\t\t\t\t\t\t\t\t\t<shininess>\r\n",
      "\t\t\t\t\t\t\t\t\t\t <float>1</float>\r\n",
      "\t\t\t\t\t\t\t\t\t</shininess>\r\n",
      "\t\t\t\t\t\t\t\t\t<reflective>\r\n",
      "\t\t\t\t\t\t\t\t\t\t <color>0\t0\t0\t1</color>\r\n",
      "\t\t\t\t\t\t\t\t\t</reflective>\r\n",
      "\t\t\t\t\t\t\t\t\t<transparent>\r\n",
      "\t\t\t\t\t\t\t\t\t\t <color>1\t1\t1\t1</color>\r\n",
      "\t\t\t\t\t\t\t\t\t</transparent>\r\n",
      "\t\t\t\t\t\t\t\t\t<transparency>\r\n",
      "\t\t\t\t\t\t\t\t\t\t <float>0</float>\r\n",
      "\t\t\t\t\t\t\t\t\t</transparency>\r\n",
      "\t\t\t\t\t\t\t </phong>\r\n",
      "\t\t\t\t\t\t</technique>\r\n",
      "\t\t\t\t </profile_COMMON>\r\n",
      "\t\t\t</effect>\r\n",
      "\t </library_effects>\r\n"};
  // Passed as data through "%s", so a percent sign added to the table would be printed as it is
  // and not read as a format.
  for (const char* l : kLines) line("%s", l);
}

// Prints one mesh under ids built from rawId: the accessor points at the position array, the
// vertices at the source and the triangles at the vertices. Each of those ids has to be spelled
// the same in both places or the chain breaks. The convex flag changes only the enclosing element.
void Writer::geometry(const char* rawId, const ScnVec3Array& points, const ScnTriangleArray& tris,
                      bool convex) {
  // Blanks are kept here, unlike in IdText(). shape() builds its instance_geometry url with the
  // same Escape() call, so both spellings agree.
  std::string m = Escape(rawId);
  const char* id = m.c_str();
  line("\t\t<geometry\tid=\"%s-Mesh\" name=\"%s-Mesh\">\r\n", id, id);
  // A mesh without points or without triangles still gets its geometry element, left empty, so
  // that a url naming it finds a target.
  if (!points.empty() && !tris.empty()) {
    line(convex ? "\t\t\t<convex_mesh>\r\n" : "\t\t\t<mesh>\r\n");
    line("\t\t\t\t<source\tid=\"%s-Position\">\r\n", id);
    // The count is in floats, three for each point, while the accessor below counts points: 8
    // points give 24 here and 8 there.
    line("\t\t\t\t\t<float_array count=\"%d\"\tid=\"%s-Position-array\">\r\n",
         int(points.size() * 3), id);
    line("\t\t\t\t\t\t");
    for (size_t i = 0; i < points.size(); ++i) {
      line("%s %s\t%s\t", F(points[i].x), F(points[i].y), F(points[i].z));
      // Starts a new row after every fourth point except the last one, since the closing line
      // break follows the loop. Eight points give one break here, after the fourth.
      if ((i + 1) % 4 == 0 && i + 1 < points.size()) line("\r\n\t\t\t\t\t\t");
    }
    line("\r\n");
    line("\t\t\t\t\t</float_array>\r\n");
    line("\t\t\t\t\t<technique_common>\r\n");
    line("\t\t\t\t\t\t<accessor\tcount=\"%d\" source=\"#%s-Position-array\" stride=\"3\">\r\n",
         int(points.size()), id);
    line("\t\t\t\t\t\t\t<param name=\"X\"\ttype=\"float\"/>\r\n");
    line("\t\t\t\t\t\t\t<param name=\"Y\"\ttype=\"float\"/>\r\n");
    line("\t\t\t\t\t\t\t<param name=\"Z\"\ttype=\"float\"/>\r\n");
    line("\t\t\t\t\t\t</accessor>\r\n");
    line("\t\t\t\t\t </technique_common>\r\n");
    line("\t\t\t\t </source>\r\n");
    line("\t\t\t\t<vertices\tid=\"%s-Vertex\">\r\n", id);
    line("\t\t\t\t\t<input semantic=\"POSITION\" source=\"#%s-Position\"/>\r\n", id);
    line("\t\t\t\t</vertices>\r\n");
    line("\t\t\t\t<triangles material=\"Material\" count=\"%d\">\r\n", int(tris.size()));
    line("\t\t\t\t\t<input offset=\"0\"\tsemantic=\"VERTEX\"\tsource=\"#%s-Vertex\"/>\r\n", id);
    line("\t\t\t\t <p>");
    for (size_t i = 0; i < tris.size(); ++i) {
      line("%u %u\t%u\t", tris[i].v[0], tris[i].v[1], tris[i].v[2]);
      // Unlike the point loop, this also breaks after the last triangle when the count divides by
      // four, so 8 triangles give two breaks.
      if ((i + 1) % 4 == 0) line("\r\n\t\t\t\t ");
    }
    line("</p>\r\n");
    line("\t\t\t\t</triangles>\r\n");
    line(convex ? "\t\t\t</convex_mesh>\r\n" : "\t\t\t</mesh>\r\n");
  }
  line("\t\t</geometry>\r\n");
}

// Prints what every shape shares, then the geometry its kind calls for. s is the scene's index and
// is needed for the material url.
void Writer::shape(ScnShapeRecord& rec, int s) {
  ScnShapeDesc& sh = rec.shape;
  line("\t\t\t\t\t<shape>\r\n");
  pose(sh.localPose, 12);
  // Must match the id write() gives the material: index 3 in scene 1 is "pmat3_1-PhysicsMaterial"
  // in both places. The scene number keeps equal indices of different scenes apart.
  line("\t\t\t\t\t\t<instance_physics_material url=\"#pmat%d_%d-PhysicsMaterial\"/>\r\n",
       int(sh.materialIndex), s);
  // A positive mass wins; zero or less means it is not set, and the density is printed instead.
  if (sh.mShapeMass > 0) line("\t\t\t\t\t <mass>%s</mass>\r\n", F(sh.mShapeMass));
  else line("\t\t\t\t\t <density>%s</density>\r\n", F(sh.mShapeDensity));
  line("\t\t\t\t\t <extra>\r\n");
  line("\t\t\t\t\t\t <technique\tprofile=\"PhysX\">\r\n");
  line("\t\t\t\t\t\t\t <group>%d</group>\r\n", int(sh.group));
  line("\t\t\t\t\t\t\t <skinWidth>%s</skinWidth>\r\n", F(sh.skinWidth));
  line("\t\t\t\t\t\t\t <disable_collision>%s</disable_collision>\r\n",
       Bool(sh.shapeFlags & kShapeDisableCollision));
  line("\t\t\t\t\t\t </technique>\r\n");
  line("\t\t\t\t\t </extra>\r\n");
  // The kind decides which record type the static_cast below assumes, with no check at run time,
  // so each case must cast to the type that belongs to its kind.
  switch (rec.kind()) {
    case SC_NxPlaneShapeDesc: {
      auto& p = static_cast<ScnPlaneShapeDesc&>(rec);
      line("\t\t\t\t\t\t<plane>\r\n");
      line("\t\t\t\t\t\t\t<equation>%s %s\t%s %s</equation>\r\n", F(p.normal.x), F(p.normal.y),
           F(p.normal.z), F(p.d));
      line("\t\t\t\t\t\t</plane>\r\n");
      break;
    }
    case SC_NxSphereShapeDesc:
      line("\t\t\t\t\t\t<sphere>\r\n");
      line("\t\t\t\t\t\t\t<radius>%s</radius>\r\n", F(static_cast<ScnSphereShapeDesc&>(rec).radius));
      line("\t\t\t\t\t\t</sphere>\r\n");
      break;
    case SC_NxCapsuleShapeDesc: {
      auto& c = static_cast<ScnCapsuleShapeDesc&>(rec);
      line("\t\t\t\t\t\t<capsule>\r\n");
      // The element takes two radii and the record has one, so the same value is printed twice.
      line("\t\t\t\t\t\t\t<radius>%s %s</radius>\r\n", F(c.radius), F(c.radius));
      line("\t\t\t\t\t\t\t<height>%s</height>\r\n", F(c.height));
      line("\t\t\t\t\t\t</capsule>\r\n");
      break;
    }
    case SC_NxConvexShapeDesc: {
      const char* mesh = static_cast<ScnConvexShapeDesc&>(rec).mMeshData;
      // The url is printed only if the collection has a convex mesh with this id, which avoids a
      // reference to nothing. The inner break ends the search at the first match, so a repeated id
      // yields one url. Triangle meshes below are found in the same way in their own list.
      for (auto& m : c_.mConvexMeshes.items)
        if (mesh && m->mId && !std::strcmp(m->mId, mesh)) {
          line("\t\t\t\t\t\t<instance_geometry url=\"#%s-Mesh\"/>\r\n", Escape(m->mId).c_str());
          break;
        }
      break;
    }
    case SC_NxTriangleMeshShapeDesc: {
      const char* mesh = static_cast<ScnTriangleMeshShapeDesc&>(rec).mMeshData;
      for (auto& m : c_.mTriangleMeshes.items)
        if (mesh && m->mId && !std::strcmp(m->mId, mesh)) {
          line("\t\t\t\t\t\t<instance_geometry url=\"#%s-Mesh\"/>\r\n", Escape(m->mId).c_str());
          break;
        }
      break;
    }
    // For these two kinds only the common part above is printed, with no geometry element.
    case SC_NxWheelShapeDesc:
    case SC_NxHeightFieldShapeDesc:
      break;
    // Every kind not listed above is read as a box, so a new kind needs its own case before its
    // records may come here.
    default: {
      auto& b = static_cast<ScnBoxShapeDesc&>(rec);
      line("\t\t\t\t\t\t<box>\r\n");
      line("\t\t\t\t\t\t\t<half_extents>%s %s\t%s</half_extents>\r\n", F(b.dimensions.x),
           F(b.dimensions.y), F(b.dimensions.z));
      line("\t\t\t\t\t\t</box>\r\n");
    }
  }
  line("\t\t\t\t\t </shape>\r\n");
}

// Prints the body definition: shapes and mass in the common technique, engine settings in the
// PhysX extra. An actor without a body record is printed as not dynamic, and its damping, sleep
// and similar settings are left out.
void Writer::rigidBody(ScnActorDesc& a, int s) {
  std::string id = IdText(idOf(&a));
  // The sid comes from the generated id and the name from the actor, so actors with equal or
  // missing names still have different sids. Joints and instances refer to the sid.
  line("\t\t\t<rigid_body\tsid=\"%s-RigidBody\" name=\"%s\">\r\n", id.c_str(),
       Escape(a.name).c_str());
  line("\t\t\t\t<technique_common>\r\n");
  // The body's own material is that of its first shape; without shapes there is no first item to
  // read and the line is left out.
  if (!a.mShapes.items.empty())
    line("\t\t\t\t\t<instance_physics_material url=\"#pmat%d_%d-PhysicsMaterial\"/>\r\n",
         int(a.mShapes.items[0]->shape.materialIndex), s);
  for (auto& sh : a.mShapes.items) shape(*sh, s);
  const ScnBodyDesc& b = a.mBody;
  if (a.mHasBody) {
    line("\t\t\t\t\t <dynamic>true</dynamic>\r\n");
    // The same rule as for shapes, but the fallback density comes from the actor and not from its
    // body record.
    if (b.mass > 0) line("\t\t\t\t\t <mass>%s</mass>\r\n", F(b.mass));
    else line("\t\t\t\t\t <density>%s</density>\r\n", F(a.density));
    line("\t\t\t\t\t <mass_frame>\r\n");
    pose(b.massLocalPose, 12);
    line("\t\t\t\t\t</mass_frame>\r\n");
    line("\t\t\t\t\t<inertia>%s\t%s %s</inertia>\r\n", F(b.massSpaceInertia.x),
         F(b.massSpaceInertia.y), F(b.massSpaceInertia.z));
  } else {
    line("\t\t\t\t\t<dynamic>false</dynamic>\r\n");
    line("\t\t\t\t\t<mass>1</mass>\r\n");
  }
  line("\t\t\t\t\t</technique_common>\r\n");
  line("\t\t\t<extra>\r\n");
  line("\t\t\t\t<technique profile=\"PhysX\">\r\n");
  if (a.mHasBody) {
    line("\t\t\t\t\t\t<wakeUpCounter>%s</wakeUpCounter>\r\n", F(b.wakeUpCounter));
    line("\t\t\t\t\t\t<linearDamping>%s</linearDamping>\r\n", F(b.linearDamping));
    line("\t\t\t\t\t\t<angularDamping>%s</angularDamping>\r\n", F(b.angularDamping));
    line("\t\t\t\t\t\t<maxAngularVelocity>%s</maxAngularVelocity>\r\n", F(b.maxAngularVelocity));
    line("\t\t\t\t\t\t<sleepLinearVelocity>%s</sleepLinearVelocity>\r\n",
         F(b.sleepLinearVelocity));
    line("\t\t\t\t\t\t<sleepAngularVelocity>%s</sleepAngularVelocity>\r\n",
         F(b.sleepAngularVelocity));
    line("\t\t\t\t\t\t<solverIterationCount>%d</solverIterationCount>\r\n",
         int(b.solverIterationCount));
    line("\t\t\t\t\t\t<disable_gravity>%s</disable_gravity>\r\n",
         Bool(b.flags & kBodyDisableGravity));
    line("\t\t\t\t\t\t<kinematic>%s</kinematic>\r\n", Bool(b.flags & kBodyKinematic));
    line("\t\t\t\t\t\t<pose_sleep_test>%s</pose_sleep_test>\r\n",
         Bool(b.flags & kBodyPoseSleepTest));
    line("\t\t\t\t\t\t<filter_sleep_velocity>%s</filter_sleep_velocity>\r\n",
         Bool(b.flags & kBodyFilterSleepVel));
  }
  line("\t\t\t\t\t<group>%d</group>\r\n", int(a.group));
  line("\t\t\t\t\t<disable_collision>%s</disable_collision>\r\n",
       Bool(a.flags & kActorDisableCollision));
  line("\t\t\t\t\t<disable_response>%s</disable_response>\r\n",
       Bool(a.flags & kActorDisableResponse));
  line("\t\t\t\t\t<lock_com>%s</lock_com>\r\n", Bool(a.flags & kActorLockCom));
  line("\t\t\t\t</technique>\r\n");
  line("\t\t\t</extra>\r\n");
  line("\t\t\t </rigid_body>\r\n");
}

// Builds a joint frame whose columns are the normal, the cross product of axis and normal, and the
// axis, with the anchor as origin. Normal and axis should be unit length and at right angles,
// because pose() expects a pure rotation. Normal (1, 0, 0) with axis (0, 0, 1) gives (0, 1, 0) for
// the middle column and so the identity.
ScnMat34 Frame(const ScnVec3& normal, const ScnVec3& axis, const ScnVec3& anchor) {
  ScnVec3 c{axis.y * normal.z - axis.z * normal.y, axis.z * normal.x - axis.x * normal.z,
            axis.x * normal.y - axis.y * normal.x};
  ScnMat34 p;
  const ScnVec3* cols[3] = {&normal, &c, &axis};
  for (int col = 0; col < 3; ++col) {
    p.M.m[0 * 3 + col] = cols[col]->x;
    p.M.m[1 * 3 + col] = cols[col]->y;
    p.M.m[2 * 3 + col] = cols[col]->z;
  }
  p.t = anchor;
  return p;
}

// Prints one joint: its two attachments, limits and springs for any kind, and drives and
// projection for a D6 joint. The actors are looked up in the joint's own scene only.
void Writer::constraint(ScnJointRecord& j, ScnSceneDesc& scene, int s) {
  ScnJointDesc& jd = j.joint;
  std::string id = IdText(idOf(&j));
  line("\t\t\t<rigid_constraint\tsid=\"%s-RigidConstraint\" name=\"%s\">\r\n", id.c_str(),
       Escape(jd.name).c_str());
  ScnActorDesc* a0 = actorById(scene, jd.mActor0);
  ScnActorDesc* a1 = actorById(scene, jd.mActor1);
  // An actor id that is null or not found in the scene attaches this side to the world; the frame
  // below is printed either way.
  if (a0)
    line("\t\t\t\t<ref_attachment\trigid_body=\"%s-RigidBody\"\tname=\"%s\">\r\n",
         IdText(idOf(a0)).c_str(), Escape(a0->name).c_str());
  else line("\t\t\t\t <ref_attachment node=\"@world\">\r\n");
  pose(Frame(jd.localNormal0, jd.localAxis0, jd.localAnchor0), 10);
  line("\t\t\t\t</ref_attachment>\r\n");
  if (a1)
    line("\t\t\t\t<attachment\trigid_body=\"%s-RigidBody\"\tname=\"%s\">\r\n",
         IdText(idOf(a1)).c_str(), Escape(a1->name).c_str());
  else line("\t\t\t\t <attachment node=\"@world\">\r\n");
  pose(Frame(jd.localNormal1, jd.localAxis1, jd.localAnchor1), 10);
  line("\t\t\t\t</attachment>\r\n");
  line("\t\t\t\t<technique_common>\r\n");
  line("\t\t\t\t\t<enabled>1</enabled>\r\n");
  // The sense is turned round: a joint with collision enabled between its bodies must not let them
  // interpenetrate, so the set bit prints "false".
  line("\t\t\t\t\t<interpenetrate>%s</interpenetrate>\r\n",
       (jd.jointFlags & kJointCollisionEnabled) ? "false" : "true");

  // These defaults stand for any joint that is not D6: all limits 0 to 0, stiffness 1 and no
  // damping.
  float lmin[3] = {0, 0, 0}, lmax[3] = {0, 0, 0}, amin[3] = {0, 0, 0}, amax[3] = {0, 0, 0};
  float lspring[3] = {1, 0, 0}, aspring[3] = {1, 0, 0};
  auto* d6 = j.kind() == SC_NxD6JointDesc ? static_cast<ScnD6JointDesc*>(&j) : nullptr;
  if (d6) {
    // Turns a motion mode into a range: 0 is locked, 1 is limited to lo..hi and 2 is free. The
    // free case uses FLT_MIN and FLT_MAX as markers, which colladaFloatText() prints as -INF and
    // INF. Any other mode is treated as locked.
    auto axis = [](uint32_t motion, float lo, float hi, float& mn, float& mx) {
      if (motion == 0) mn = mx = 0;
      else if (motion == 1) mn = lo, mx = hi;
      else if (motion == 2) mn = FLT_MIN, mx = FLT_MAX;
      else mn = mx = 0;
    };
    // One linear limit serves all three axes and is symmetric: a value of 0.5 with xMotion 1 gives
    // -0.5 to 0.5 on X, while a locked Y stays 0 to 0.
    float lv = d6->linearLimit.value;
    axis(d6->xMotion, -lv, lv, lmin[0], lmax[0]);
    axis(d6->yMotion, -lv, lv, lmin[1], lmax[1]);
    axis(d6->zMotion, -lv, lv, lmin[2], lmax[2]);
    // Swing limits are symmetric as well and converted to degrees, so 0.7854 gives about -45 to
    // 45. Twist, in the third slot, has separate low and high values.
    axis(d6->swing1Motion, -d6->swing1Limit.value * kRadToDeg, d6->swing1Limit.value * kRadToDeg,
         amin[0], amax[0]);
    axis(d6->swing2Motion, -d6->swing2Limit.value * kRadToDeg, d6->swing2Limit.value * kRadToDeg,
         amin[1], amax[1]);
    axis(d6->twistMotion, d6->twistLimit.low.value * kRadToDeg,
         d6->twistLimit.high.value * kRadToDeg, amin[2], amax[2]);
    lspring[0] = d6->linearLimit.spring, lspring[1] = d6->linearLimit.damping,
    lspring[2] = d6->linearLimit.restitution;
    auto take = [&](const ScnJointLimitSoftDesc& l) {
      aspring[0] = l.spring, aspring[1] = l.damping, aspring[2] = l.restitution;
    };
    // There is one angular spring for three angular axes, so the order decides: each limited axis
    // overwrites the one before, and twist beats swing1, which beats swing2. If none is limited,
    // the 1, 0, 0 default stays.
    if (d6->swing2Motion == 1) take(d6->swing2Limit);
    if (d6->swing1Motion == 1) take(d6->swing1Limit);
    if (d6->twistMotion == 1) take(d6->twistLimit.low);
  }
  line("\t\t\t\t\t<limits>\r\n");
  line("\t\t\t\t\t\t<linear>\r\n");
  line("\t\t\t\t\t\t\t<min>%s\t%s %s</min>\r\n", F(lmin[0]), F(lmin[1]), F(lmin[2]));
  line("\t\t\t\t\t\t\t<max>%s\t%s %s</max>\r\n", F(lmax[0]), F(lmax[1]), F(lmax[2]));
  line("\t\t\t\t\t\t </linear>\r\n");
  line("\t\t\t\t\t\t<swing_cone_and_twist>\r\n");
  line("\t\t\t\t\t\t\t<min>%s\t%s %s</min>\r\n", F(amin[0]), F(amin[1]), F(amin[2]));
  line("\t\t\t\t\t\t\t<max>%s\t%s %s</max>\r\n", F(amax[0]), F(amax[1]), F(amax[2]));
  line("\t\t\t\t\t\t</swing_cone_and_twist>\r\n");
  line("\t\t\t\t\t</limits>\r\n");
  line("\t\t\t\t\t<spring>\r\n");
  const char* springNames[2] = {"linear", "angular"};
  float* springs[2] = {lspring, aspring};
  for (int k = 0; k < 2; ++k) {
    line("\t\t\t\t\t\t<%s>\r\n", springNames[k]);
    line("\t\t\t\t\t\t\t<stiffness>%s</stiffness>\r\n", F(springs[k][0]));
    line("\t\t\t\t\t\t\t<damping>%s</damping>\r\n", F(springs[k][1]));
    line("\t\t\t\t\t\t\t<target_value>%s</target_value>\r\n", F(springs[k][2]));
    line("\t\t\t\t\t\t</%s>\r\n", springNames[k]);
  }
  line("\t\t\t\t\t</spring>\r\n");
  line("\t\t\t\t</technique_common>\r\n");
  if (d6) {
    line("\t\t\t\t<extra>\r\n");
    line("\t\t\t\t\t<technique profile=\"PhysX\">\r\n");
    // The drives and the names run in parallel and are paired by index, so a change to one list
    // needs the same change in the other.
    const ScnJointDriveDesc* drives[6] = {&d6->xDrive,     &d6->yDrive,     &d6->zDrive,
                                          &d6->swingDrive, &d6->twistDrive, &d6->slerpDrive};
    const char* names[6] = {"xDrive", "yDrive", "zDrive", "swingDrive", "twistDrive", "slerpDrive"};
    for (int k = 0; k < 6; ++k) {
      const ScnJointDriveDesc& d = *drives[k];
      const char* type = d.driveType == 1   ? "NX_D6JOINT_DRIVE_POSITION"
                         : d.driveType == 2 ? "NX_D6JOINT_DRIVE_VELOCITY"
                         : d.driveType == 3 ? "NX_D6JOINT_DRIVE_POSITION+NX_D6JOINT_DRIVE_VELOCITY"
                                            : "UNKNOWN";
      line("\t\t\t\t\t<NxJointDriveDesc\tid=\"%s\">\r\n", names[k]);
      line("\t\t\t\t\t\t<driveType>%s</driveType>\r\n", type);
      line("\t\t\t\t\t\t<spring>%s</spring>\r\n", F(d.spring));
      line("\t\t\t\t\t\t<damping>%s</damping>\r\n", F(d.damping));
      line("\t\t\t\t\t\t<forceLimit>%s</forceLimit>\r\n", F(d.forceLimit));
      line("\t\t\t\t\t</NxJointDriveDesc>\r\n");
    }
    line("\t\t\t\t\t<drivePosition>%s\t%s %s</drivePosition>\r\n", F(d6->drivePosition.x),
         F(d6->drivePosition.y), F(d6->drivePosition.z));
    line("\t\t\t\t\t<driveOrientation>%s %s\t%s %s</driveOrientation>\r\n",
         F(d6->driveOrientation.x), F(d6->driveOrientation.y), F(d6->driveOrientation.z),
         F(d6->driveOrientation.w));
    line("\t\t\t\t\t<driveLinearVelocity>%s\t%s %s</driveLinearVelocity>\r\n",
         F(d6->driveLinearVelocity.x), F(d6->driveLinearVelocity.y), F(d6->driveLinearVelocity.z));
    line("\t\t\t\t\t<driveAngularVelocity>%s %s\t%s</driveAngularVelocity>\r\n",
         F(d6->driveAngularVelocity.x), F(d6->driveAngularVelocity.y),
         F(d6->driveAngularVelocity.z));
    line(d6->projectionMode == 1 ? "\t\t\t\t\t\t<projectionMode>NX_JPM_POINT_MINDIST</projectionMode>\r\n"
                                 : "\t\t\t\t\t\t<projectionMode>NX_JPM_NONE</projectionMode>\r\n");
    line("\t\t\t\t\t\t<projectionDistance>%s</projectionDistance>\r\n",
         F(d6->projectionDistance));
    line("\t\t\t\t\t\t<projectionAngle>%s</projectionAngle>\r\n", F(d6->projectionAngle));
    line("\t\t\t\t\t<gearRatio>%s</gearRatio>\r\n", F(d6->gearRatio));
    line("\t\t\t\t\t</technique>\r\n");
    line("\t\t\t\t</extra>\r\n");
  }
  line("\t\t\t</rigid_constraint>\r\n");
}

// Prints a second model for the scene that instances the first one, "Scene<s>-PhysicsModel", and
// adds the starting state. The physics scene at the end of the document refers to this one.
void Writer::instanceModel(ScnSceneDesc& scene, int s) {
  line("\t\t<physics_model id=\"Scene%d-PhysicsInstance\">\r\n", s);
  line("\t\t\t<instance_physics_model\turl=\"#Scene%d-PhysicsModel\">\r\n", s);
  for (auto& a : scene.mActors.items) {
    std::string id = IdText(idOf(a.get()));
    // The target is the node that write() printed for this actor in the visual scene, and the body
    // is the sid from rigidBody(); all three are built from the same generated id.
    line("\t\t\t\t<instance_rigid_body target=\"#%s-Node\" body=\"%s-RigidBody\">\r\n", id.c_str(),
         id.c_str());
    // Only actors with a body have starting velocities; the others get an empty instance element.
    if (a->mHasBody) {
      const ScnBodyDesc& b = a->mBody;
      line("\t\t\t\t\t<technique_common>\r\n");
      line("\t\t\t\t\t\t<angular_velocity>%s %s\t%s</angular_velocity>\r\n",
           F(b.angularVelocity.x), F(b.angularVelocity.y), F(b.angularVelocity.z));
      line("\t\t\t\t\t\t<velocity>%s %s\t%s</velocity>\r\n", F(b.linearVelocity.x),
           F(b.linearVelocity.y), F(b.linearVelocity.z));
      line("\t\t\t\t\t</technique_common>\r\n");
    }
    line("\t\t\t\t</instance_rigid_body>\r\n");
  }
  for (auto& j : scene.mJoints.items)
    line("\t\t\t\t<instance_rigid_constraint constraint=\"%s-RigidConstraint\"/>\r\n",
         IdText(idOf(j.get())).c_str());
  line("\t\t\t<extra>\r\n");
  line("\t\t\t\t<technique profile=\"PhysX\">\r\n");
  for (size_t k = 0; k < scene.mPairFlags.items.size(); ++k) {
    ScnPairFlagDesc& pf = *scene.mPairFlags.items[k];
    ScnActorDesc* a0 = actorById(scene, pf.mActor0);
    ScnActorDesc* a1 = actorById(scene, pf.mActor1);
    // A pair counts only if both actors are in this scene. The printed number is the position in
    // the list, so a skipped pair leaves a gap: with the second of three missing, PairFlag_0 and
    // PairFlag_2 remain.
    if (!a0 || !a1) continue;
    line("\t\t\t\t\t<disable_collision id=\"PairFlag_%d\"\tbody1=\"%s-RigidBody\" "
         "body2=\"%s-RigidBody\"/>\r\n",
         int(k), IdText(idOf(a0)).c_str(), IdText(idOf(a1)).c_str());
  }
  line("\t\t\t\t</technique>\r\n");
  line("\t\t\t</extra>\r\n");
  line("\t\t\t</instance_physics_model>\r\n");
  line("\t\t</physics_model>\r\n");
}

// Numbers the records first and then prints the libraries in order, from the geometry and nodes to
// the physics models and the scene that refers to them. The order of the output follows the order
// of the calls, so moving a block moves it in the document.
void Writer::write(const char* fileName) {
  head(fileName);
  // Ids must exist before any body, node or joint is printed. They come from list positions, not
  // from names: the third actor is "Actor2" in the first scene and "Actor2_1" in the second, so
  // the suffix keeps scenes apart.
  for (size_t s = 0; s < c_.mScenes.items.size(); ++s) {
    ScnSceneDesc& scene = *c_.mScenes.items[s];
    char buf[64];
    for (size_t i = 0; i < scene.mActors.items.size(); ++i) {
      if (s == 0) std::snprintf(buf, sizeof buf, "Actor%d", int(i));
      else std::snprintf(buf, sizeof buf, "Actor%d_%d", int(i), int(s));
      ids_[scene.mActors.items[i].get()] = buf;
    }
    for (size_t i = 0; i < scene.mJoints.items.size(); ++i) {
      if (s == 0) std::snprintf(buf, sizeof buf, "Joint%d", int(i));
      else std::snprintf(buf, sizeof buf, "Joint%d_%d", int(i), int(s));
      ids_[scene.mJoints.items[i].get()] = buf;
    }
  }
  fixedLibraries();

  line("\t<library_geometries>\r\n");
  for (auto& m : c_.mConvexMeshes.items) geometry(m->mId, m->mPoints, m->mTriangles, true);
  for (auto& m : c_.mTriangleMeshes.items)
    geometry(m->mId, m->mSimpleMesh.mPoints, m->mSimpleMesh.mTriangles, false);
  line("\t</library_geometries>\r\n");

  line("\t<library_visual_scenes>\r\n");
  for (size_t s = 0; s < c_.mScenes.items.size(); ++s) {
    line("\t\t<visual_scene\tid=\"Scene%d-Visual\"\tname=\"Scene%d-Visual\">\r\n", int(s), int(s));
    for (auto& a : c_.mScenes.items[s]->mActors.items) {
      const std::string& id = idOf(a.get());
      line("\t\t\t<node\tid=\"%s-Node\" name=\"%s\" type=\"NODE\">\r\n", IdText(id).c_str(),
           Escape(id.c_str()).c_str());
      pose(a->globalPose, 8);
      line("\t\t\t</node>\r\n");
    }
    line("\t\t\t</visual_scene>\r\n");
  }
  // Each scene instance gets a node carrying its root pose; the physics scene below names these
  // nodes as parents by the same index.
  if (!c_.mSceneInstances.items.empty()) {
    line("\t\t<visual_scene\tid=\"SceneInstances\"\tname=\"SceneInstances\">\r\n");
    for (size_t i = 0; i < c_.mSceneInstances.items.size(); ++i) {
      ScnSceneInstanceDesc& si = *c_.mSceneInstances.items[i];
      line("\t\t\t<node\tid=\"SceneInstance%d-Node\"\tname=\"%s\"\ttype=\"NODE\">\r\n", int(i),
           Escape(si.mSceneName).c_str());
      pose(si.mRootNode, 8);
      line("\t\t\t</node>\r\n");
    }
    line("\t\t\t</visual_scene>\r\n");
  }
  line("\t</library_visual_scenes>\r\n");

  // Materials carry their material index in the id, so that shapes (which name
  // materials by index) find theirs whatever the list order.
  line("\t<library_physics_materials>\r\n");
  for (size_t s = 0; s < c_.mScenes.items.size(); ++s)
    for (auto& m : c_.mScenes.items[s]->mMaterials.items) {
      char p[80];
      // 80 characters hold the fixed text plus two full-length ints, so the id is not cut short.
      std::snprintf(p, sizeof p, "pmat%d_%d-PhysicsMaterial", int(m->mMaterialIndex), int(s));
      line("\t\t<physics_material\tid=\"%s\"\tname=\"%s\">\r\n", p, p);
      line("\t\t\t<technique_common>\r\n");
      line("\t\t\t\t<dynamic_friction>%s</dynamic_friction>\r\n", F(m->dynamicFriction));
      line("\t\t\t\t<restitution>%s</restitution>\r\n", F(m->restitution));
      line("\t\t\t\t<static_friction>%s</static_friction>\r\n", F(m->staticFriction));
      line("\t\t\t</technique_common>\r\n");
      line("\t\t</physics_material>\r\n");
    }
  line("\t</library_physics_materials>\r\n");

  line("\t<library_physics_models>\r\n");
  for (size_t s = 0; s < c_.mScenes.items.size(); ++s) {
    ScnSceneDesc& scene = *c_.mScenes.items[s];
    line("\t\t<physics_model id=\"Scene%d-PhysicsModel\">\r\n", int(s));
    // Bodies come before constraints, which refer to them by sid.
    for (auto& a : scene.mActors.items) rigidBody(*a, int(s));
    for (auto& j : scene.mJoints.items) constraint(*j, scene, int(s));
    line("\t\t</physics_model>\r\n");
  }
  for (size_t s = 0; s < c_.mScenes.items.size(); ++s) instanceModel(*c_.mScenes.items[s], int(s));
  line("\t</library_physics_models>\r\n");

  line("\t<library_physics_scenes>\r\n");
  line("\t\t<physics_scene id=\"SceneInstances-Physics\">\r\n");
  // Without scene instances each scene is used once, with no parent node. Otherwise each instance
  // is matched by name to the first scene with that id; two instances may use the same scene, and
  // an instance without a match adds nothing.
  if (c_.mSceneInstances.items.empty()) {
    for (size_t s = 0; s < c_.mScenes.items.size(); ++s)
      line("\t\t\t<instance_physics_model\turl=\"#Scene%d-PhysicsInstance\"/>\r\n", int(s));
  } else {
    for (size_t i = 0; i < c_.mSceneInstances.items.size(); ++i) {
      const char* name = c_.mSceneInstances.items[i]->mSceneName;
      for (size_t s = 0; s < c_.mScenes.items.size(); ++s) {
        const char* sid = c_.mScenes.items[s]->mId;
        if (name && sid && !std::strcmp(name, sid)) {
          line("\t\t\t<instance_physics_model\turl=\"#Scene%d-PhysicsInstance\" "
               "parent=\"#SceneInstance%d-Node\"/>\r\n",
               int(s), int(i));
          break;
        }
      }
    }
  }
  // The document has one gravity for all scenes, taken from the first; with no scenes it falls
  // back to -9.8 along Y, the up axis declared in head().
  ScnVec3 g{0, -9.8f, 0};
  if (!c_.mScenes.items.empty()) g = c_.mScenes.items[0]->gravity;
  line("\t\t\t<technique_common>\r\n");
  line("\t\t\t\t<gravity>%s\t%s %s</gravity>\r\n", F(g.x), F(g.y), F(g.z));
  line("\t\t\t</technique_common>\r\n");
  line("\t\t</physics_scene>\r\n");
  line("\t</library_physics_scenes>\r\n");

  line("\t<scene>\r\n");
  line("\t\t<instance_physics_scene\turl=\"#SceneInstances-Physics\"/>\r\n");
  line("\t</scene>\r\n");
  // Nothing after this point needs an id; calling idOf() later would return empty texts.
  ids_.clear();
  line("</COLLADA>\r\n");
}

}  // namespace

// Writes the text of a number into the caller's buffer and returns that buffer. FLT_MIN and
// FLT_MAX are markers for unlimited ranges and are compared exactly, so they have to be passed in
// unchanged and not scaled first.
const char* colladaFloatText(float value, char (&b)[64]) {
  if (value == FLT_MIN) return std::strcpy(b, "-INF");
  if (value == FLT_MAX) return std::strcpy(b, "INF");
  if (value == 1.0f) return std::strcpy(b, "1");
  // Negative zero compares equal to 0 as well, so a limit of -0 prints "0" and not "-0".
  if (value == 0.0f) return std::strcpy(b, "0");
  if (value == -1.0f) return std::strcpy(b, "-1");
  // Even the largest floats need 39 digits, a sign, a point and nine decimals, about 50
  // characters, so 64 are enough.
  std::snprintf(b, sizeof b, "%.9f", double(value));
  // Trailing zeros may go only when there is a point; without one they would be part of the number
  // or the text. 0.5 is formatted as "0.500000000" and becomes "0.5".
  if (std::strchr(b, '.')) {
    size_t n = std::strlen(b);
    while (n > 0 && b[n - 1] == '0') b[--n] = 0;
    // A whole number loses all its decimals above and is left with a bare point: 10 goes from
    // "10.000000000" to "10." and then to "10".
    if (n > 0 && b[n - 1] == '.') b[--n] = 0;
  }
  return b;
}

// Runs one export and returns true only if every line was formatted and written in full. A null
// collection or stream fails before anything is written, while fileName may be null. The stream is
// left open for the caller.
bool writeColladaDocument(ScnPhysicsCollection* collection, StreamFile* file, const char* fileName) {
  if (!collection || !file) return false;
  Writer w(*collection, file);
  w.write(fileName);
  return w.ok;
}

}  // namespace SCN
