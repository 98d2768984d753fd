// Depth sprites on the fixed particle path: stream 0 the world-space corner
// and its colour, stream 1 the corner's texture coordinate. c0..c3 the
// transposed world-view-projection, c20..c23 the transposed projection,
// c24..c27 the transposed world-view. The pixel shader gets the clip
// position (x, y, w), the corner's view depth over the far distance and the
// far distance.
in vec3 position0;
in vec4 color0;
in vec2 texcoord0;
void main() {
  vec4 p = vec4(position0, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  float depth = dot(p, c[26]);
  float far = c[22].w / min(1.0 - c[22].z, -1e-6);
  vColor0 = color0;
  vTex0 = vec4(texcoord0, 0.0, 1.0);
  vTex1 = vec4(gl_Position.xyw, depth / far);
  vTex2 = vec4(far, 0.0, 0.0, 1.0);
}
