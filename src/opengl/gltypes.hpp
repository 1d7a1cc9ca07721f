#pragma once
// GL's own parameter types, spelled out so that no GL header is needed, and the argument checks the platform
// files share.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

inline constexpr int glRGBA = 0x1908;
inline constexpr int glUnsignedByte = 0x1401;

inline bool holdsZeroByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Whether `data` holds what GL reads for a block of texels; only RGBA bytes have a known size here.
inline bool enoughTexels(std::span<const std::uint8_t> data, std::uint64_t texels, int format, int dataType) {
    if (data.empty()) return false;
    if (format == glRGBA && dataType == glUnsignedByte) return data.size() >= texels * 4;
    return true;
}

}  // namespace opengl
