#pragma once
// Writes scenes in the ASE dialect the map compiler reads: keyword lines at
// the fixed distances the reader expects and bare-number mesh data lines. The
// demo level generator and the compiler's tests make their scenes with it.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/D3DXMath.h"

namespace asewriter {

struct Material {
  std::string name;
  std::string bitmap;  // the bitmap token without quotes; empty: no diffuse map
  bool wiresize = false;
  bool twoSided = false;
  int filter = 0;               // 0 no line, 1 FILTER_ADD, 2 FILTER_SUB, 3 FILTER_NONE
  int selfIllum = -1;           // -1: no line
  int specularGlow = -1;        // -1: no line
  bool shine = false;           // a shine map
  bool opacity = false;         // an opacity map
  std::string reflect;          // reflection bitmap; empty: none
  // The surface lines (none by default): the lines themselves without their
  // tab, e.g. "*DETAIL_MAP \"C:\\game\\textures\\detail.dds\"" or "*ENV_BUMP 1".
  std::vector<std::string> surface;
  std::vector<Material> subs;   // a multi-material when not empty
  std::vector<int> subNumbers;  // the sub-material numbers (default 0, 1, ...)
};

struct Light {
  std::string name;
  std::string type = "Omni";  // "Omni", "Directional", "Target"
  std::string shadows = "Raytraced";
  int useLight = 1;
  float colour[3] = {1, 1, 1};
  float intensity = 1;
  float hotspot = 43, falloff = 45;
  bool targetDistance = false;  // a TDIST line instead of the attenuation lines
  float tdist = 240, attnStart = 80, attnEnd = 200;
  int specular = 1;
  D3DXVECTOR3 position{0, 0, 0}, target{0, 0, -100};  // scene space (Z up)
};

struct Face {
  int a = 0, b = 0, c = 0;
  int material = 0, sub = -1;
};

struct Object {
  std::string name;
  bool placed = false;             // a static or dynamic model: no mesh, only its matrix
  std::vector<D3DXVECTOR3> verts;  // scene space
  std::vector<Face> faces;
  std::vector<std::array<float, 2>> tverts;
  std::vector<std::array<int, 3>> tfaces;
  // Empty: computed from the corners (the same vector for face and vertices).
  std::vector<D3DXVECTOR3> faceNormals;
  // One smoothing group over the whole object: each vertex gets the unit sum
  // of the normals of the faces around it. Off: every vertex of a face gets
  // the face's own normal (faceted).
  bool smooth = false;
  D3DXMATRIX matrix;  // identity by default
};

struct Camera {
  std::string name = "camera";
  std::string type = "Target";
  std::vector<D3DXMATRIX> frames;
};

struct Scene {
  int firstFrame = 0, lastFrame = 100;
  bool hasAmbient = true;
  float ambient[3] = {0.1f, 0.1f, 0.1f};
  bool writeCounts = true;  // the object and light counts in the scene block
  std::vector<Material> materials;
  std::vector<Light> lights;
  std::vector<Object> objects;
  std::vector<Camera> cameras;
};

namespace detail {

inline std::string F(float f) {
  char b[48];
  std::snprintf(b, sizeof b, "%.6f", double(f));
  return b;
}

inline void Line(std::string& out, const std::string& s) { out += s + "\n"; }

inline void Matrix(std::string& out, const D3DXMATRIX& m) {
  Line(out, "*CONTROL_POS_SAMPLE 0");
  for (int r = 0; r < 4; ++r) Line(out, F(m.m[r][0]) + " " + F(m.m[r][1]) + " " + F(m.m[r][2]));
}

inline void MapBlock(std::string& out, const char* keyword) {
  Line(out, std::string("*") + keyword + " {");
  Line(out, "*MAP_NAME \"Map\"");
  Line(out, "*MAP_CLASS \"Bitmap\"");
  Line(out, "*MAP_SUBNO 1");
  Line(out, "*MAP_AMOUNT 1.0");
  Line(out, "*MAP_TYPE Screen");
  Line(out, "}");
}

inline void Properties(std::string& out, const Material& m) {
  if (m.wiresize) Line(out, "*MATERIAL_WIRESIZE 1.0");
  if (m.twoSided) Line(out, "*MATERIAL_TWOSIDED 1");
  if (m.filter == 1) Line(out, "*FILTER_ADD 1");
  if (m.filter == 2) Line(out, "*FILTER_SUB 1");
  if (m.filter == 3) Line(out, "*FILTER_NONE 1");
  if (m.selfIllum >= 0) Line(out, "*SELF_ILLUM " + std::to_string(m.selfIllum));
  if (m.specularGlow >= 0) Line(out, "*SPECULAR_GLOW " + std::to_string(m.specularGlow));
  for (const std::string& l : m.surface) Line(out, l);
  if (m.bitmap.empty()) {
    Line(out, "}");
    return;
  }
  Line(out, "*MAP_DIFFUSE {");
  Line(out, "*BITMAP \"" + m.bitmap + "\"");
  Line(out, "*MAP_TYPE Screen");
  if (m.shine) MapBlock(out, "MAP_SHINE");
  if (m.opacity) MapBlock(out, "MAP_OPACITY");
  if (!m.reflect.empty()) {
    Line(out, "*MAP_REFLECT {");
    Line(out, "*MAP_NAME \"Reflect\"");
    Line(out, "*MAP_CLASS \"Bitmap\"");
    Line(out, "*MAP_SUBNO 1");
    Line(out, "*MAP_AMOUNT 1.0");
    Line(out, "*BITMAP \"" + m.reflect + "\"");
    Line(out, "}");
  }
  Line(out, "}");
  Line(out, "}");
}

inline D3DXVECTOR3 Normal(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  const D3DXVECTOR3 e1 = b - a, e2 = c - a;
  D3DXVECTOR3 n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return len > 0 ? n / len : n;
}

}  // namespace detail

inline std::string Write(const Scene& s) {
  using detail::F;
  using detail::Line;
  std::string out;
  Line(out, "*3DSMAX_ASCIIEXPORT\t200");
  Line(out, "*SCENE {");
  Line(out, "\t*SCENE_FILENAME \"scene.max\"");
  Line(out, "\t*SCENE_FIRSTFRAME " + std::to_string(s.firstFrame));
  Line(out, "\t*SCENE_LASTFRAME " + std::to_string(s.lastFrame));
  Line(out, "\t*SCENE_FRAMESPEED 30");
  Line(out, "\t*SCENE_TICKSPERFRAME 160");
  if (s.hasAmbient)
    Line(out, "\t*SCENE_AMBIENT_STATIC " + F(s.ambient[0]) + " " + F(s.ambient[1]) + " " + F(s.ambient[2]));
  // The blocks that follow, so that a reader can tell a file cut after whole
  // objects or lights.
  if (s.writeCounts) {
    Line(out, "\t*SCENE_GEOMOBJECT_COUNT " + std::to_string(s.objects.size()));
    Line(out, "\t*SCENE_LIGHTOBJECT_COUNT " + std::to_string(s.lights.size()));
  }
  Line(out, "}");

  Line(out, "*MATERIAL_LIST {");
  Line(out, "\t*MATERIAL_COUNT " + std::to_string(s.materials.size()));
  for (size_t i = 0; i < s.materials.size(); ++i) {
    const Material& m = s.materials[i];
    Line(out, "*MATERIAL " + std::to_string(i) + " {");
    Line(out, "*MATERIAL_NAME \"" + m.name + "\"");
    if (m.subs.empty()) {
      Line(out, "*MATERIAL_CLASS \"Standard\"");
      detail::Properties(out, m);
      continue;
    }
    Line(out, "*MATERIAL_CLASS \"Multi/Sub-Object\"");
    Line(out, "*NUMSUBMTLS " + std::to_string(m.subs.size()));
    for (size_t k = 0; k < m.subs.size(); ++k) {
      const int number = k < m.subNumbers.size() ? m.subNumbers[k] : int(k);
      Line(out, "*SUBMATERIAL " + std::to_string(number) + " {");
      Line(out, "*MATERIAL_NAME \"" + m.subs[k].name + "\"");
      Line(out, "*MATERIAL_CLASS \"Standard\"");
      detail::Properties(out, m.subs[k]);
    }
    Line(out, "}");
  }
  Line(out, "}");

  for (const Object& o : s.objects) {
    Line(out, "*GEOMOBJECT {");
    Line(out, "*NODE_NAME \"" + o.name + "\"");
    if (!o.placed) {
      Line(out, "*MESH {");
      Line(out, "*TIMEVALUE 0");
      Line(out, "*MESH_NUMVERTEX " + std::to_string(o.verts.size()));
      Line(out, "*MESH_NUMFACES " + std::to_string(o.faces.size()));
      Line(out, "*MESH_VERTEX_LIST {");
      for (size_t i = 0; i < o.verts.size(); ++i)
        Line(out, std::to_string(i) + " " + F(o.verts[i].x) + " " + F(o.verts[i].y) + " " + F(o.verts[i].z));
      Line(out, "}");
      Line(out, "*MESH_FACE_LIST {");
      for (size_t i = 0; i < o.faces.size(); ++i) {
        const Face& f = o.faces[i];
        Line(out, std::to_string(i) + " " + std::to_string(f.a) + " " + std::to_string(f.b) + " " +
                      std::to_string(f.c) + " " + std::to_string(f.material) + " " + std::to_string(f.sub));
      }
      Line(out, "}");
      Line(out, "*MESH_NUMTVERTEX " + std::to_string(o.tverts.size()));
      if (!o.tverts.empty()) {
        Line(out, "*MESH_TVERTLIST {");
        for (size_t i = 0; i < o.tverts.size(); ++i)
          Line(out, std::to_string(i) + " " + F(o.tverts[i][0]) + " " + F(o.tverts[i][1]));
        Line(out, "}");
        Line(out, "*MESH_NUMTVFACES " + std::to_string(o.tfaces.size()));
        Line(out, "*MESH_TFACELIST {");
        for (size_t i = 0; i < o.tfaces.size(); ++i)
          Line(out, std::to_string(i) + " " + std::to_string(o.tfaces[i][0]) + " " + std::to_string(o.tfaces[i][1]) +
                        " " + std::to_string(o.tfaces[i][2]));
        Line(out, "}");
      }
      Line(out, "*MESH_NORMALS {");
      std::vector<D3DXVECTOR3> faceNormals(o.faces.size());
      std::vector<D3DXVECTOR3> vertexSums(o.verts.size(), D3DXVECTOR3(0, 0, 0));
      auto known = [&](int v) { return v >= 0 && size_t(v) < o.verts.size(); };
      for (size_t i = 0; i < o.faces.size(); ++i) {
        const Face& f = o.faces[i];
        D3DXVECTOR3 n = i < o.faceNormals.size() ? o.faceNormals[i] : D3DXVECTOR3(0, 0, 1);
        if (i >= o.faceNormals.size() && known(f.a) && known(f.b) && known(f.c))
          n = detail::Normal(o.verts[size_t(f.a)], o.verts[size_t(f.b)], o.verts[size_t(f.c)]);
        faceNormals[i] = n;
        for (int v : {f.a, f.b, f.c})
          if (known(v)) vertexSums[size_t(v)] += n;
      }
      for (size_t i = 0; i < o.faces.size(); ++i) {
        const Face& f = o.faces[i];
        const D3DXVECTOR3 n = faceNormals[i];
        Line(out, "*MESH_FACENORMAL " + std::to_string(i) + " " + F(n.x) + " " + F(n.y) + " " + F(n.z));
        for (int v : {f.a, f.b, f.c}) {
          D3DXVECTOR3 vn = n;
          if (o.smooth && known(v)) {
            const D3DXVECTOR3 s = vertexSums[size_t(v)];
            const float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
            if (len > 0) vn = s / len;
          }
          Line(out, std::to_string(v) + " " + F(vn.x) + " " + F(vn.y) + " " + F(vn.z));
        }
      }
      Line(out, "}");
      Line(out, "}");
    }
    Line(out, "*CONTROL_POS_TRACK {");
    detail::Matrix(out, o.matrix);
    Line(out, "}");
    Line(out, "}");
  }

  for (const Light& l : s.lights) {
    Line(out, "*LIGHTOBJECT {");
    Line(out, "*NODE_NAME \"" + l.name + "\"");
    Line(out, "*LIGHT_TYPE " + l.type);
    Line(out, "*LIGHT_SHADOWS " + l.shadows);
    Line(out, "*LIGHT_USELIGHT " + std::to_string(l.useLight));
    Line(out, "*LIGHT_SETTINGS {");
    Line(out, "*LIGHT_COLOR " + F(l.colour[0]) + " " + F(l.colour[1]) + " " + F(l.colour[2]));
    Line(out, "*LIGHT_INTENS " + F(l.intensity));
    Line(out, "*LIGHT_HOTSPOT " + F(l.hotspot));
    Line(out, "*LIGHT_FALLOFF " + F(l.falloff));
    if (l.targetDistance) {
      Line(out, "*LIGHT_TDIST " + F(l.tdist));
    } else {
      Line(out, "*LIGHT_ATTNSTART " + F(l.attnStart));
      Line(out, "*LIGHT_ATTNEND " + F(l.attnEnd));
    }
    Line(out, "*LIGHT_SPECULAR " + std::to_string(l.specular));
    Line(out, "}");
    D3DXMATRIX m;
    m._41 = l.position.x, m._42 = l.position.y, m._43 = l.position.z;
    Line(out, "*CONTROL_POS_TRACK {");
    detail::Matrix(out, m);
    Line(out, "}");
    if (l.type != "Omni") {
      D3DXMATRIX t;
      t._41 = l.target.x, t._42 = l.target.y, t._43 = l.target.z;
      Line(out, "*CONTROL_POS_TRACK {");
      detail::Matrix(out, t);
      Line(out, "}");
    }
    Line(out, "}");
  }

  for (const Camera& c : s.cameras) {
    Line(out, "*CAMERAOBJECT {");
    Line(out, "*NODE_NAME \"" + c.name + "\"");
    Line(out, "*CAMERA_TYPE " + c.type);
    Line(out, "*CONTROL_POS_TRACK {");
    for (const D3DXMATRIX& m : c.frames) detail::Matrix(out, m);
    Line(out, "}");
    Line(out, "}");
  }
  return out;
}

// Engine space (Y up) to scene space (Z up): the inverse of the compiler's
// (X, Y, Z) -> (-X, Z, -Y).
inline D3DXVECTOR3 SceneFromEngine(const D3DXVECTOR3& p) { return D3DXVECTOR3(-p.x, -p.z, p.y); }

}  // namespace asewriter
