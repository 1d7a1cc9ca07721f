/*
 * Names OpenGL constants as inline ints shared by the sources that include them. The GL standard
 * fixes the numbers, so a mistyped digit still compiles and fails only at run time.
 */
#pragma once
// The standard GL values the launcher passes through the drawing context.

namespace launcher {

inline constexpr int glArrayBuffer = 0x8892;
inline constexpr int glBlend = 0x0BE2;
inline constexpr int glClampToEdge = 0x812F;
// A bit for the mask that Clear takes, not an enumerant.
inline constexpr int glColorBufferBit = 0x4000;
inline constexpr int glCompileStatus = 0x8B81;
inline constexpr int glFloat = 0x1406;
inline constexpr int glFragmentShader = 0x8B30;
inline constexpr int glLinear = 0x2601;
inline constexpr int glLinkStatus = 0x8B82;
inline constexpr int glMaxArrayTextureLayers = 0x88FF;
inline constexpr int glOneMinusSrcAlpha = 0x0303;
inline constexpr int glRGBA = 0x1908;
inline constexpr int glSrcAlpha = 0x0302;
inline constexpr int glStaticDraw = 0x88E4;
// Texture unit n is selected as glTexture0 + n, while a sampler uniform takes the bare n.
inline constexpr int glTexture0 = 0x84C0;
inline constexpr int glTexture2DArray = 0x8C1A;
inline constexpr int glTextureMagFilter = 0x2800;
inline constexpr int glTextureMinFilter = 0x2801;
inline constexpr int glTextureWrapS = 0x2802;
inline constexpr int glTextureWrapT = 0x2803;
inline constexpr int glTriangles = 0x0004;
inline constexpr int glUnpackAlignment = 0x0CF5;
inline constexpr int glUnsignedByte = 0x1401;
inline constexpr int glVertexShader = 0x8B31;

}  // namespace launcher
