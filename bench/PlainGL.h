#pragma once
// The reference sides that draw through plain GL link their one program here:
// a vertex and a fragment shader text, compiled and linked in the current
// context. Returns 0 when the program does not link.
#include <epoxy/gl.h>

#include <utility>

inline GLuint LinkPlainProgram(const char* vertexText, const char* fragmentText) {
  GLuint program = glCreateProgram();
  for (auto [type, text] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertexText},
                            std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fragmentText}}) {
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &text, nullptr);
    glCompileShader(sh);
    glAttachShader(program, sh);
    glDeleteShader(sh);
  }
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked) return program;
  glDeleteProgram(program);
  return 0;
}
