/*
 * Lets code under test run on another GL context while it sees a smaller limit on array texture
 * layers. Callers hold this object as an opengl::Context; a call goes straight to the inner
 * context with the same arguments, and a result comes back as given. The exception is GetIntegerv,
 * which may lower one answer after the inner context has written it. No GL state is kept here,
 * just a pointer and the limit, so object names and bindings are those of the inner context, and
 * calls made directly on it mix with calls made through this one.
 */
#pragma once
// A GL context that passes every call to another one, but answers GL_MAX_ARRAY_TEXTURE_LAYERS with at most a
// given number: a driver with fewer texture layers, on the real GL of the test's window.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "opengl/context.hpp"

namespace testsupport {

// A method added to opengl::Context needs its forward here too: a pure virtual one left out would
// make this class abstract, and one with a default body would run that body without reaching the
// inner context. Keep `override` on the forwards, so that a changed signature in the base stops
// the build.
class LimitedContext final : public opengl::Context {
public:
    // The parameters hide the members of the same names, so &inner is the address of the caller's
    // context, not of the member. That context is borrowed: it must outlive this object, which
    // neither copies nor deletes it. The limit is stored as given, without a range check.
    LimitedContext(opengl::Context& inner, std::int32_t layers) : inner(&inner), layers(layers) {}

