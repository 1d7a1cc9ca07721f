// The window, GL context and input on GLFW (X11 and Wayland desktops).

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "opengl/context.hpp"
#include "opengl/frameloop.hpp"
#include "opengl/gltypes.hpp"

namespace opengl {
namespace {

// Every entry point the contract calls: name (without "gl"), result, parameters.
#define MARROWLUME_GL_FUNCTIONS(X)                                                                          \
    X(ActiveTexture, void, (GLenum))                                                                        \
    X(AttachShader, void, (GLuint, GLuint))                                                                 \
    X(BindBuffer, void, (GLenum, GLuint))                                                                   \
    X(BindFramebuffer, void, (GLenum, GLuint))                                                              \
    X(BindFragDataLocation, void, (GLuint, GLuint, const GLchar*))                                          \
    X(BindTexture, void, (GLenum, GLuint))                                                                  \
    X(BindVertexArray, void, (GLuint))                                                                      \
    X(BlendFunc, void, (GLenum, GLenum))                                                                    \
    X(BlitFramebuffer, void, (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))   \
    X(BufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                                          \
    X(CheckFramebufferStatus, GLenum, (GLenum))                                                             \
    X(Clear, void, (GLbitfield))                                                                            \
    X(ClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                               \
    X(CompileShader, void, (GLuint))                                                                        \
    X(CreateProgram, GLuint, ())                                                                            \
    X(CreateShader, GLuint, (GLenum))                                                                       \
    X(DeleteBuffers, void, (GLsizei, const GLuint*))                                                        \
    X(DeleteProgram, void, (GLuint))                                                                        \
    X(DeleteShader, void, (GLuint))                                                                         \
    X(DeleteVertexArrays, void, (GLsizei, const GLuint*))                                                   \
    X(DrawArrays, void, (GLenum, GLint, GLsizei))                                                           \
    X(Enable, void, (GLenum))                                                                               \
    X(EnableVertexAttribArray, void, (GLuint))                                                              \
    X(FramebufferTexture2D, void, (GLenum, GLenum, GLenum, GLuint, GLint))                                  \
    X(GenBuffers, void, (GLsizei, GLuint*))                                                                 \
    X(GenFramebuffers, void, (GLsizei, GLuint*))                                                            \
    X(GenTextures, void, (GLsizei, GLuint*))                                                                \
    X(GenVertexArrays, void, (GLsizei, GLuint*))                                                            \
    X(GetAttribLocation, GLint, (GLuint, const GLchar*))                                                    \
    X(GetIntegerv, void, (GLenum, GLint*))                                                                  \
    X(GetProgramiv, void, (GLuint, GLenum, GLint*))                                                         \
    X(GetShaderiv, void, (GLuint, GLenum, GLint*))                                                          \
    X(GetString, const GLubyte*, (GLenum))                                                                  \
    X(GetUniformLocation, GLint, (GLuint, const GLchar*))                                                   \
    X(LinkProgram, void, (GLuint))                                                                          \
    X(PixelStorei, void, (GLenum, GLint))                                                                   \
    X(ShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))                            \
    X(TexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))       \
    X(TexImage3D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
    X(TexParameteri, void, (GLenum, GLenum, GLint))                                                         \
    X(TexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))    \
    X(TexSubImage3D, void,                                                                                  \
      (GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, const void*))         \
    X(Uniform1f, void, (GLint, GLfloat))                                                                    \
    X(Uniform1i, void, (GLint, GLint))                                                                      \
    X(Uniform2f, void, (GLint, GLfloat, GLfloat))                                                           \
    X(Uniform2fv, void, (GLint, GLsizei, const GLfloat*))                                                   \
    X(Uniform3f, void, (GLint, GLfloat, GLfloat, GLfloat))                                                  \
    X(Uniform4f, void, (GLint, GLfloat, GLfloat, GLfloat, GLfloat))                                         \
    X(UseProgram, void, (GLuint))                                                                           \
    X(VertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))                  \
    X(Viewport, void, (GLint, GLint, GLsizei, GLsizei))

// One pointer for every entry in the list above, null until loadOpenGL fills it. The members and
// the code that loads them are generated from the same list, so a new GL function needs one new X
// line there and then its forwarding method in glfwContext.
struct functions {
#define MARROWLUME_DECLARE(name, result, parameters) result(*name) parameters = nullptr;
    // An entry such as X(Clear, void, (GLbitfield)) becomes the member void(*Clear)(GLbitfield) =
    // nullptr.
    MARROWLUME_GL_FUNCTIONS(MARROWLUME_DECLARE)
#undef MARROWLUME_DECLARE
};

// Resolves every entry point once, by name, through the window library; the context must be current.
base::Result<functions> loadOpenGL() {
    functions gl;
// The name is turned into a string and joined to the prefix, so Clear is looked up as "glClear".
// The return inside the macro leaves loadOpenGL at the first name that resolves to null, and the
// error names that function; a partly filled table is not handed out.
#define MARROWLUME_LOAD(name, result, parameters)                                                \
    gl.name = reinterpret_cast<result(*) parameters>(glfwGetProcAddress("gl" #name));           \
    if (gl.name == nullptr) return base::fail("loadOpenGL couldn't find function {}", "gl" #name);
    MARROWLUME_GL_FUNCTIONS(MARROWLUME_LOAD)
#undef MARROWLUME_LOAD
    return gl;
}

// Forwards the drawing operations to the loaded pointers, converting the contract's plain integers
// to GL's types. It adds checks only where GL would read memory by itself: texts are refused when
// a zero byte would cut them short, and lists when they are shorter than the call claims. Its
// calls act on whichever GL context is current on the calling thread, so configureOpenGL has to
// succeed first.
class glfwContext final : public Context {
public:
    explicit glfwContext(const functions& gl) : gl(gl) {}

    void ActiveTexture(TextureUnit textureUnit) override { gl.ActiveTexture(GLenum(textureUnit)); }
    void AttachShader(std::uint32_t program, std::uint32_t shader) override { gl.AttachShader(program, shader); }
    void BindBuffer(BufferDataType target, std::uint32_t buffer) override { gl.BindBuffer(GLenum(target), buffer); }
    // GL reads a name up to its terminating zero. A name with a zero inside would therefore bind a
    // shorter, different one, and a string_view need not be terminated at all; hence the check and
    // then the copy into a std::string.
    void BindFragDataLocation(std::uint32_t program, std::uint32_t color, std::string_view name) override {
        if (holdsZeroByte(name)) return;
        const std::string text(name);
        gl.BindFragDataLocation(program, color, text.c_str());
    }
    void BindFramebuffer(FramebufferTarget target, std::uint32_t framebuffer) override {
        gl.BindFramebuffer(GLenum(target), framebuffer);
    }
    void BindTexture(Capability target, std::uint32_t texture) override { gl.BindTexture(GLenum(target), texture); }
    void BindVertexArray(std::uint32_t array) override { gl.BindVertexArray(array); }
    void BlendFunc(BlendingFactor sourceFactor, BlendingFactor destinationFactor) override {
        gl.BlendFunc(GLenum(sourceFactor), GLenum(destinationFactor));
    }
    void BlitFramebuffer(std::int32_t sourceX0, std::int32_t sourceY0, std::int32_t sourceX1, std::int32_t sourceY1,
                         std::int32_t destinationX0, std::int32_t destinationY0, std::int32_t destinationX1,
                         std::int32_t destinationY1, OutputBufferType mask, std::int32_t filter) override {
        gl.BlitFramebuffer(sourceX0, sourceY0, sourceX1, sourceY1, destinationX0, destinationY0, destinationX1,
                           destinationY1, GLbitfield(mask), GLenum(filter));
    }
    // The size is in bytes while the list is in floats: six floats hold 24 bytes, so a size of 24
    // or less goes through and 28 is dropped. Because an empty list is dropped too, this call
    // cannot be used to reserve a buffer without contents.
    void BufferData(BufferDataType target, std::uint32_t size, std::span<const float> data,
                    BufferUsage usage) override {
        if (data.empty() || size > data.size_bytes()) return;  // GL would read past the list
        gl.BufferData(GLenum(target), GLsizeiptr(size), data.data(), GLenum(usage));
    }
    std::uint32_t CheckFramebufferStatus(FramebufferTarget target) override {
        return gl.CheckFramebufferStatus(GLenum(target));
    }
    void Clear(OutputBufferType buffer) override { gl.Clear(GLbitfield(buffer)); }
    void ClearColor(float red, float green, float blue, float alpha) override {
        gl.ClearColor(red, green, blue, alpha);
    }
    void CompileShader(std::uint32_t shader) override { gl.CompileShader(shader); }
    std::uint32_t CreateProgram() override { return gl.CreateProgram(); }
    std::uint32_t CreateShader(ShaderFunction function) override { return gl.CreateShader(GLenum(function)); }
    void DeleteBuffers(std::uint32_t number, const std::uint32_t* buffers) override {
        gl.DeleteBuffers(GLsizei(number), buffers);
    }
    void DeleteProgram(std::uint32_t program) override { gl.DeleteProgram(program); }
    void DeleteShader(std::uint32_t shader) override { gl.DeleteShader(shader); }
    void DeleteVertexArrays(std::uint32_t number, const std::uint32_t* arrays) override {
        gl.DeleteVertexArrays(GLsizei(number), arrays);
    }
    void DrawArrays(PointLayout mode, std::int32_t first, std::uint32_t count) override {
        gl.DrawArrays(GLenum(mode), first, GLsizei(count));
    }
    void Enable(Capability capability) override { gl.Enable(GLenum(capability)); }
    void EnableVertexAttribArray(std::uint32_t index) override { gl.EnableVertexAttribArray(index); }
    void FramebufferTexture2D(FramebufferTarget target, FramebufferAttachment attachment, Capability textureTarget,
                              std::uint32_t texture, std::int32_t level) override {
        gl.FramebufferTexture2D(GLenum(target), GLenum(attachment), GLenum(textureTarget), texture, level);
    }
    void GenBuffers(std::uint32_t number, std::uint32_t* buffers) override { gl.GenBuffers(GLsizei(number), buffers); }
    void GenFramebuffers(std::uint32_t number, std::uint32_t* framebuffers) override {
        gl.GenFramebuffers(GLsizei(number), framebuffers);
    }
    void GenTextures(std::uint32_t count, std::uint32_t* handles) override { gl.GenTextures(GLsizei(count), handles); }
    void GenVertexArrays(std::uint32_t number, std::uint32_t* arrays) override {
        gl.GenVertexArrays(GLsizei(number), arrays);
    }
    // GL's answer of -1 for an unknown name becomes 0xFFFFFFFF, the same value that a name with a
    // zero byte gets, so callers have one value to test for.
    std::uint32_t GetAttribLocation(std::uint32_t program, std::string_view name) override {
        if (holdsZeroByte(name)) return 0xFFFFFFFFu;
        const std::string text(name);
        return std::uint32_t(gl.GetAttribLocation(program, text.c_str()));
    }
    void GetIntegerv(IntegerID property, std::int32_t* value) override { gl.GetIntegerv(GLenum(property), value); }
    void GetProgramiv(std::uint32_t program, ProgramPropertyID property, std::int32_t* value) override {
        gl.GetProgramiv(program, GLenum(property), value);
    }
    void GetShaderiv(std::uint32_t shader, ShaderPropertyID property, std::int32_t* value) override {
        gl.GetShaderiv(shader, GLenum(property), value);
    }
    std::string GetString(StringID property) override {
        // The text belongs to GL, so it is copied out. strnlen stops the search for the end after
        // 1024 bytes, which means that a text of 1500 bytes comes back as its first 1024.
        const GLubyte* text = gl.GetString(GLenum(property));
        if (text == nullptr) return {};
        const char* bytes = reinterpret_cast<const char*>(text);
        return std::string(bytes, strnlen(bytes, 1024));
    }
    // A result of 0xFFFFFFFF may be handed straight to the Uniform calls: they convert it back to
    // -1, a location GL ignores silently.
    std::uint32_t GetUniformLocation(std::uint32_t program, std::string_view name) override {
        if (holdsZeroByte(name)) return 0xFFFFFFFFu;
        const std::string text(name);
        return std::uint32_t(gl.GetUniformLocation(program, text.c_str()));
    }
    void LinkProgram(std::uint32_t program) override { gl.LinkProgram(program); }
    void PixelStorei(PixelStoreProperty property, std::int32_t value) override {
        gl.PixelStorei(GLenum(property), value);
    }
    void ShaderSource(std::uint32_t shader, std::string_view source) override {
        if (holdsZeroByte(source)) return;
        const std::string text(source);
        const GLchar* pointer = text.c_str();
        // One string is passed, and the null length array tells GL to read it up to its
        // terminating zero. GL copies the source during the call, so the local string may end with
        // this method.
        gl.ShaderSource(shader, 1, &pointer, nullptr);
    }
    void TexImage2D(Capability target, std::int32_t level, PixelFormat internalFormat, std::uint32_t width,
                    std::uint32_t height, int border, PixelFormat format, ElementType dataType) override {
        // The null pointer asks for storage without contents. The texels are undefined until
        // TexSubImage2D or a draw into the texture writes them.
        gl.TexImage2D(GLenum(target), level, internalFormat, GLsizei(width), GLsizei(height), border, GLenum(format),
                      GLenum(dataType), nullptr);
    }
    void TexImage3D(Capability target, std::int32_t level, PixelFormat internalFormat, std::uint32_t width,
                    std::uint32_t height, std::uint32_t depth, int border, PixelFormat format,
                    ElementType dataType) override {
        gl.TexImage3D(GLenum(target), level, internalFormat, GLsizei(width), GLsizei(height), GLsizei(depth), border,
                      GLenum(format), GLenum(dataType), nullptr);
    }
    void TexParameteri(Capability target, TextureProperty property, std::int32_t value) override {
        gl.TexParameteri(GLenum(target), GLenum(property), value);
    }
    void TexSubImage2D(Capability target, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset,
                       std::uint32_t width, std::uint32_t height, PixelFormat format, ElementType dataType,
                       std::span<const std::uint8_t> data) override {
        // The texel count is worked out in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and
        // make a short list look long enough. When enoughTexels says no, nothing is uploaded and
        // the texture keeps its old contents.
        if (!enoughTexels(data, std::uint64_t(width) * height, format, dataType)) return;
        gl.TexSubImage2D(GLenum(target), level, xOffset, yOffset, GLsizei(width), GLsizei(height), GLenum(format),
                         GLenum(dataType), data.data());
    }
    void TexSubImage3D(Capability target, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset,
                       std::int32_t zOffset, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                       PixelFormat format, ElementType dataType, std::span<const std::uint8_t> data) override {
        // Multiplication goes from left to right, so the cast on the width carries the whole
        // product into 64 bits. Putting the cast on the depth instead would let width * height
        // wrap first.
        if (!enoughTexels(data, std::uint64_t(width) * height * depth, format, dataType)) return;
        gl.TexSubImage3D(GLenum(target), level, xOffset, yOffset, zOffset, GLsizei(width), GLsizei(height),
                         GLsizei(depth), GLenum(format), GLenum(dataType), data.data());
    }
    void Uniform1f(std::uint32_t location, float value) override { gl.Uniform1f(GLint(location), value); }
    void Uniform1i(std::uint32_t location, std::int32_t value) override { gl.Uniform1i(GLint(location), value); }
    void Uniform2f(std::uint32_t location, float value0, float value1) override {
        gl.Uniform2f(GLint(location), value0, value1);
    }
    void Uniform2fv(std::uint32_t location, std::int32_t count, std::span<const float> value) override {
        // Every element is a pair of floats, so a count of 3 needs at least 6 values. The sign is
        // tested first because a negative count turned into std::size_t would become a huge
        // number.
        if (count <= 0 || value.size() < 2 * std::size_t(count)) return;
        gl.Uniform2fv(GLint(location), count, value.data());
    }
    void Uniform3f(std::uint32_t location, float value0, float value1, float value2) override {
        gl.Uniform3f(GLint(location), value0, value1, value2);
    }
    void Uniform4f(std::uint32_t location, float value0, float value1, float value2, float value3) override {
        gl.Uniform4f(GLint(location), value0, value1, value2, value3);
    }
    void UseProgram(std::uint32_t program) override { gl.UseProgram(program); }
    void VertexAttribPointer(std::uint32_t index, std::uint32_t size, ElementType elementType, bool normalized,
                             std::uint32_t stride, std::uint32_t pointer) override {
        // GL declares this parameter as a pointer but takes it as an offset while an array buffer
        // is bound. The 32-bit offset is widened to pointer size before the cast. With a stride of
        // 16 and an offset of 8, vertex 2 is read from byte 2 * 16 + 8 = 40.
        gl.VertexAttribPointer(index, GLint(size), GLenum(elementType), normalized ? 1 : 0, GLsizei(stride),
                               reinterpret_cast<const void*>(std::uintptr_t(pointer)));
    }
    void Viewport(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) override {
        gl.Viewport(x, y, GLsizei(width), GLsizei(height));
    }

private:
    // A copy of the table, so the context does not depend on the one it was built from.
    functions gl;
};

// GLFW reports failures through a callback; the text of the latest one.
std::string lastGLFWError;

// GLFW calls this in the middle of the failing call, and the description is only valid until it
// returns, so the text is formatted into a string of our own. A later error replaces an earlier
// one. The code is written in hexadecimal, as GLFW's header lists them: 65544 shows as 0x10008.
void recordGLFWError(int code, const char* description) {
    lastGLFWError = fmt::format("GLFW error {:#x}: {}", code, description != nullptr ? description : "");
}

// Hands over the recorded text and empties it, so that a later failure for which GLFW reported
// nothing says "unknown GLFW error" and does not repeat an old message.
base::Error takeGLFWError() {
    base::Error error(lastGLFWError.empty() ? std::string("unknown GLFW error") : lastGLFWError);
    lastGLFWError.clear();
    return error;
}

// Which keyboard keys and controller inputs set each field of the snapshot, and which count its presses.
struct binding {
    // A pointer to member, so that one loop in sampleInputs can fill whichever field a table row
    // names.
    bool ActiveInputs::* field;
    std::array<int, 3> keys;  // GLFW key codes; GLFW_KEY_UNKNOWN pads
    int button;               // a gamepad button, or -1
    int axis;                 // a gamepad axis, or -1
    // GLFW's vertical stick axes are negative upwards, so Up uses -1: a stick at -0.8 gives -0.8 *
    // -1 = 0.8 and passes, while the Down row gets -0.8 from the same stick and does not. Rows
    // without an axis leave it at 0.
    float axisDirection;      // the axis counts when axis value × direction passes the threshold
    // Null for rows that only report whether they are held, such as the icon size and the
    // background.
    std::uint8_t InputPresses::* presses = nullptr;
};

// GLFW_KEY_UNKNOWN is -1, so a padding entry must be skipped before a key code is used as an
// index.
constexpr int none = GLFW_KEY_UNKNOWN;
// Axes run from -1 to 1. A stick rests at 0 and counts from half its way; a trigger rests at -1,
// so as a binding it counts only after three quarters of its way.
constexpr float stickThreshold = 0.5f;

// Tab and button B switch the background. The arrows, the d-pad and the left stick move the selection, Page Up /
// Page Down and the triggers a screen, Home / End to the first and the last game, the shoulder buttons to the
// previous and next letter. + / - and the right stick's vertical change the icon size; ] / [ and its horizontal
// the spacing; F5 and button Y shuffle. Letters and digits are typed (the character callback), Backspace takes
// one back, Escape clears them.
constexpr std::array bindings{
    binding{&ActiveInputs::Back, {GLFW_KEY_TAB, none, none}, GLFW_GAMEPAD_BUTTON_B, -1, 0},
    binding{&ActiveInputs::Up, {GLFW_KEY_UP, none, none}, GLFW_GAMEPAD_BUTTON_DPAD_UP, GLFW_GAMEPAD_AXIS_LEFT_Y, -1,
            &InputPresses::Up},
    binding{&ActiveInputs::Down, {GLFW_KEY_DOWN, none, none}, GLFW_GAMEPAD_BUTTON_DPAD_DOWN, GLFW_GAMEPAD_AXIS_LEFT_Y,
            1, &InputPresses::Down},
    binding{&ActiveInputs::Left, {GLFW_KEY_LEFT, none, none}, GLFW_GAMEPAD_BUTTON_DPAD_LEFT, GLFW_GAMEPAD_AXIS_LEFT_X,
            -1, &InputPresses::Left},
    binding{&ActiveInputs::Right, {GLFW_KEY_RIGHT, none, none}, GLFW_GAMEPAD_BUTTON_DPAD_RIGHT,
            GLFW_GAMEPAD_AXIS_LEFT_X, 1, &InputPresses::Right},
    binding{&ActiveInputs::PageUp, {GLFW_KEY_PAGE_UP, none, none}, -1, GLFW_GAMEPAD_AXIS_LEFT_TRIGGER, 1,
            &InputPresses::PageUp},
    binding{&ActiveInputs::PageDown, {GLFW_KEY_PAGE_DOWN, none, none}, -1, GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER, 1,
            &InputPresses::PageDown},
    binding{&ActiveInputs::First, {GLFW_KEY_HOME, none, none}, -1, -1, 0, &InputPresses::First},
    binding{&ActiveInputs::Last, {GLFW_KEY_END, none, none}, -1, -1, 0, &InputPresses::Last},
    binding{&ActiveInputs::PreviousLetter, {none, none, none}, GLFW_GAMEPAD_BUTTON_LEFT_BUMPER, -1, 0,
            &InputPresses::PreviousLetter},
    binding{&ActiveInputs::NextLetter, {none, none, none}, GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER, -1, 0,
            &InputPresses::NextLetter},
    binding{&ActiveInputs::AlternateUp, {GLFW_KEY_EQUAL, GLFW_KEY_KP_ADD, none}, -1, GLFW_GAMEPAD_AXIS_RIGHT_Y, -1},
    binding{&ActiveInputs::AlternateDown, {GLFW_KEY_MINUS, GLFW_KEY_KP_SUBTRACT, none}, -1, GLFW_GAMEPAD_AXIS_RIGHT_Y,
            1},
    binding{&ActiveInputs::AlternateLeft, {GLFW_KEY_LEFT_BRACKET, none, none}, -1, GLFW_GAMEPAD_AXIS_RIGHT_X, -1},
    binding{&ActiveInputs::AlternateRight, {GLFW_KEY_RIGHT_BRACKET, none, none}, -1, GLFW_GAMEPAD_AXIS_RIGHT_X, 1},
    binding{&ActiveInputs::AlternatePrevious, {GLFW_KEY_F5, none, none}, GLFW_GAMEPAD_BUTTON_Y, -1, 0},
};

// Per window: the client size from the latest resize; the key presses and the characters since the last sample
// (so that a press and release between two frames still shows); the controller's inputs last sampled; and what
// the pacing needs to know.
struct windowState {
    // In framebuffer pixels, which can differ from GLFW's window coordinates on a scaled desktop.
    int width = 0;
    int height = 0;
    // Indexed by GLFW key code; the extra element is there because GLFW_KEY_LAST is itself a valid
    // code. The key callback adds to it, and sampleInputs empties the entries that the bindings
    // name.
    std::array<std::uint8_t, GLFW_KEY_LAST + 1> pressesSinceSample{};
    // Kept apart from the key's entry above because this count includes the key's repeats, which
    // the other leaves out.
    std::uint8_t erasesSinceSample = 0;
    std::uint8_t clearsSinceSample = 0;
    ActiveInputs typedSinceSample;  // its typed characters only
    // Runs parallel to the bindings: element k belongs to row k. Comparing it with the present
    // state is what turns a held button into a single press.
    std::array<bool, bindings.size()> padHeld{};
    bool minimised = false;
    bool focused = false;
    bool input = false;   // a key or the mouse since the pacing last looked
    bool redraw = false;  // the window's contents were lost
};

// Relies on createWindow having set the user pointer before it registers any callback; without
// that the first event would go through a null pointer.
windowState& recordOf(GLFWwindow* window) { return *static_cast<windowState*>(glfwGetWindowUserPointer(window)); }

void onFramebufferSize(GLFWwindow* window, int width, int height) {
    auto* state = static_cast<windowState*>(glfwGetWindowUserPointer(window));
    state->width = width;
    state->height = height;
}

// Stops at 255. Wrapping round to 0 would make a burst of presses look like none.
void addPress(std::uint8_t& count) {
    if (count < 255) ++count;
}

// Runs inside the event pump for presses, repeats and releases, and all three count as input for
// the pacing. Backspace is looked at before the early return because its repeats count: a press
// followed by three repeats gives four erases. The other keys count on the press alone.
void onKey(GLFWwindow* window, int key, int, int action, int) {
    windowState& state = recordOf(window);
    state.input = true;
    if (key == GLFW_KEY_BACKSPACE && action != GLFW_RELEASE) addPress(state.erasesSinceSample);  // repeats too
    // Keys GLFW has no code for arrive as -1; they still mark input above but must not reach the
    // array index below.
    if (action != GLFW_PRESS || key < 0 || key > GLFW_KEY_LAST) return;
    if (key == GLFW_KEY_ESCAPE) addPress(state.clearsSinceSample);
    addPress(state.pressesSinceSample[std::size_t(key)]);
}

// GLFW calls this with the character the layout produced, apart from the key event for the same
// stroke, so typing does not go through the bindings. ActiveInputs::type does the filtering and
// drops what comes after the 32nd character.
void onCharacter(GLFWwindow* window, unsigned int codepoint) {
    windowState& state = recordOf(window);
    state.input = true;
    state.typedSinceSample.type(char32_t(codepoint));
}

// The mouse has no field in the frame's snapshot; this and the next two callbacks only keep the
// loop from going idle or bring it back.
void onMouseButton(GLFWwindow* window, int, int, int) { recordOf(window).input = true; }
void onCursorMove(GLFWwindow* window, double, double) { recordOf(window).input = true; }
void onScroll(GLFWwindow* window, double, double) { recordOf(window).input = true; }
// Getting the focus does not mark input here. runFrameLoop compares the status with the previous
// one and treats the change as input itself.
void onFocus(GLFWwindow* window, int focused) { recordOf(window).focused = focused == GLFW_TRUE; }
void onMinimise(GLFWwindow* window, int minimised) { recordOf(window).minimised = minimised == GLFW_TRUE; }
// This flag is separate from input: it brings one frame even while idle but leaves the idle clock
// running.
void onRefresh(GLFWwindow* window) { recordOf(window).redraw = true; }

// Whether the first controller is held away from its rest: a button, a stick past the threshold, a trigger.
bool controllerHeld(GLFWgamepadstate& pad) {
    // Answers no when no controller is connected and also when GLFW has no gamepad mapping for it.
    // Otherwise it fills the caller's record, which the checks below read.
    if (glfwGetGamepadState(GLFW_JOYSTICK_1, &pad) != GLFW_TRUE) return false;
    for (unsigned char button : pad.buttons) {
        if (button == GLFW_PRESS) return true;
    }
    // Sticks are tested in both directions against the threshold, so a slight drift around the
    // centre does not keep the loop awake.
    for (int axis : {GLFW_GAMEPAD_AXIS_LEFT_X, GLFW_GAMEPAD_AXIS_LEFT_Y, GLFW_GAMEPAD_AXIS_RIGHT_X,
                     GLFW_GAMEPAD_AXIS_RIGHT_Y}) {
        if (pad.axes[axis] > stickThreshold || pad.axes[axis] < -stickThreshold) return true;
    }
    // A trigger goes from -1 at rest to 1, so this means past half its way. One held at 0.2 keeps
    // the loop from idling although its binding, which needs more than 0.5, does not yet page.
    return pad.axes[GLFW_GAMEPAD_AXIS_LEFT_TRIGGER] > 0 || pad.axes[GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER] > 0;
}

// Builds a frame's snapshot from two sources: the live state of keys and controller, and the
// counts the callbacks gathered since the last call. It uses those counts up, so it should run
// once for a frame that is drawn; a second call would find the presses gone. Fields that no
// binding names, such as Activate, are left as the caller had them.
void sampleInputs(GLFWwindow* window, windowState& state, GLFWgamepadstate& pad, ActiveInputs& inputs,
                  bool controller) {
    // Without permission to read the controller the old contents of the record stay in place, so
    // they must not be looked at unless this is true.
    const bool haveGamepad = controller && glfwGetGamepadState(GLFW_JOYSTICK_1, &pad) == GLFW_TRUE;
    inputs.pressed = {};
    for (std::size_t k = 0; k < bindings.size(); ++k) {
        const binding& b = bindings[k];
        bool held = false;
        int presses = 0;
        for (int key : b.keys) {
            if (key == none) continue;
            std::uint8_t& pressed = state.pressesSinceSample[std::size_t(key)];
            // The count also makes the key held: one pressed and released between two frames is up
            // again by now, yet shows as held for this one frame.
            held = held || glfwGetKey(window, key) == GLFW_PRESS || pressed > 0;
            presses += pressed;
            // Emptying the count here means that a key may stand in one binding only. In a second
            // row its count would already be 0, and a quick tap would be missed there.
            pressed = 0;
        }
        bool padHeld = false;
        if (haveGamepad) {
            if (b.button >= 0) padHeld = padHeld || pad.buttons[b.button] == GLFW_PRESS;
            // The products of all axis rows are compared with the same positive threshold; the
            // direction has already turned the wanted side positive.
            if (b.axis >= 0) padHeld = padHeld || pad.axes[b.axis] * b.axisDirection > stickThreshold;
        }
        // Counts the change from released to held, so a button kept down for ten frames gives one
        // press. A frame sampled without the controller stores false, and a button still down when
        // it is read again then counts as a new press.
        presses += padHeld && !state.padHeld[k] ? 1 : 0;
        state.padHeld[k] = padHeld;
        inputs.*(b.field) = held || padHeld;
        // A key count already at 255 plus one press from the controller makes 256, which would
        // become 0 in eight bits without the limit.
        if (b.presses != nullptr) inputs.pressed.*(b.presses) = std::uint8_t(std::min(presses, 255));
    }
    // Reading and resetting in one step leaves nothing behind for the next frame. These two counts
    // have no row in the bindings, so they are copied here.
    inputs.pressed.Erase = std::exchange(state.erasesSinceSample, 0);
    inputs.pressed.Clear = std::exchange(state.clearsSinceSample, 0);
    inputs.typed = state.typedSinceSample.typed;
    // Only the count is reset. Old characters stay in the array, so a reader has to stop at
    // typedCount.
    inputs.typedCount = std::exchange(state.typedSinceSample.typedCount, 0);
}

// The initial values are the answer when no monitor or no usable mode is found.
struct monitorArea {
    int x = 0, y = 0, width = 1920, height = 1080;
    int refreshRate = 0;  // Hz, 0 when unknown
};

// The primary monitor's place and current mode (on X11, pixels); 1920 x 1080 at the origin where there is none.
monitorArea primaryMonitor() {
    monitorArea area;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (monitor == nullptr) return area;
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    // The area is written only after these checks, so a caller gets either the monitor's own size
    // or the complete default, not a mixture.
    if (mode == nullptr || mode->width <= 0 || mode->height <= 0) return area;
    glfwGetMonitorPos(monitor, &area.x, &area.y);
    area.width = mode->width;
    area.height = mode->height;
    area.refreshRate = mode->refreshRate;
    return area;
}

// Creates the hidden window, connects it to the record, places it, shows it and then reads its
// first state. The window keeps the address of the record, so the record must neither move nor end
// while events can still arrive.
base::Result<GLFWwindow*> createWindow(windowState& state) {
    if (glfwInit() != GLFW_TRUE) return base::fail("run couldn't initialise GLFW ({})", takeGLFWError());
    // Hints last from one window creation to the next, so they are reset before the ones below are
    // set.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    // GLFW accepts a profile request only for version 3.2 and above, so this hint and the version
    // hints have to be changed together.
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    // The window's own framebuffer is asked for without depth or stencil bits; drawing that needs
    // either must go to a framebuffer object that has them.
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown once it stands on its monitor
    const monitorArea screen = primaryMonitor();
    // The null monitor makes this an ordinary window of the screen's size and not GLFW's
    // full-screen mode, so the monitor's video mode is left alone.
    GLFWwindow* window = glfwCreateWindow(screen.width, screen.height, "Marrowlume", nullptr, nullptr);
    if (window == nullptr) return std::unexpected(takeGLFWError());  // run names the step
    // Must come before the callbacks are registered, since they read this pointer without a check.
    glfwSetWindowUserPointer(window, &state);
    glfwSetFramebufferSizeCallback(window, onFramebufferSize);
    glfwSetKeyCallback(window, onKey);
    glfwSetCharCallback(window, onCharacter);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetCursorPosCallback(window, onCursorMove);
    glfwSetScrollCallback(window, onScroll);
    glfwSetWindowFocusCallback(window, onFocus);
    glfwSetWindowIconifyCallback(window, onMinimise);
    glfwSetWindowRefreshCallback(window, onRefresh);
    glfwSetWindowPos(window, screen.x, screen.y);
    glfwShowWindow(window);
    // The size callback reports changes, so the first size is fetched directly; otherwise the
    // first frame could be drawn at 0 x 0.
    glfwGetFramebufferSize(window, &state.width, &state.height);
    // The callbacks follow from here; a window manager may give the focus a moment later.
    state.focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
    // Read once for the same reason as the focus: a window that starts out minimised need not send
    // an event about it.
    state.minimised = glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE;
    return window;
}

// The order matters: both looking up GL functions and setting the swap interval need a current
// context, so the context is activated and checked first.
base::Result<functions> configureOpenGL(GLFWwindow* window) {
    glfwMakeContextCurrent(window);
    // glfwMakeContextCurrent returns nothing, so success is seen by asking which context is
    // current now.
    if (glfwGetCurrentContext() != window) {
        return base::fail("run couldn't activate rendering context ({})", takeGLFWError());
    }
    auto gl = loadOpenGL();
    // Wraps the loader's message, so the name of the function that was not found reaches the user.
    if (!gl) return base::fail("run couldn't load opengl ({})", gl.error());
    // Each swap waits for the monitor's refresh where the driver can; the frame loop waits where it does not.
    glfwSwapInterval(1);
    return gl;
}

// Connects the shared frame loop to GLFW. The callbacks write into the window's record while
// events are handled, and these methods read and empty it afterwards on the same thread, so the
// record has no lock. wake is the exception: other threads may call it, and it does not touch the
// record.
class glfwWindowSystem final : public windowSystem {
public:
    glfwWindowSystem(GLFWwindow* window, windowState& record, int refreshRate)
        : window(window), record(record), refreshRate(refreshRate) {}

    // The callbacks run inside glfwPollEvents, so status, takeInput and sampleInputs called after
    // it see everything that has arrived so far.
    bool handleEvents() override {
        glfwPollEvents();
        return !glfwWindowShouldClose(window);
    }
    windowStatus status() override {
        return {record.width, record.height, record.minimised, record.focused, double(refreshRate)};
    }
    void wait(std::optional<std::int64_t> deadline) override {
        // Without a deadline the thread sleeps until some event arrives; the empty event that wake
        // posts is enough.
        if (!deadline) {
            glfwWaitEvents();
            return;
        }
        // The deadline is a moment on now()'s clock, while GLFW wants a length in seconds:
        // 100,000,000 nanoseconds left become 0.1. A deadline already passed returns at once,
        // since GLFW does not accept a negative time.
        const std::int64_t remaining = *deadline - now();
        if (remaining > 0) glfwWaitEventsTimeout(double(remaining) / 1e9);
    }
    bool takeInput(bool controller) override {
        // The controller is polled only when no key or mouse event has answered the question
        // already. Clearing the flag afterwards leaves the press counts alone, so the next frame
        // still gets them.
        const bool given = record.input || (controller && controllerHeld(pad));
        record.input = false;
        return given;
    }
    bool takeRedrawRequest() override { return std::exchange(record.redraw, false); }
    void sampleInputs(ActiveInputs& inputs, bool controller) override {
        // The namespace is needed: inside the class the plain name finds this method, which hides
        // the free function.
        opengl::sampleInputs(window, record, pad, inputs, controller);
    }
    void swapBuffers() override { glfwSwapBuffers(window); }
    void wake() override { glfwPostEmptyEvent(); }

private:
    GLFWwindow* window;
    // A reference to the record the callbacks write to; it has to outlive this object.
    windowState& record;
    // Stays as it was at the start, so a change of the monitor's mode during the run does not
    // alter the pacing.
    int refreshRate;
    // Working space for GLFW's answer. controllerHeld and sampleInputs both fill it again before
    // reading it, so nothing is carried from one to the other.
    GLFWgamepadstate pad{};
};

// Sets things up in the order they depend on each other: record, window, GL functions, then the
// loop. An early return here happens before runFrameLoop, so after a failed set-up none of the
// handlers has been called.
base::Status run(const StartHandler& startHandler, const RenderHandler& renderHandler,
                 const StopHandler& stopHandler) {
    // The window and its state stay until the process ends; the window holds the state.
    auto owned = std::make_unique<windowState>();
    // The plain pointer is kept because the unique_ptr gives the record up below, while the loop
    // still needs it.
    windowState* state = owned.get();
    auto window = createWindow(*state);
    if (!window) return base::fail("run couldn't create window ({})", window.error());
    // Until this point a failure frees the record, which is right because no window refers to it.
    // From here on the window's callbacks do, so it must stay even when the GL set-up below fails.
    owned.release();
    auto gl = configureOpenGL(*window);
    if (!gl) return base::fail("run couldn't configure OpenGL ({})", gl.error());
    glfwContext context(*gl);
    // The refresh rate is asked for once, here; a 0 from GLFW makes the pacer fall back to its
    // default rate.
    glfwWindowSystem system(*window, *state, primaryMonitor().refreshRate);
    runFrameLoop(system, context, startHandler, renderHandler, stopHandler);
    return base::ok();
}

}  // namespace

// The error callback is set first, which GLFW allows before its initialisation, so that a failing
// glfwInit already leaves a text to report.
base::Status Run(StartHandler startHandler, RenderHandler renderHandler, StopHandler stopHandler) {
    glfwSetErrorCallback(recordGLFWError);
    // The messages nest from the outside in: "Start couldn't run OpenGL (run couldn't create
    // window (...))", with GLFW's own text innermost.
    if (auto ran = run(startHandler, renderHandler, stopHandler); !ran) {
        return base::fail("Start couldn't run OpenGL ({})", ran.error());
    }
    return base::ok();
}

}  // namespace opengl
