/*
 * Drives the launcher's shader background against a recording context, so what is checked is the
 * sequence of GL calls and their arguments, not pixels. A test builds a Background, clears the
 * record, then calls Render, NextShader or SetShader and reads back what was called. Clearing
 * matters because the record keeps growing and many checks count calls or take the first of a
 * name. Status fields on the context make compiling, linking or the off-screen framebuffer fail on
 * demand.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/background/background.hpp"
#include "support/recording_context.hpp"

namespace {

using launcher::background::Background;
using testsupport::RecordingContext;

TEST(ShaderSources, TwoEmbeddedMainImageSources) {
    const auto compressed = launcher::background::compressedShaders();
    // Stops the test here if the data is too short for the two reads below.
    ASSERT_GE(compressed.size(), 2u);
    EXPECT_EQ(compressed[0], 0x1f);
    EXPECT_EQ(compressed[1], 0x8b);
    auto sources = launcher::background::loadShaderSources();
    ASSERT_TRUE(sources) << sources.error().message();
    ASSERT_EQ(sources->size(), 2u);
    for (const std::string& source : *sources) {
        EXPECT_NE(source.find("void mainImage(out vec4 fragColor, in vec2 fragCoord)"), std::string::npos);
        EXPECT_EQ(source.find("\xC2\xB7"), std::string::npos);
        EXPECT_NE(source.find("1.0)"), std::string::npos);  // opaque
    }
    // Pins the order of the sources: the first is the one a new Background builds.
    EXPECT_NE((*sources)[0].find("outline[81]"), std::string::npos);
}

class BackgroundTest : public ::testing::Test {
protected:
    // A fixture member, so it outlives the Background objects, which are locals of the test
    // bodies.
    RecordingContext gl;

    // Building records its own calls on gl, so a test interested in a later step clears the record
    // after this.
    Background make() {
        auto background = launcher::background::NewBackground(gl);
        EXPECT_TRUE(background) << background.error().message();
        return std::move(*background);
    }
    // The values of the four uniforms in the last Render.
    struct Uniforms {
        std::vector<double> resolution;
        // No test expects -1, so a uniform that was not sent is told apart from one sent as 0,
        // such as the first frame number.
        double time = -1, timeDelta = -1, frame = -1;
    };
    // Walks the whole record and lets later calls overwrite earlier ones, so after two Renders the
    // second one's values remain. Argument 0 is the uniform's location and the values follow it. A
    // uniform missing from the last Render would keep its older value unless the record was
    // cleared.
    Uniforms lastUniforms() {
        Uniforms u;
        for (const auto& call : gl.calls) {
            if (call.name == "Uniform3f" && call[0] == gl.location("iResolution")) {
                u.resolution.assign(call.arguments.begin() + 1, call.arguments.end());
            }
            if (call.name != "Uniform1f") continue;
            if (call[0] == gl.location("iTime")) u.time = call[1];
            if (call[0] == gl.location("iTimeDelta")) u.timeDelta = call[1];
            if (call[0] == gl.location("iFrame")) u.frame = call[1];
        }
        return u;
    }
};

TEST_F(BackgroundTest, BuildsTheFirstSourceIntoAProgramWithAFullScreenQuad) {
    Background background = make();
    auto sources = launcher::background::loadShaderSources();
    ASSERT_TRUE(sources);
    const auto shaderSources = gl.named("ShaderSource");
    // The vertex shader's source comes first, the fragment shader's second; other tests index by
    // this order too.
    ASSERT_EQ(shaderSources.size(), 2u);
    EXPECT_NE(shaderSources[0].text.find("gl_Position = vec4(position.xy, 0.0, 1.0);"), std::string::npos);
    EXPECT_EQ(shaderSources[1].text, std::string(launcher::background::fragmentPrefix()) + (*sources)[0]);
    EXPECT_NE(shaderSources[1].text.find("uniform float iFrame;"), std::string::npos);
    EXPECT_EQ(gl.named("GetShaderiv").size(), 2u);
    EXPECT_EQ(gl.named("GetProgramiv")[0][1], 0x8B82);
    EXPECT_EQ(gl.named("BindFragDataLocation")[0].text, "fragColor");
    const auto quad = gl.named("BufferData");
    ASSERT_EQ(quad.size(), 1u);
    // Six vertices of two floats: 12 * 4 = 48 bytes.
    EXPECT_EQ(quad[0][1], 48);
    // Two triangles that share the diagonal from (-1, 1) to (1, -1) and together cover the square
    // from -1 to 1 on both axes, which is the whole viewport.
    EXPECT_EQ(quad[0].floats, (std::vector<float>{-1, 1, -1, -1, 1, -1, 1, 1, 1, -1, -1, 1}));
    // Two floats for each vertex, so 8 bytes from one to the next, starting at offset 0.
    EXPECT_EQ(gl.named("VertexAttribPointer")[0].arguments,
              (std::vector<double>{double(gl.location("position")), 2, 0x1406, 0, 8, 0}));
    EXPECT_EQ(background.shaderNumber, 0);
    EXPECT_EQ(background.shader->startTime, 0);
}

TEST_F(BackgroundTest, UniformsCountFromTheShadersStart) {
    Background background = make();
    gl.clear();
    background.Render(1920, 1080, 3.0, 0.016);
    Uniforms u = lastUniforms();
    EXPECT_EQ(u.resolution, (std::vector<double>{1920, 1080, 1}));
    EXPECT_FLOAT_EQ(float(u.time), 3.0f);  // the first shader sees the time since the launcher started
    EXPECT_FLOAT_EQ(float(u.timeDelta), 0.016f);
    EXPECT_EQ(u.frame, 0);
    EXPECT_EQ(gl.named("DrawArrays")[0].arguments, (std::vector<double>{4, 0, 6}));
    background.Render(1920, 1080, 3.5, 0.5);
    // The frame number is sent before it is raised: 0 in the first Render, 1 in the second.
    EXPECT_EQ(lastUniforms().frame, 1);

    // Read before NextShader replaces the shader, to check below that this very program is
    // deleted.
    const std::uint32_t oldProgram = background.shader->program;
    gl.clear();
    ASSERT_TRUE(background.NextShader(12.5));
    // The old shader goes first: unbound, then deleted.
    const auto names = gl.names();
    ASSERT_GE(names.size(), 6u);
    // Compares the first six calls only, because those that build the new shader follow them.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
              (std::vector<std::string>{"BindVertexArray", "BindBuffer", "UseProgram", "DeleteVertexArrays",
                                        "DeleteBuffers", "DeleteProgram"}));
    EXPECT_EQ(gl.calls[5][0], oldProgram);
    gl.clear();
    background.Render(800, 600, 13.25, 0.75);
    u = lastUniforms();
    // The new shader started at 12.5, so at 13.25 it sees 0.75. Its frame number starts again at
    // 0.
    EXPECT_FLOAT_EQ(float(u.time), 0.75f);
    EXPECT_EQ(u.frame, 0);
    EXPECT_EQ(u.resolution, (std::vector<double>{800, 600, 1}));
}

TEST(ShadedSize, LargerWindowsAreShadedAtTheirShapeWithinTheCostOfShadingTheLimit) {
    using launcher::background::shadedSize;
    using launcher::background::shadedSizeFor;
    constexpr std::int64_t limit = launcher::background::maximumShadedPixels;
    EXPECT_EQ(shadedSizeFor(1920, 1080, limit), (shadedSize{1920, 1080}));
    EXPECT_EQ(shadedSizeFor(1366, 768, limit), (shadedSize{1366, 768}));
    // An empty window must pass through unchanged, with no division by its zero height.
    EXPECT_EQ(shadedSizeFor(0, 0, limit), (shadedSize{0, 0}));
    for (auto [width, height] :
         {std::pair{3840, 2160}, std::pair{2560, 1440}, std::pair{5120, 1440}, std::pair{1920, 1200}}) {
        const shadedSize size = shadedSizeFor(width, height, limit);
        const double window = double(width) * height;
        // Shading plus the scaled copy costs no more than shading the limit, and not much less.
        const double cost = double(size.width) * size.height + launcher::background::scaledCopyCost * window;
        EXPECT_LE(cost, double(limit)) << width << "x" << height;
        // Rounding down to whole pixels may lose a little of the limit, but less than 0.2 percent.
        EXPECT_GT(cost, double(limit) * 0.998) << width << "x" << height;
        EXPECT_NEAR(double(size.width) / size.height, double(width) / height, 0.01) << width << "x" << height;
    }
    // That is 1,243,132 shaded pixels for a window of 8,294,400. The shape holds: 1487 / 836 is
    // about 1.779 and 3840 / 2160 about 1.778.
    EXPECT_EQ(shadedSizeFor(3840, 2160, limit), (shadedSize{1487, 836}));
    // With four times the pixels of the window above, the copy would leave too little to shade, so
    // the floor sets the size: 960 * 540 = 518,400 pixels.
    EXPECT_EQ(shadedSizeFor(7680, 4320, limit), (shadedSize{960, 540})) << "a quarter of the limit at least";
}

TEST_F(BackgroundTest, AboveThePixelLimitTheShaderDrawsASmallerPictureThatIsScaledUpToTheWindow) {
    Background background = make();
    gl.clear();
    background.Render(3840, 2160, 3.0, 0.016);
    // The shader is told the size it really draws at, not the window's. With the window's size its
    // picture would be cut off.
    EXPECT_EQ(lastUniforms().resolution, (std::vector<double>{1487, 836, 1}));
    const auto names = gl.names();
    // Gives the index of the first call of that name.
    auto position = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_EQ(gl.named("TexImage2D")[0].arguments, (std::vector<double>{0x0DE1, 0, 0x8058, 1487, 836, 0, 0x1908, 0x1401}));
    const auto framebuffers = gl.named("BindFramebuffer");
    ASSERT_GE(framebuffers.size(), 3u);
    // Counted from the end, since making the picture binds framebuffers as well. The last three
    // binds belong to drawing and copying, and 0 stands for the window.
    EXPECT_NE(framebuffers[framebuffers.size() - 3][1], 0) << "drawn into the smaller picture";
    EXPECT_EQ(framebuffers.back().arguments, (std::vector<double>{0x8D40, 0})) << "the window's framebuffer after";
    // The first four numbers are the source rectangle, the next four the destination, here the
    // whole window.
    EXPECT_EQ(gl.named("BlitFramebuffer")[0].arguments,
              (std::vector<double>{0, 0, 1487, 836, 0, 0, 3840, 2160, 0x4000, 0x2601}));
    // Copying before the draw would show the picture's previous content.
    EXPECT_LT(position("DrawArrays"), position("BlitFramebuffer"));
    const auto viewports = gl.named("Viewport");
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_EQ(viewports[0].arguments, (std::vector<double>{0, 0, 1487, 836}));
    // The viewport goes back to the window's size, so that later drawing is not confined to the
    // smaller area.
    EXPECT_EQ(viewports[1].arguments, (std::vector<double>{0, 0, 3840, 2160}));

    // The picture is made once; a window within the limit is shaded directly.
    gl.clear();
    background.Render(3840, 2160, 3.5, 0.016);
    EXPECT_TRUE(gl.named("TexImage2D").empty());
    EXPECT_EQ(gl.named("BlitFramebuffer").size(), 1u);
    gl.clear();
    background.Render(1920, 1080, 4.0, 0.016);
    // The off-screen picture still exists from the Renders above, but a window within the limit
    // must not touch it.
    EXPECT_TRUE(gl.named("BindFramebuffer").empty());
    EXPECT_EQ(lastUniforms().resolution, (std::vector<double>{1920, 1080, 1}));
}

TEST_F(BackgroundTest, WithoutAUsableOffScreenPictureTheWholeWindowIsShaded) {
    gl.framebufferStatus = 0;  // incomplete
    Background background = make();
    // The failed attempt happens in this Render. Clearing afterwards lets the checks below show
    // that the next one does not try again.
    background.Render(3840, 2160, 3.0, 0.016);
    gl.clear();
    background.Render(3840, 2160, 3.5, 0.016);
    EXPECT_EQ(lastUniforms().resolution, (std::vector<double>{3840, 2160, 1}));
    EXPECT_TRUE(gl.named("BlitFramebuffer").empty());
    EXPECT_TRUE(gl.named("BindFramebuffer").empty()) << "tried once only";
}

TEST_F(BackgroundTest, NextShaderCyclesThroughTheSources) {
    Background background = make();
    auto sources = launcher::background::loadShaderSources();
    ASSERT_TRUE(sources);
    gl.clear();
    ASSERT_TRUE(background.NextShader(1));
    EXPECT_EQ(background.shaderNumber, 1);
    // Index 1 is the fragment shader, since the record was cleared just before this switch.
    EXPECT_EQ(gl.named("ShaderSource")[1].text, std::string(launcher::background::fragmentPrefix()) + (*sources)[1]);
    ASSERT_TRUE(background.NextShader(2));
    // With two sources, the step after number 1 wraps to 0.
    EXPECT_EQ(background.shaderNumber, 0);
    // SetShader replaces the program but keeps the number.
    ASSERT_TRUE(background.SetShader("void mainImage(out vec4 c, in vec2 f) { c = vec4(1.0); }", 3));
    EXPECT_EQ(background.shaderNumber, 0);
}

TEST_F(BackgroundTest, BuildFailuresAreReportedAndLeaveAClearedFrame) {
    // Every compile fails now, so the error names the vertex shader, the first to be compiled.
    gl.compileStatus = 0;
    auto failed = launcher::background::NewBackground(gl);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "NewBackground couldn't create shader (newShader couldn't create program (newShader couldn't compile "
              "vertex shader))");
    gl.compileStatus = 1;

    Background background = make();
    // Fails only a source containing this text, so the vertex shader compiles and the fragment
    // shader is the one reported.
    gl.failingSourceMarker = "broken";
    auto set = background.SetShader("void mainImage(out vec4 c, in vec2 f) { broken }", 4);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message(),
              "setShader couldn't create shader (newShader couldn't create program (newShader couldn't compile "
              "fragment shader))");
    // The old shader is released before the new one is built, so a failed build leaves none to
    // fall back on.
    EXPECT_FALSE(background.shader.has_value());
    gl.clear();
    background.Render(1920, 1080, 5, 0.1);
    // Without a shader, Render clears the window and draws nothing, so no stale picture stays on
    // screen.
    EXPECT_EQ(gl.names(), (std::vector<std::string>{"ClearColor", "Clear"}));
    EXPECT_EQ(gl.calls[1][0], 0x4000);

    // Lets both shaders compile again, so that the next build gets as far as linking and fails
    // there.
    gl.failingSourceMarker.clear();
    gl.linkStatus = 0;
    auto next = background.NextShader(6);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().message(),
              "nextShader couldn't set shader (setShader couldn't create shader (newShader couldn't create program "
              "(newShader couldn't link shader)))");
    // The number moves on even though the build failed, so the next switch tries the other source
    // instead of the failing one again.
    EXPECT_EQ(background.shaderNumber, 1);
    // The failed build left no program behind.
    EXPECT_EQ(gl.named("DeleteProgram").size(), 1u);
    // One vertex and one fragment shader. The Render since the last clear deleted nothing, so
    // these counts belong to the failed link alone.
    EXPECT_EQ(gl.named("DeleteShader").size(), 2u);

    gl.linkStatus = 1;
    ASSERT_TRUE(background.NextShader(7));  // a later switch draws again
    gl.clear();
    background.Render(1920, 1080, 8, 0.1);
    EXPECT_EQ(gl.named("DrawArrays").size(), 1u);
}

}  // namespace
