// Parallax level batch.
// Two streams: the batch vertex (position, base and lightmap coordinates) and
// the per-corner light stream (normal, tangent, binormal, three tangent-space
// light directions, their attenuations). c0..c3 the transposed
// world-view-projection matrix, c9 the eye in object space.
in vec3 position0;
in vec2 texcoord0;
in vec2 texcoord1;
in vec3 normal0;
in vec3 texcoord2;
in vec3 texcoord3;
in vec3 texcoord4;
in vec3 texcoord5;
in vec3 texcoord6;
in vec3 texcoord7;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vTex0 = vec4(texcoord0, 0.0, 1.0);
  vTex1 = vec4(texcoord0, 0.0, 1.0);
  vTex2 = vec4(texcoord4, 1.0);
  vTex3 = vec4(texcoord5, 1.0);
  vTex4 = vec4(texcoord6, 1.0);
  vTex5 = vec4(texcoord7, 1.0);
  vTex6 = vec4(texcoord1, 0.0, 1.0);
  vec3 e = c[9].xyz - position0;
  vTex7 = vec4(dot(e, texcoord2), dot(e, texcoord3), dot(e, normal0), 1.0);
}
