// Ambient pass of the lit models with fog: position through c0..c3
// (transposed world-view-projection), the base coordinates copied, and the
// fog factor from c30 = (unused, fog end, 1 / (fog end - fog start), unused).
in vec3 position0;
in vec2 texcoord0;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vTex0 = vec4(texcoord0, 0.0, 1.0);
  vFog = clamp((c[30].y - gl_Position.w) * c[30].z, 0.0, 1.0);
}
