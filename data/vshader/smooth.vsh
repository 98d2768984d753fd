// The shadow blur: a screen quad with corners at -0.5 to 0.5 filling the
// target, its coordinates 0 to 1 moved to texel centres (half of the texel
// sizes in c22.y and c24.x) and then by the four tap offsets c21..c24, one
// per texture stage.
in vec3 position0;
in vec2 texcoord0;
void main() {
  gl_Position = vec4(position0.xy * 2.0, 0.5, 1.0);
  vec2 t = texcoord0 + 0.5 * vec2(c[24].x, c[22].y);
  vTex0 = vec4(t + c[21].xy, 0.0, 1.0);
  vTex1 = vec4(t + c[22].xy, 0.0, 1.0);
  vTex2 = vec4(t + c[23].xy, 0.0, 1.0);
  vTex3 = vec4(t + c[24].xy, 0.0, 1.0);
}
