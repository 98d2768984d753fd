// Grass wave: c4..c7 the transposed view-projection matrix (grass vertices are
// in world space); c1.x the time in seconds; c8 the sine series (x^3 .. x^9
// terms); c10.x the sway scale; c11.x the wind speed; c17 (4, pi/2, pi, 2 pi);
// c18, c19 the two gust strengths. texcoord0.z is the vertex's sway weight.
in vec3 position0;
in vec4 color0;
in vec3 texcoord0;

float SineSeries(float x) {
  // Wrapped into [-pi, pi], then x + c8.x x^3 + c8.y x^5 + c8.z x^7 + c8.w x^9.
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
}
