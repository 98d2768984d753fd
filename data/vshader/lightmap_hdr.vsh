// Level batch pass: c0..c3 the transposed world-view-projection matrix.
in vec3 position0;
in vec2 texcoord0;
in vec2 texcoord1;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  // The lightmap pass samples the lightmap on stage 0.
  vTex0 = vec4(texcoord1, 0.0, 1.0);
  vTex1 = vec4(texcoord0, 0.0, 1.0);
}
