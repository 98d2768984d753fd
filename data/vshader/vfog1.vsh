// Fog volume depth: position through c0..c3 (transposed world-view-projection);
// the view depth (clip w) goes to the pixel program.
in vec3 position0;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vTex0 = vec4(gl_Position.w, 0.0, 0.0, 1.0);
}
