// Toon shading: c0..c3 the transposed world-view-projection matrix, c4..c7 the
// inverse world matrix (rows), c8 the direction toward the viewer in world
// space. The ramp coordinate is the facing of the normal to the viewer.
in vec3 position0;
in vec3 normal0;
in vec2 texcoord0;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  // The viewer direction into object space (a direction: the inverse world's
  // upper 3 x 3 applied as a row vector).
  vec3 v = normalize(c[8].x * c[4].xyz + c[8].y * c[5].xyz + c[8].z * c[6].xyz);
  float facing = clamp(dot(normalize(normal0), v), 0.0, 1.0);
  vTex0 = vec4(facing, 0.5, 0.0, 1.0);
  vTex1 = vec4(texcoord0, 0.0, 1.0);
}
