// Level object with parallax: c0..c3 the transposed world-view-projection
// matrix, c9 the camera position in object space. The eye direction goes to
// the pixel shader in tangent space (vTex1), the baked colour as vColor0.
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
}
