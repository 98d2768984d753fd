// Projected shadow receivers: c0..c3 the transposed world-view-projection
// matrix, c4..c7 and c10..c13 the transposed projective matrices of stages 0
// and 1 (world position to texture coordinates). The coordinates go out as
// three projective components (u, v, w), divided for each pixel.
in vec3 position0;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vec4 a = vec4(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]), dot(p, c[7]));
  vec4 s = vec4(dot(p, c[10]), dot(p, c[11]), dot(p, c[12]), dot(p, c[13]));
  vTex0 = vec4(a.xy, a.w, 1.0);
  vTex1 = vec4(s.xy, s.w, 1.0);
}
