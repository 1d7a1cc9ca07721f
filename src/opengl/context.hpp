#pragma once
// The front end's only contact with the window system and GL: the drawing operations, the per-frame input
// snapshot, the three frame-loop handlers and Run. Nothing here names a window-system or GL header type.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace opengl {

// Each carries a GL enumerant's numeric value unchanged; callers pass the standard GL values.
using BlendingFactor = int;
using BufferDataType = int;
using BufferUsage = int;
using Capability = int;  // a glEnable capability, and also a texture target
using ElementType = int;
using FramebufferAttachment = int;
using FramebufferTarget = int;
using IntegerID = int;
using OutputBufferType = int;
using PixelFormat = int;
using PixelStoreProperty = int;
using PointLayout = int;
using ProgramPropertyID = int;
using ShaderFunction = int;
using ShaderPropertyID = int;
using StringID = int;
using TextureProperty = int;
using TextureUnit = int;

// The GL operations. Each calls the GL function of the same name with its arguments unchanged; there is no
// error result. Text arguments holding a zero byte do not reach GL: ShaderSource and BindFragDataLocation do
// nothing, the location queries return 0xFFFFFFFF. A list argument must hold all that GL will read from it; an
// empty list makes the upload or uniform call do nothing.
class Context {
public:
    virtual ~Context() = default;

    virtual void ActiveTexture(TextureUnit textureUnit) = 0;
    virtual void AttachShader(std::uint32_t program, std::uint32_t shader) = 0;
    virtual void BindBuffer(BufferDataType target, std::uint32_t buffer) = 0;
    virtual void BindFragDataLocation(std::uint32_t program, std::uint32_t color, std::string_view name) = 0;
    virtual void BindTexture(Capability target, std::uint32_t texture) = 0;
    virtual void BindVertexArray(std::uint32_t array) = 0;
    virtual void BindFramebuffer(FramebufferTarget target, std::uint32_t framebuffer) = 0;
    virtual void BlendFunc(BlendingFactor sourceFactor, BlendingFactor destinationFactor) = 0;
    // Copies a rectangle of the read framebuffer into one of the draw framebuffer, scaled with `filter`.
    virtual void BlitFramebuffer(std::int32_t sourceX0, std::int32_t sourceY0, std::int32_t sourceX1,
                                 std::int32_t sourceY1, std::int32_t destinationX0, std::int32_t destinationY0,
                                 std::int32_t destinationX1, std::int32_t destinationY1, OutputBufferType mask,
                                 std::int32_t filter) = 0;
    // `size` is the byte count.
    virtual void BufferData(BufferDataType target, std::uint32_t size, std::span<const float> data,
                            BufferUsage usage) = 0;
    virtual void Clear(OutputBufferType buffer) = 0;
    virtual std::uint32_t CheckFramebufferStatus(FramebufferTarget target) = 0;
    virtual void ClearColor(float red, float green, float blue, float alpha) = 0;
    virtual void CompileShader(std::uint32_t shader) = 0;
    virtual std::uint32_t CreateProgram() = 0;
    virtual std::uint32_t CreateShader(ShaderFunction function) = 0;
    virtual void DeleteBuffers(std::uint32_t number, const std::uint32_t* buffers) = 0;
    virtual void DeleteProgram(std::uint32_t program) = 0;
    virtual void DeleteShader(std::uint32_t shader) = 0;
    virtual void DeleteVertexArrays(std::uint32_t number, const std::uint32_t* arrays) = 0;
    virtual void DrawArrays(PointLayout mode, std::int32_t first, std::uint32_t count) = 0;
    virtual void Enable(Capability capability) = 0;
    virtual void EnableVertexAttribArray(std::uint32_t index) = 0;
    virtual void FramebufferTexture2D(FramebufferTarget target, FramebufferAttachment attachment,
                                      Capability textureTarget, std::uint32_t texture, std::int32_t level) = 0;
    virtual void GenBuffers(std::uint32_t number, std::uint32_t* buffers) = 0;
    virtual void GenFramebuffers(std::uint32_t number, std::uint32_t* framebuffers) = 0;
    virtual void GenTextures(std::uint32_t count, std::uint32_t* handles) = 0;
    virtual void GenVertexArrays(std::uint32_t number, std::uint32_t* arrays) = 0;
    // GL's signed location as uint32: -1 arrives with all bits set.
    virtual std::uint32_t GetAttribLocation(std::uint32_t program, std::string_view name) = 0;
    virtual void GetIntegerv(IntegerID property, std::int32_t* value) = 0;
    virtual void GetProgramiv(std::uint32_t program, ProgramPropertyID property, std::int32_t* value) = 0;
    virtual void GetShaderiv(std::uint32_t shader, ShaderPropertyID property, std::int32_t* value) = 0;
    // Empty when GL answers null; otherwise up to the first zero byte, at most 1024 bytes.
    virtual std::string GetString(StringID property) = 0;
    virtual std::uint32_t GetUniformLocation(std::uint32_t program, std::string_view name) = 0;
    virtual void LinkProgram(std::uint32_t program) = 0;
    virtual void PixelStorei(PixelStoreProperty property, std::int32_t value) = 0;
    virtual void ShaderSource(std::uint32_t shader, std::string_view source) = 0;
    // The two TexImage calls only allocate storage: no pixels are passed.
    virtual void TexImage2D(Capability target, std::int32_t level, PixelFormat internalFormat, std::uint32_t width,
                            std::uint32_t height, int border, PixelFormat format, ElementType dataType) = 0;
    virtual void TexImage3D(Capability target, std::int32_t level, PixelFormat internalFormat, std::uint32_t width,
                            std::uint32_t height, std::uint32_t depth, int border, PixelFormat format,
                            ElementType dataType) = 0;
    virtual void TexParameteri(Capability target, TextureProperty property, std::int32_t value) = 0;
    virtual void TexSubImage2D(Capability target, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset,
                               std::uint32_t width, std::uint32_t height, PixelFormat format, ElementType dataType,
                               std::span<const std::uint8_t> data) = 0;
    virtual void TexSubImage3D(Capability target, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset,
                               std::int32_t zOffset, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                               PixelFormat format, ElementType dataType, std::span<const std::uint8_t> data) = 0;
    virtual void Uniform1f(std::uint32_t location, float value) = 0;
    virtual void Uniform1i(std::uint32_t location, std::int32_t value) = 0;
    virtual void Uniform2f(std::uint32_t location, float value0, float value1) = 0;
    virtual void Uniform2fv(std::uint32_t location, std::int32_t count, std::span<const float> value) = 0;
    virtual void Uniform3f(std::uint32_t location, float value0, float value1, float value2) = 0;
    virtual void Uniform4f(std::uint32_t location, float value0, float value1, float value2, float value3) = 0;
    virtual void UseProgram(std::uint32_t program) = 0;
    // `pointer` is a byte offset into the bound array buffer.
    virtual void VertexAttribPointer(std::uint32_t index, std::uint32_t size, ElementType elementType,
                                     bool normalized, std::uint32_t stride, std::uint32_t pointer) = 0;
    virtual void Viewport(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) = 0;
};

