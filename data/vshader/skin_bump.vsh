// Skinning on the device for the per-pixel lit passes: as "skin.vsh", and the
// tangent and binormal turned by the heaviest bone: the 64-byte skinned record.
in vec3 position0;
in vec3 normal0;
in vec3 tangent0;
in vec3 binormal0;
in vec4 blendindices0;
in vec4 blendweight0;
vec4 SkinPoint(int b, vec3 p) { return p.x * c[b] + p.y * c[b + 1] + p.z * c[b + 2] + c[b + 3]; }
vec4 SkinDir(int b, vec3 d) { return vec4((d.x * c[b] + d.y * c[b + 1] + d.z * c[b + 2]).xyz, 0.0); }
void main() {
  ivec4 b = ivec4(blendindices0 + 0.5) * 4;
  // Influences past the vertex's count have weight 0 and are left out.
  vec4 p = blendweight0.x * SkinPoint(b.x, position0);
  if (blendweight0.y != 0.0) p += blendweight0.y * SkinPoint(b.y, position0);
  if (blendweight0.z != 0.0) p += blendweight0.z * SkinPoint(b.z, position0);
  if (blendweight0.w != 0.0) p += blendweight0.w * SkinPoint(b.w, position0);
  gl_Position = p;
  vTex0 = SkinDir(b.x, normal0);
  vTex1 = SkinDir(b.x, tangent0);
  vTex2 = SkinDir(b.x, binormal0);
}