    void ActiveTexture(opengl::TextureUnit textureUnit) override { inner->ActiveTexture(textureUnit); }
    void AttachShader(std::uint32_t program, std::uint32_t shader) override { inner->AttachShader(program, shader); }
    void BindBuffer(opengl::BufferDataType target, std::uint32_t buffer) override { inner->BindBuffer(target, buffer); }
    // The name goes on as a view with its length; nothing here copies it or adds a terminating
    // null.
    void BindFragDataLocation(std::uint32_t program, std::uint32_t color, std::string_view name) override {
        inner->BindFragDataLocation(program, color, name);
    }
    void BindTexture(opengl::Capability target, std::uint32_t texture) override { inner->BindTexture(target, texture); }
    void BindFramebuffer(opengl::FramebufferTarget target, std::uint32_t framebuffer) override {
        inner->BindFramebuffer(target, framebuffer);
    }
    void BlitFramebuffer(std::int32_t sourceX0, std::int32_t sourceY0, std::int32_t sourceX1, std::int32_t sourceY1,
                         std::int32_t destinationX0, std::int32_t destinationY0, std::int32_t destinationX1,
                         std::int32_t destinationY1, opengl::OutputBufferType mask, std::int32_t filter) override {
        inner->BlitFramebuffer(sourceX0, sourceY0, sourceX1, sourceY1, destinationX0, destinationY0, destinationX1,
                               destinationY1, mask, filter);
    }
    // The answer is the inner context's own, so a framebuffer that it finds incomplete is reported
    // as incomplete here too.
    std::uint32_t CheckFramebufferStatus(opengl::FramebufferTarget target) override {
        return inner->CheckFramebufferStatus(target);
    }
    void FramebufferTexture2D(opengl::FramebufferTarget target, opengl::FramebufferAttachment attachment,
                              opengl::Capability textureTarget, std::uint32_t texture, std::int32_t level) override {
        inner->FramebufferTexture2D(target, attachment, textureTarget, texture, level);
    }
    // The inner context writes the new names straight into the caller's array, which needs room
    // for `number` of them.
    void GenFramebuffers(std::uint32_t number, std::uint32_t* framebuffers) override {
        inner->GenFramebuffers(number, framebuffers);
    }
    void BindVertexArray(std::uint32_t array) override { inner->BindVertexArray(array); }
    void BlendFunc(opengl::BlendingFactor sourceFactor, opengl::BlendingFactor destinationFactor) override {
        inner->BlendFunc(sourceFactor, destinationFactor);
    }
    // The span is handed on without a copy, and `size` is not compared with its length here.
    void BufferData(opengl::BufferDataType target, std::uint32_t size, std::span<const float> data, opengl::BufferUsage usage) override {
        inner->BufferData(target, size, data, usage);
    }
    void Clear(opengl::OutputBufferType buffer) override { inner->Clear(buffer); }
    void ClearColor(float red, float green, float blue, float alpha) override {
        inner->ClearColor(red, green, blue, alpha);
    }
    void CompileShader(std::uint32_t shader) override { inner->CompileShader(shader); }
    // Names made through this object are the inner context's names, so they can be used and
    // deleted through either of the two.
    std::uint32_t CreateProgram() override { return inner->CreateProgram(); }
    std::uint32_t CreateShader(opengl::ShaderFunction function) override { return inner->CreateShader(function); }
    void DeleteBuffers(std::uint32_t number, const std::uint32_t* buffers) override {
        inner->DeleteBuffers(number, buffers);
    }
    void DeleteProgram(std::uint32_t program) override { inner->DeleteProgram(program); }
    void DeleteShader(std::uint32_t shader) override { inner->DeleteShader(shader); }
    void DeleteVertexArrays(std::uint32_t number, const std::uint32_t* arrays) override {
        inner->DeleteVertexArrays(number, arrays);
    }
    void DrawArrays(opengl::PointLayout mode, std::int32_t first, std::uint32_t count) override {
        inner->DrawArrays(mode, first, count);
    }
    void Enable(opengl::Capability capability) override { inner->Enable(capability); }
    void EnableVertexAttribArray(std::uint32_t index) override { inner->EnableVertexAttribArray(index); }
    void GenBuffers(std::uint32_t number, std::uint32_t* buffers) override { inner->GenBuffers(number, buffers); }
    void GenTextures(std::uint32_t count, std::uint32_t* handles) override { inner->GenTextures(count, handles); }
    void GenVertexArrays(std::uint32_t number, std::uint32_t* arrays) override {
        inner->GenVertexArrays(number, arrays);
    }
    // The location is returned exactly as the inner context gives it; no value is singled out here
    // as "not found".
    std::uint32_t GetAttribLocation(std::uint32_t program, std::string_view name) override {
        return inner->GetAttribLocation(program, name);
    }
    void GetIntegerv(opengl::IntegerID property, std::int32_t* value) override {
        // The inner context has to answer first, because the next line reads what it wrote to
        // *value.
        inner->GetIntegerv(property, value);
        // With layers = 256, an inner answer of 2048 becomes 256, while 128 stays 128: the limit
        // can lower the answer but not raise it. Other properties keep the inner answer.
        if (property == 0x88FF) *value = std::min(*value, layers);
    }
    void GetProgramiv(std::uint32_t program, opengl::ProgramPropertyID property, std::int32_t* value) override {
        inner->GetProgramiv(program, property, value);
    }
    void GetShaderiv(std::uint32_t shader, opengl::ShaderPropertyID property, std::int32_t* value) override {
        inner->GetShaderiv(shader, property, value);
    }
    // These strings describe the inner context, so the lowered layer limit does not show in them.
    std::string GetString(opengl::StringID property) override { return inner->GetString(property); }
    std::uint32_t GetUniformLocation(std::uint32_t program, std::string_view name) override {
        return inner->GetUniformLocation(program, name);
    }
    void LinkProgram(std::uint32_t program) override { inner->LinkProgram(program); }
    void PixelStorei(opengl::PixelStoreProperty property, std::int32_t value) override {
        inner->PixelStorei(property, value);
    }
    void ShaderSource(std::uint32_t shader, std::string_view source) override { inner->ShaderSource(shader, source); }
    void TexImage2D(opengl::Capability target, std::int32_t level, opengl::PixelFormat internalFormat, std::uint32_t width, std::uint32_t height, int border, opengl::PixelFormat format, opengl::ElementType dataType) override {
        inner->TexImage2D(target, level, internalFormat, width, height, border, format, dataType);
    }
    // `depth` is not held to `layers`. The limit exists just in the answer of GetIntegerv, so a
    // caller that never asks for it can still allocate as many layers as the inner context
    // accepts.
    void TexImage3D(opengl::Capability target, std::int32_t level, opengl::PixelFormat internalFormat, std::uint32_t width, std::uint32_t height, std::uint32_t depth, int border, opengl::PixelFormat format, opengl::ElementType dataType) override {
        inner->TexImage3D(target, level, internalFormat, width, height, depth, border, format, dataType);
    }
    void TexParameteri(opengl::Capability target, opengl::TextureProperty property, std::int32_t value) override {
        inner->TexParameteri(target, property, value);
    }
    void TexSubImage2D(opengl::Capability target, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset, std::uint32_t width, std::uint32_t height, opengl::PixelFormat format, opengl::ElementType dataType, std::span<const std::uint8_t> data) override {
        inner->TexSubImage2D(target, level, xOffset, yOffset, width, height, format, dataType, data);
    }
    // As with TexImage3D, zOffset and depth go on unchecked; staying below the limit is up to the
    // caller.
    void TexSubImage3D(opengl::Capability target, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset, std::int32_t zOffset, std::uint32_t width, std::uint32_t height, std::uint32_t depth, opengl::PixelFormat format, opengl::ElementType dataType, std::span<const std::uint8_t> data) override {
        inner->TexSubImage3D(target, level, xOffset, yOffset, zOffset, width, height, depth, format, dataType, data);
    }
    void Uniform1f(std::uint32_t location, float value) override { inner->Uniform1f(location, value); }
    void Uniform1i(std::uint32_t location, std::int32_t value) override { inner->Uniform1i(location, value); }
    void Uniform2f(std::uint32_t location, float value0, float value1) override {
        inner->Uniform2f(location, value0, value1);
    }
    void Uniform2fv(std::uint32_t location, std::int32_t count, std::span<const float> value) override {
        inner->Uniform2fv(location, count, value);
    }
    void Uniform3f(std::uint32_t location, float value0, float value1, float value2) override {
        inner->Uniform3f(location, value0, value1, value2);
    }
    void Uniform4f(std::uint32_t location, float value0, float value1, float value2, float value3) override {
        inner->Uniform4f(location, value0, value1, value2, value3);
    }
    void UseProgram(std::uint32_t program) override { inner->UseProgram(program); }
    // `pointer` is an integer, which GL reads as a byte offset into the buffer bound to the array
    // target, so the right BindBuffer must have come before on the same inner context.
    void VertexAttribPointer(std::uint32_t index, std::uint32_t size, opengl::ElementType elementType, bool normalized, std::uint32_t stride, std::uint32_t pointer) override {
        inner->VertexAttribPointer(index, size, elementType, normalized, stride, pointer);
    }
    void Viewport(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) override {
        inner->Viewport(x, y, width, height);
    }

private:
    // Taken from a reference in the constructor, so the methods use it without a null check.
    opengl::Context* inner;
    // Signed and 32 bits wide like the value GetIntegerv writes, since std::min needs both
    // operands to have one type.
    std::int32_t layers;
};

}  // namespace testsupport
