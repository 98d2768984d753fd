// Projector on the level: stream 0 the world-space position of a level
// polygon the projector reaches. c0..c3 the transposed world-view-projection
// (the renderer's common constants), c10..c13 the transposed projector
// texture matrix; the texture coordinate is projective (the stage divides by
// its third component).
in vec3 position0;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vTex0 = vec4(dot(p, c[10]), dot(p, c[11]), dot(p, c[12]), dot(p, c[13]));
}
