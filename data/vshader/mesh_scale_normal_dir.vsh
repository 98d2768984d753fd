// Outline pass: the model pushed out along its normals by c10.xyz; c0..c3 the
// transposed world-view-projection matrix. Stream 0 position and normal.
in vec3 position0;
in vec3 normal0;
void main() {
  vec4 p = vec4(position0 + normal0 * c[10].xyz, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
}
