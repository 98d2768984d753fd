// Tween draw of a level's static model: the model's vertices (stream 0)
// blended toward the tween model's (stream 2) by c11.x; stream 1 carries the
// object's baked vertex colours, which light it as the plain draw does.
// c0..c3 the transposed world-view-projection matrix.
in vec3 position0;
in vec3 normal0;
in vec2 texcoord0;
in vec4 color0;
in vec3 position1;
void main() {
  float f = c[11].x;
  vec4 p = vec4(mix(position0, position1, f), 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vColor0 = color0;
  vTex0 = vec4(texcoord0, 0.0, 1.0);
}
