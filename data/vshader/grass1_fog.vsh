// Grass wave with fog: as grass1.vsh, plus c2 = (unused, fog end,
// 1 / (fog end - fog start)) and c9 the camera position.
in vec3 position0;
in vec4 color0;
in vec3 texcoord0;

float SineSeries(float x) {
  x = mod(x + c[17].z, c[17].w) - c[17].z;
  float x2 = x * x;
  return x * (1.0 + x2 * (c[8].x + x2 * (c[8].y + x2 * (c[8].z + x2 * c[8].w))));
}

void main() {
  vec3 p = position0;
  float w = texcoord0.z;
  float t = c[1].x * c[11].x;
  float phase = dot(p.xz, vec2(0.0037, 0.0051));
  float a = SineSeries(t + phase);
  float b = SineSeries(t * c[0].y * c[17].x + phase * c[0].w);
  vec2 sway = vec2(a * c[18].x + b * c[19].x, a * c[18].y + b * c[19].y) * 100.0 * c[10].x;
  p.xz += sway * w;
  vec4 hp = vec4(p, 1.0);
  gl_Position = vec4(dot(hp, c[4]), dot(hp, c[5]), dot(hp, c[6]), dot(hp, c[7]));
  vColor0 = color0;
  vTex0 = vec4(texcoord0.xy, 0.0, 1.0);
  float d = distance(p, c[9].xyz);
  vFog = clamp((c[2].y - d) * c[2].z, 0.0, 1.0);
}
