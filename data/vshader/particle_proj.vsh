// Particles inside a projector volume: the particle vertex shader's corner
// placement (stream 0 the particle, stream 1 the corner; c0..c3 the transposed
// world-view-projection, c13..c15 the transposed camera billboard), and on
// stage 1 the world position times the projector texture matrix (c21..c24
// its transposed rows) as a projective coordinate.
in vec3 position0;
in vec4 color0;
in vec2 texcoord1;
in vec2 texcoord0;
void main() {
  vec2 k = (texcoord0 * 2.0 - 1.0) * texcoord1.x;
  float cs = cos(texcoord1.y), sn = sin(texcoord1.y);
  vec3 o = vec3(k.x * cs - k.y * sn, k.x * sn + k.y * cs, 0.0);
  vec3 w = position0 + vec3(dot(c[13].xyz, o), dot(c[14].xyz, o), dot(c[15].xyz, o));
  vec4 p = vec4(w, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vColor0 = color0;
  vTex0 = vec4(texcoord0, 0.0, 1.0);
  vTex1 = vec4(dot(p, c[21]), dot(p, c[22]), dot(p, c[23]), dot(p, c[24]));
}
