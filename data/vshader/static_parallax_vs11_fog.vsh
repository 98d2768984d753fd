// As static_parallax_vs11.vsh, with fog: c10 = (unused, fog end,
// 1 / (fog end - fog start), unused).
in vec3 position0;
in vec3 normal0;
in vec2 texcoord0;
in vec3 tangent0;
in vec3 binormal0;
in vec4 color0;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vec3 eye = c[9].xyz - position0;
  vTex0 = vec4(texcoord0, 0.0, 1.0);
  vTex1 = vec4(dot(eye, tangent0), dot(eye, binormal0), dot(eye, normal0), 0.0);
  vColor0 = color0;
  vFog = clamp((c[10].y - gl_Position.w) * c[10].z, 0.0, 1.0);
}
