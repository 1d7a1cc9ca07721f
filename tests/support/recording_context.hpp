/*
 * Stands in for GL so that tests can check which calls were made, in what order and with what
 * values, without a window or driver. Each GL method passes its name and arguments to add(), which
 * counts the call and, while recording, appends a RecordedCall; the data uploads then attach their
 * payload to that last entry. Queries answer from the public fields, from the location map or from
 * the set of failing shaders. Set the answers before the code under test asks for them, and
 * failingSourceMarker before it hands over shader sources.
 */
#pragma once
// A GL context that draws nothing: it records every call (name, numeric arguments, text, list data) and answers
// queries with configurable values. With `recording` off it only counts calls and allocates nothing.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "opengl/context.hpp"

namespace testsupport {

// add() fills this by position, so a field that is inserted or moved here needs the same change in
// its braces there. Text and data are copies, so a record stays valid after the caller's strings
// and spans are gone.
struct RecordedCall {
    // The method's name without the "gl" prefix, such as "BindTexture".
    std::string name;
    // A double holds each 32-bit integer and each float exactly. A float keeps its own rounding,
    // though: a recorded 0.1f equals 0.1f, not 0.1.
    std::vector<double> arguments;  // numeric arguments in order (bools as 0/1)
    std::string text;               // the text argument, if any
    std::vector<float> floats;      // BufferData / Uniform2fv data
    // The data itself is not kept; its length and first byte are enough to tell uploads apart when
    // a test fills them with different values.
    std::size_t byteCount = 0;      // TexSubImage data length
    std::uint8_t firstByte = 0;     // its first byte

    // Uses at(), so an index past the call's arguments throws std::out_of_range instead of reading
    // stray memory. For a Viewport call, [2] is the width and [3] the height.
    double operator[](std::size_t i) const { return arguments.at(i); }
};

// Objects are just numbers here: nothing checks that a name was created, is bound or has been
// deleted before it is used.
class RecordingContext final : public opengl::Context {
public:
    // In call order. A reference to an entry may dangle after the next recorded call, because the
    // vector can reallocate.
    std::vector<RecordedCall> calls;
    bool recording = true;
    // Grows with recording off too, so it can exceed calls.size().
    std::uint64_t callCount = 0;

    // Answers.
    std::int32_t maximumTextureLayers = 2048;
    // Answered for shaders that do not hold the failing marker; set it to 0 to make these fail as
    // well.
    std::int32_t compileStatus = 1;
    std::int32_t linkStatus = 1;
    std::uint32_t framebufferStatus = 0x8CD5;  // GL_FRAMEBUFFER_COMPLETE
    // A source holding this text fails to compile (empty: none does).
    std::string failingSourceMarker;
    // Fill in entries beforehand to fix the location of a name. std::less<> lets find() take a
    // string_view without building a string.
    std::map<std::string, std::uint32_t, std::less<>> locations;  // uniform and attribute locations by name

    // Forgets the calls but keeps the rest: answers, locations, failing shaders and the name
    // counter. Objects created after it therefore still get new names, and a test can clear after
    // the set-up and look at one frame alone.
    void clear() {
        calls.clear();
        callCount = 0;
    }
    // Returns copies in call order, so the result outlives clear() and later calls. The match is
    // exact and case-sensitive; a misspelt name gives an empty list, not an error.
    std::vector<RecordedCall> named(std::string_view name) const {
        std::vector<RecordedCall> found;
        for (const RecordedCall& c : calls) {
            if (c.name == name) found.push_back(c);
        }
        return found;
    }
    // Useful for checking the order of calls across different methods, which named() cannot show.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const RecordedCall& c : calls) result.push_back(c.name);
        return result;
    }
    // The location answered for `name`; unknown names get the next free number.
    std::uint32_t location(std::string_view name) {
        auto it = locations.find(name);
        if (it != locations.end()) return it->second;
        // With an empty map the first name gets 1 and the second 2. A name that is already known
        // returned above, so asking again gives the same number.
        const auto assigned = std::uint32_t(locations.size() + 1);
        // This entry is added with recording off too; later lookups of the same name allocate
        // nothing.
        locations.emplace(std::string(name), assigned);
        return assigned;
    }

