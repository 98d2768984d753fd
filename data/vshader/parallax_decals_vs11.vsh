// Parallax decals: the 60-byte decal vertex (position, atlas coordinates,
// normal, tangent, binormal, tint). c0..c3 the transposed
// world-view-projection matrix, c9 the eye in object space; vTex7 carries the
// eye direction in the decal's tangent space.
in vec3 position0;
in vec2 texcoord0;
in vec3 normal0;
in vec3 texcoord1;
in vec3 texcoord2;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vTex0 = vec4(texcoord0, 0.0, 1.0);
  vec3 e = c[9].xyz - position0;
  vTex7 = vec4(dot(e, texcoord1), dot(e, texcoord2), dot(e, normal0), 1.0);
}
