// The Windows window and GL context under Wine on Xvfb: the frame protocol and the GL operations' special
// cases. The window class is registered once per process, so one Run serves the whole program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opengl/context.hpp"

namespace {

using opengl::ActiveInputs;
using opengl::Context;

void checkTextOperations(Context& gl) {
    constexpr int shaderSourceLength = 0x8B88;
    const std::uint32_t shader = gl.CreateShader(0x8B31);
    std::int32_t length = -1;
    gl.ShaderSource(shader, std::string_view("void main() {}\0x", 16));
    gl.GetShaderiv(shader, shaderSourceLength, &length);
    EXPECT_EQ(length, 0);
    gl.ShaderSource(shader, "#version 150\nin vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }");
    gl.GetShaderiv(shader, shaderSourceLength, &length);
    const std::int32_t sourceLength = length;
    EXPECT_GT(sourceLength, 0);
    gl.ShaderSource(shader, std::string_view("x\0y", 3));
    gl.GetShaderiv(shader, shaderSourceLength, &length);
    EXPECT_EQ(length, sourceLength);  // unchanged

    gl.CompileShader(shader);
    const std::uint32_t program = gl.CreateProgram();
    gl.AttachShader(program, shader);
    gl.LinkProgram(program);
    std::int32_t linked = 0;
    gl.GetProgramiv(program, 0x8B82, &linked);
    EXPECT_EQ(linked, 1);
    EXPECT_NE(gl.GetAttribLocation(program, "p"), 0xFFFFFFFFu);
    EXPECT_EQ(gl.GetAttribLocation(program, std::string_view("p\0", 2)), 0xFFFFFFFFu);
    EXPECT_EQ(gl.GetUniformLocation(program, "nothing"), 0xFFFFFFFFu);
    EXPECT_EQ(gl.GetUniformLocation(program, std::string_view("a\0b", 3)), 0xFFFFFFFFu);

    EXPECT_EQ(gl.GetString(0), "");  // GL answers null for an unknown name
    EXPECT_FALSE(gl.GetString(0x1F01).empty());
    std::int32_t layers = 0;
    gl.GetIntegerv(0x88FF, &layers);
    EXPECT_GE(layers, 256);

    // The GL 1.1 entry points, which come from opengl32 itself.
    std::uint32_t texture = 0;
    gl.GenTextures(1, &texture);
    EXPECT_NE(texture, 0u);
    gl.BindTexture(0x8C1A, texture);
}

TEST(WindowsFrameLoop, StartFramesStopWithA32CoreContextOnTheFullHDWindow) {
    std::vector<std::string> events;
    std::vector<ActiveInputs*> records;
    std::vector<std::pair<int, int>> sizes;
    std::string version;
    bool backHeld = false;
    auto ran = opengl::Run(
        [&](Context& gl) {
            events.push_back("start");
            version = gl.GetString(0x1F02);  // GL_VERSION
            checkTextOperations(gl);
        },
        [&](Context&, int w, int h, ActiveInputs* inputs) {
            events.push_back("frame");
            sizes.emplace_back(w, h);
            records.push_back(inputs);
            backHeld = backHeld || inputs->Back;
            return records.size() < 3;  // false ends the loop: no swap, straight to stop
        },
        [&](Context&) { events.push_back("stop"); });
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(events, (std::vector<std::string>{"start", "frame", "frame", "frame", "stop"}));
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>(3, {1920, 1080})));
    EXPECT_EQ(records[0], records[2]);  // one record for the whole loop
    EXPECT_FALSE(backHeld);             // no key and no controller
    ASSERT_FALSE(version.empty());
    EXPECT_GE(version[0], '3');
    EXPECT_NE(version.find("Core Profile"), std::string::npos) << version;
}

}  // namespace
