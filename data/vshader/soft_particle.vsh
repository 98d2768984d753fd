// Soft particles: the particle vertex shader's corner placement (c0..c3 the
// transposed world-view-projection, c13..c15 the transposed camera billboard),
// and for the pixel shader the clip position (x, y, w) with the particle's
// view depth over the far distance. c20..c23 hold the transposed projection;
// its far distance is P43 / (1 - P33) (both negative).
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
  float far = c[22].w / min(1.0 - c[22].z, -1e-6);
  vColor0 = color0;
  vTex0 = vec4(texcoord0, 0.0, 1.0);
  vTex1 = vec4(gl_Position.xyw, gl_Position.w / far);
  vTex2 = vec4(far, 0.0, 0.0, 1.0);
}