// Presses since the previous frame of the inputs that move through the grid and edit what is typed, counted
// from the window system's key events (its key repeat left out, but for Erase) and from the controller's
// buttons: a press released before the next frame still counts, and two count twice.
struct InputPresses {
    std::uint8_t Left = 0;
    std::uint8_t Right = 0;
    std::uint8_t Down = 0;
    std::uint8_t Up = 0;
    std::uint8_t PageUp = 0;
    std::uint8_t PageDown = 0;
    std::uint8_t First = 0;
    std::uint8_t Last = 0;
    std::uint8_t PreviousLetter = 0;
    std::uint8_t NextLetter = 0;
    std::uint8_t Erase = 0;
    std::uint8_t Clear = 0;
};

// One frame's inputs. A field is a level: true in every frame in which its input is held.
struct ActiveInputs {
    bool Left = false;
    bool Right = false;
    bool Down = false;
    bool Up = false;
    bool AlternateLeft = false;
    bool AlternateRight = false;
    bool AlternateDown = false;
    bool AlternateUp = false;
    bool Activate = false;
    bool Back = false;
    bool AlternateActivate = false;
    bool AlternateBack = false;
    bool Next = false;
    bool Previous = false;
    bool AlternateNext = false;
    bool AlternatePrevious = false;
    // Levels beyond the sixteen: a screen up and down, the first and the last game, the previous and next letter.
    bool PageUp = false;
    bool PageDown = false;
    bool First = false;
    bool Last = false;
    bool PreviousLetter = false;
    bool NextLetter = false;
    InputPresses pressed;
    // The characters typed since the previous frame, in order, as the keyboard's layout makes them; control
    // characters left out, and what does not fit dropped.
    std::array<char32_t, 32> typed{};
    std::uint8_t typedCount = 0;

    void type(char32_t c) {
        if (c >= 0x20 && c != 0x7F && typedCount < typed.size()) typed[typedCount++] = c;
    }
};

// Called once, with the GL context current, before the first frame.
using StartHandler = std::function<void(Context& context)>;
// Called every frame with the client size in pixels and the frame loop's input record; false ends the loop.
using RenderHandler = std::function<bool(Context& context, int width, int height, ActiveInputs* inputs)>;
// Called once after the loop has ended.
using StopHandler = std::function<void(Context& context)>;

// Opens a borderless window over the whole primary monitor (in pixels), titled "Marrowlume", with an OpenGL 3.2
// core context and runs the frame loop until the window is closed or the render handler returns false. Must be
// called on the main thread; every handler runs there. A window or GL set-up failure is returned before any
// handler runs.
//
// Frames are paced: never more a second than the monitor refreshes (60 where it reports no rate), at most 10 a
// second while the window does not have the focus, and none while it is minimised or once no input has come for
// the idle time; then the loop sleeps in the window system's wait, and the next input, a restore or the focus
// coming back brings a frame at once.
base::Status Run(StartHandler startHandler, RenderHandler renderHandler, StopHandler stopHandler);

// The time without any input (keys, mouse, controller) after which nothing is drawn until the next input.
inline constexpr std::chrono::minutes defaultIdleTime{10};
// Tests and the benchmark only: a shorter idle time for the Runs that follow. The program keeps the default.
void SetIdleTimeForTests(std::chrono::nanoseconds idleTime);

// From any thread: what the window shows has changed (a new list of games, an icon made). The running loop wakes
// and draws for a while, idle or not, so that the change shows and settles; minimised it still draws nothing.
void RequestFrames();
// How long the loop draws after a request.
inline constexpr std::chrono::seconds requestedFramesTime{2};
// The time the running loop has been idle so far, in nanoseconds: an animation that takes it off its clock holds
// still while idle, also in the frames a request draws then, and goes on from there at the next input.
std::int64_t IdleNanoseconds();

}  // namespace opengl