    // The casts to double in these lists are needed: braces do not allow an implicit narrowing
    // from an integer variable to double.
    void ActiveTexture(opengl::TextureUnit textureUnit) override { add("ActiveTexture", {double(textureUnit)}); }
    void AttachShader(std::uint32_t program, std::uint32_t shader) override {
        add("AttachShader", {double(program), double(shader)});
    }
    void BindBuffer(opengl::BufferDataType target, std::uint32_t buffer) override {
        add("BindBuffer", {double(target), double(buffer)});
    }
    void BindFragDataLocation(std::uint32_t program, std::uint32_t color, std::string_view name) override {
        add("BindFragDataLocation", {double(program), double(color)}, name);
    }
    void BindFramebuffer(opengl::FramebufferTarget target, std::uint32_t framebuffer) override {
        add("BindFramebuffer", {double(target), double(framebuffer)});
    }
    void BindTexture(opengl::Capability target, std::uint32_t texture) override {
        add("BindTexture", {double(target), double(texture)});
    }
    void BindVertexArray(std::uint32_t array) override { add("BindVertexArray", {double(array)}); }
    void BlendFunc(opengl::BlendingFactor sourceFactor, opengl::BlendingFactor destinationFactor) override {
        add("BlendFunc", {double(sourceFactor), double(destinationFactor)});
    }
    // Indices 0 to 3 hold the source corners, 4 to 7 the destination corners, 8 the mask and 9 the
    // filter.
    void BlitFramebuffer(std::int32_t sourceX0, std::int32_t sourceY0, std::int32_t sourceX1, std::int32_t sourceY1,
                         std::int32_t destinationX0, std::int32_t destinationY0, std::int32_t destinationX1,
                         std::int32_t destinationY1, opengl::OutputBufferType mask, std::int32_t filter) override {
        add("BlitFramebuffer", {double(sourceX0), double(sourceY0), double(sourceX1), double(sourceY1),
                                double(destinationX0), double(destinationY0), double(destinationX1),
                                double(destinationY1), double(mask), double(filter)});
    }
    void BufferData(opengl::BufferDataType target, std::uint32_t size, std::span<const float> data,
                    opengl::BufferUsage usage) override {
        // calls.back() is this call just when add() returned true; with recording off the vector
        // may be empty. `size` is recorded as passed, apart from the length of `data`, so an
        // allocation without data shows its size and an empty `floats`.
        if (add("BufferData", {double(target), double(size), double(usage)})) {
            calls.back().floats.assign(data.begin(), data.end());
        }
    }
    // The same answer for any target, whatever has been attached; change framebufferStatus to test
    // the path for an incomplete framebuffer.
    std::uint32_t CheckFramebufferStatus(opengl::FramebufferTarget target) override {
        add("CheckFramebufferStatus", {double(target)});
        return framebufferStatus;
    }
    void Clear(opengl::OutputBufferType buffer) override { add("Clear", {double(buffer)}); }
    void ClearColor(float red, float green, float blue, float alpha) override {
        // Floats need no cast, since widening to double loses nothing.
        add("ClearColor", {red, green, blue, alpha});
    }
    void CompileShader(std::uint32_t shader) override { add("CompileShader", {double(shader)}); }
    std::uint32_t CreateProgram() override {
        add("CreateProgram", {});
        // One counter serves programs, shaders, buffers, framebuffers, textures and vertex arrays.
        // Two shaders and then a program get 1, 2 and 3, so a name in a record points to one
        // object whatever its kind, and 0 stays free for "none".
        return ++lastName;
    }
    std::uint32_t CreateShader(opengl::ShaderFunction function) override {
        add("CreateShader", {double(function)});
        return ++lastName;
    }
    void DeleteBuffers(std::uint32_t number, const std::uint32_t* buffers) override {
        // Records the count and the first name alone. The name is read before add() runs, with
        // recording off too, so the pointer must lead to at least one name.
        add("DeleteBuffers", {double(number), double(*buffers)});
    }
    void DeleteProgram(std::uint32_t program) override { add("DeleteProgram", {double(program)}); }
    void DeleteShader(std::uint32_t shader) override { add("DeleteShader", {double(shader)}); }
    void DeleteVertexArrays(std::uint32_t number, const std::uint32_t* arrays) override {
        // As in DeleteBuffers, the first name is read in any case and is the one recorded.
        add("DeleteVertexArrays", {double(number), double(*arrays)});
    }
    void DrawArrays(opengl::PointLayout mode, std::int32_t first, std::uint32_t count) override {
        add("DrawArrays", {double(mode), double(first), double(count)});
    }
    void Enable(opengl::Capability capability) override { add("Enable", {double(capability)}); }
    void EnableVertexAttribArray(std::uint32_t index) override { add("EnableVertexAttribArray", {double(index)}); }
    // The texture is at index 3 and the mipmap level at 4.
    void FramebufferTexture2D(opengl::FramebufferTarget target, opengl::FramebufferAttachment attachment,
                              opengl::Capability textureTarget, std::uint32_t texture, std::int32_t level) override {
        add("FramebufferTexture2D",
            {double(target), double(attachment), double(textureTarget), double(texture), double(level)});
    }
    // Writes a single name whatever `number` is, as the other Gen methods here do; the recorded
    // count shows how many were asked for.
    void GenBuffers(std::uint32_t number, std::uint32_t* buffers) override {
        add("GenBuffers", {double(number)});
        *buffers = ++lastName;
    }
    void GenFramebuffers(std::uint32_t number, std::uint32_t* framebuffers) override {
        add("GenFramebuffers", {double(number)});
        *framebuffers = ++lastName;
    }
    void GenTextures(std::uint32_t count, std::uint32_t* handles) override {
        add("GenTextures", {double(count)});
        *handles = ++lastName;
    }
    void GenVertexArrays(std::uint32_t number, std::uint32_t* arrays) override {
        add("GenVertexArrays", {double(number)});
        *arrays = ++lastName;
    }
    // Attributes and uniforms share one map, and the program plays no part in the lookup: the same
    // name has the same location in each program.
    std::uint32_t GetAttribLocation(std::uint32_t program, std::string_view name) override {
        add("GetAttribLocation", {double(program)}, name);
        return location(name);
    }
    void GetIntegerv(opengl::IntegerID property, std::int32_t* value) override {
        // Queries are recorded like other calls, so a test can also check that one is not repeated
        // in each frame.
        add("GetIntegerv", {double(property)});
        *value = property == 0x88FF ? maximumTextureLayers : 0;
    }
    void GetProgramiv(std::uint32_t program, opengl::ProgramPropertyID property, std::int32_t* value) override {
        // The property is recorded but does not affect the answer: a query other than the link
        // status gets linkStatus too.
        add("GetProgramiv", {double(program), double(property)});
        *value = linkStatus;
    }
    void GetShaderiv(std::uint32_t shader, opengl::ShaderPropertyID property, std::int32_t* value) override {
        // A shader marked by ShaderSource answers 0 even when compileStatus is 1. The property is
        // not looked at, so this holds for each query on that shader.
        add("GetShaderiv", {double(shader), double(property)});
        *value = failingShaders.count(shader) != 0 ? 0 : compileStatus;
    }
    std::string GetString(opengl::StringID property) override {
        add("GetString", {double(property)});
        // The same text for each property; it holds no version number to parse.
        return "recording";
    }
    std::uint32_t GetUniformLocation(std::uint32_t program, std::string_view name) override {
        add("GetUniformLocation", {double(program)}, name);
        return location(name);
    }
    void LinkProgram(std::uint32_t program) override { add("LinkProgram", {double(program)}); }
    void PixelStorei(opengl::PixelStoreProperty property, std::int32_t value) override {
        add("PixelStorei", {double(property), double(value)});
    }
    void ShaderSource(std::uint32_t shader, std::string_view source) override {
        add("ShaderSource", {double(shader)}, source);
        // The marker is looked for here, not in CompileShader, so setting it later has no effect
        // on sources already given. The check for an empty marker is needed because find() matches
        // an empty string at position 0, which would make each shader fail. This works with
        // recording off as well.
        if (!failingSourceMarker.empty() && source.find(failingSourceMarker) != std::string_view::npos) {
            // The mark stays for the life of this object: neither a new source for the same shader
            // nor DeleteShader or clear() removes it.
            failingShaders[shader] = true;
        }
    }
    void TexImage2D(opengl::Capability target, std::int32_t level, opengl::PixelFormat internalFormat,
                    std::uint32_t width, std::uint32_t height, int border, opengl::PixelFormat format,
                    opengl::ElementType dataType) override {
        // Width and height are at indices 3 and 4, one place before those of TexSubImage2D.
        add("TexImage2D", {double(target), double(level), double(internalFormat), double(width), double(height),
                           double(border), double(format), double(dataType)});
    }
    void TexImage3D(opengl::Capability target, std::int32_t level, opengl::PixelFormat internalFormat,
                    std::uint32_t width, std::uint32_t height, std::uint32_t depth, int border,
                    opengl::PixelFormat format, opengl::ElementType dataType) override {
        // Width, height and depth are at indices 3, 4 and 5; for an array texture the depth is the
        // number of layers.
        add("TexImage3D", {double(target), double(level), double(internalFormat), double(width), double(height),
                           double(depth), double(border), double(format), double(dataType)});
    }
    void TexParameteri(opengl::Capability target, opengl::TextureProperty property, std::int32_t value) override {
        add("TexParameteri", {double(target), double(property), double(value)});
    }
    void TexSubImage2D(opengl::Capability target, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset,
                       std::uint32_t width, std::uint32_t height, opengl::PixelFormat format,
                       opengl::ElementType dataType, std::span<const std::uint8_t> data) override {
        // The offsets are at indices 2 and 3, width and height at 4 and 5.
        if (add("TexSubImage2D", {double(target), double(level), double(xOffset), double(yOffset), double(width),
                                  double(height), double(format), double(dataType)})) {
            noteBytes(data);
        }
    }
    void TexSubImage3D(opengl::Capability target, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset,
                       std::int32_t zOffset, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                       opengl::PixelFormat format, opengl::ElementType dataType,
                       std::span<const std::uint8_t> data) override {
        // The z offset at index 4 moves the size along by one: width, height and depth are at 5, 6
        // and 7. For an array texture, index 4 is the first layer written.
        if (add("TexSubImage3D", {double(target), double(level), double(xOffset), double(yOffset), double(zOffset),
                                  double(width), double(height), double(depth), double(format), double(dataType)})) {
            noteBytes(data);
        }
    }
    void Uniform1f(std::uint32_t location, float value) override { add("Uniform1f", {double(location), value}); }
    void Uniform1i(std::uint32_t location, std::int32_t value) override {
        add("Uniform1i", {double(location), double(value)});
    }
    void Uniform2f(std::uint32_t location, float value0, float value1) override {
        add("Uniform2f", {double(location), value0, value1});
    }
    void Uniform2fv(std::uint32_t location, std::int32_t count, std::span<const float> value) override {
        // Copies the whole span, whatever `count` says; `count` itself is at index 1.
        if (add("Uniform2fv", {double(location), double(count)})) calls.back().floats.assign(value.begin(), value.end());
    }
    void Uniform3f(std::uint32_t location, float value0, float value1, float value2) override {
        add("Uniform3f", {double(location), value0, value1, value2});
    }
    void Uniform4f(std::uint32_t location, float value0, float value1, float value2, float value3) override {
        add("Uniform4f", {double(location), value0, value1, value2, value3});
    }
    void UseProgram(std::uint32_t program) override { add("UseProgram", {double(program)}); }
    void VertexAttribPointer(std::uint32_t index, std::uint32_t size, opengl::ElementType elementType,
                             bool normalized, std::uint32_t stride, std::uint32_t pointer) override {
        // `normalized` becomes 1 or 0 at index 3, followed by the stride at 4 and the buffer
        // offset at 5.
        add("VertexAttribPointer", {double(index), double(size), double(elementType), normalized ? 1.0 : 0.0,
                                    double(stride), double(pointer)});
    }
    void Viewport(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) override {
        add("Viewport", {double(x), double(y), double(width), double(height)});
    }

private:
    // Counts the call; when recording, stores it and returns true.
    bool add(std::string_view name, std::initializer_list<double> arguments, std::string_view text = {}) {
        // Counted before the early return, so callCount is right in both modes.
        ++callCount;
        if (!recording) return false;
        calls.push_back(RecordedCall{std::string(name), std::vector<double>(arguments), std::string(text), {}, 0, 0});
        return true;
    }
    // Call it right after an add() that returned true: it writes to the last record.
    void noteBytes(std::span<const std::uint8_t> data) {
        calls.back().byteCount = data.size();
        // The test for empty data matters, since data[0] on an empty span is undefined. A
        // firstByte of 0 can thus mean no data or a zero byte; byteCount tells which.
        calls.back().firstByte = data.empty() ? 0 : data[0];
    }

    // The last name given out; it is raised before use, so the first object is 1.
    std::uint32_t lastName = 0;
    // The shaders whose source held the marker. A shader's presence here is what counts:
    // GetShaderiv looks for the key, not at the bool.
    std::map<std::uint32_t, bool> failingShaders;
};

}  // namespace testsupport
