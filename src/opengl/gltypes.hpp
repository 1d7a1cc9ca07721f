#pragma once
// GL's own parameter types, spelled out so that no GL header is needed; for the platform files.

#include <cstddef>

namespace opengl {

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLfloat = float;
using GLchar = char;
using GLubyte = unsigned char;
using GLsizeiptr = std::ptrdiff_t;

}  // namespace opengl
