// Animated bump over a cube map: stream 0 position and coordinates, stream 1
// normal and tangent frame. c0..c3 the transposed world-view-projection
// matrix, c9 the eye in object space.
in vec3 position0;
in vec2 texcoord0;
in vec3 normal0;
in vec3 texcoord1;
in vec3 texcoord2;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vTex0 = vec4(texcoord0, 0.0, 1.0);
  vec3 e = normalize(position0 - c[9].xyz);
  vTex3 = vec4(reflect(e, normalize(normal0)), 1.0);
  vTex1 = vec4(texcoord1, 0.0);
  vTex2 = vec4(texcoord2, 0.0);
}
