// Tween draw lit by up to 1 light: the model's vertices (stream 0) blended
// toward the tween model's (stream 1) by c11.x, lit by the selected lights.
// c0..c3 the transposed world-view-projection matrix, c5 the ambient colour;
// light i: c12 + 5i position, c13 + 5i direction (object space),
// c14 + 5i (0.5, end, 1 / (end - start), 0), c15 + 5i (outer cosine,
// 1 / (inner - outer), 1, 0), c16 + 5i colour; c32 + i its kind (x point,
// y directional, z spot).
in vec3 position0;
in vec3 normal0;
in vec2 texcoord0;
in vec3 position1;
in vec3 normal1;
void main() {
  float f = c[11].x;
  vec4 p = vec4(mix(position0, position1, f), 1.0);
  vec3 n = normalize(mix(normal0, normal1, f));
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vec3 light = c[5].rgb;
  for (int i = 0; i < 1; i++) {
    int b = 12 + 5 * i;
    vec4 kind = c[32 + i];
    vec3 toLight = -c[b + 1].xyz;
    float att = 1.0;
    if (kind.y < 0.5) {
      vec3 d = c[b].xyz - p.xyz;
      float dist = max(length(d), 0.0001);
      toLight = d / dist;
      att = clamp((c[b + 2].y - dist) * c[b + 2].z, 0.0, 1.0);
      if (kind.z > 0.5) att *= clamp((dot(-toLight, c[b + 1].xyz) - c[b + 3].x) * c[b + 3].y, 0.0, 1.0);
    }
    light += c[b + 4].rgb * max(dot(n, toLight), 0.0) * att;
  }
  vColor0 = vec4(clamp(light, 0.0, 1.0), 1.0);
  vTex0 = vec4(texcoord0, 0.0, 1.0);
}
