// The window, the GL context and the launcher on real GL: Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "game/identity.hpp"
#include "launcher/launcher.hpp"
#include "opengl/context.hpp"
#include "support/catalogue.hpp"
#include "support/fake_icon_source.hpp"
#include "support/limited_context.hpp"
#include "support/temporary.hpp"
#include "x11_support.hpp"

namespace {

using opengl::ActiveInputs;
using opengl::Context;
using testsupport::RGB;

// The first test looks this title up through the X server and expects to get the XID of the window
// that held the GL context.
constexpr const char* title = "Marrowlume";

// Reads one pixel of the back buffer; (x, y) from the top left.
RGB readPixel(int x, int y) {
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
    // Looked up on the first call and kept. The lookup needs a current GL context, so this helper
    // belongs inside Run's callbacks.
    static auto read = reinterpret_cast<ReadPixels>(glfwGetProcAddress("glReadPixels"));
    unsigned char p[4] = {};
    // GL counts rows from the bottom, so row 0 from the top is GL row 1079 and row 1079 is GL row
    // 0. One pixel fills the four bytes of p, and the fourth is dropped.
    read(x, 1080 - 1 - y, 1, 1, 0x1908, 0x1401, p);
    return {p[0], p[1], p[2]};
}

// The whole back buffer, row by row from the top.
std::vector<RGB> readFrame() {
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
    static auto read = reinterpret_cast<ReadPixels>(glfwGetProcAddress("glReadPixels"));
    // The cast makes the product a size_t: 8,294,400 bytes. A row takes 7,680 bytes, a multiple of
    // four, so GL's default pack alignment adds no padding and the index below can assume tight
    // rows.
    std::vector<unsigned char> bytes(std::size_t(1920) * 1080 * 4);
    read(0, 0, 1920, 1080, 0x1908, 0x1401, bytes.data());
    std::vector<RGB> frame(std::size_t(1920) * 1080);
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            // Flips the picture: the top row, y = 0, comes from GL row 1079, which starts at byte
            // 1079 * 1920 * 4 = 8,286,720.
            const unsigned char* p = bytes.data() + (std::size_t(1079 - y) * 1920 + std::size_t(x)) * 4;
            frame[std::size_t(y) * 1920 + std::size_t(x)] = {p[0], p[1], p[2]};
        }
    }
    return frame;
}

// Glyphs are white: nothing under the dark band or in an icon at 80 % comes this close.
bool bright(RGB p) { return std::min({p.r, p.g, p.b}) > 200; }

// White text drawn at the icons' 80 % over the background: far above the grey tile (at most ~112 a channel), whatever
// the background under it.
bool glyph(RGB p) { return std::min({p.r, p.g, p.b}) > 150; }

}  // namespace

// GLFW's X11 window handle (an XID); declared here to keep the X headers out.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace {

// Works only while a context is current on this thread, so the tests call it from Run's callbacks;
// outside them glfwGetCurrentContext may return null.
unsigned long currentWindow() { return glfwGetX11Window(glfwGetCurrentContext()); }

// The three callbacks write to one event log, so a single comparison checks both how often each
// ran and in what order. Values needed afterwards are copied out, because the Context is only
// handed to the callbacks.
TEST(FrameLoop, StartFramesStopOnABorderlessFullHDWindowAtTheOrigin) {
    std::vector<std::string> events;
    std::vector<ActiveInputs*> records;
    int width = 0, height = 0;
    std::string version;
    unsigned long window = 0;
    auto ran = opengl::Run(
        [&](Context& gl) {
            events.push_back("start");
            version = gl.GetString(0x1F02);  // GL_VERSION
            window = currentWindow();
        },
        [&](Context&, int w, int h, ActiveInputs* inputs) {
            events.push_back("frame");
            width = w;
            height = h;
            // Stored before the size is tested, so the third frame sees size 3 and returns false.
            records.push_back(inputs);
            return records.size() < 3;  // false ends the loop: no swap, straight to stop
        },
        [&](Context&) { events.push_back("stop"); });
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(events, (std::vector<std::string>{"start", "frame", "frame", "frame", "stop"}));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(records[0], records[2]);  // one record for the whole loop
    // Has to hold before version[0] is read. The check after it compares characters, which works
    // because the major version is the first digit of GL's version string.
    ASSERT_FALSE(version.empty());
    EXPECT_GE(version[0], '3');
    EXPECT_NE(version.find("Core Profile"), std::string::npos) << version;

    testsupport::X11 x;
    // Run has already returned here, so this passes only if the window outlives the loop.
    ASSERT_EQ(x.findWindow(title, 5), window);
    const auto g = x.geometry(window);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 1920);
    EXPECT_EQ(g.height, 1080);
}

// Each refused text is followed by a query whose answer would differ if GL had received it. The
// work is done in the start callback, and the first frame ends the loop.
TEST(ContextOperations, TextsWithAZeroByteNeverReachGL) {
    auto ran = opengl::Run(
        [&](Context& gl) {
            constexpr int shaderSourceLength = 0x8B88;
            const std::uint32_t shader = gl.CreateShader(0x8B31);
            // Starts at -1 so that a query that writes nothing can't pass for the expected 0.
            std::int32_t length = -1;
            // The length is given because a plain literal would end at the zero byte: 14
            // characters of source, the zero and the x make 16. The shader has no source yet, so a
            // reported length of 0 shows that nothing was stored.
            gl.ShaderSource(shader, std::string_view("void main() {}\0x", 16));
            gl.GetShaderiv(shader, shaderSourceLength, &length);
            EXPECT_EQ(length, 0);
            // A valid source gives the shader a non-zero length to compare with. The attribute p
            // feeds gl_Position, which keeps it active after linking, so the lookups below can
            // find it.
            gl.ShaderSource(shader, "#version 150\nin vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }");
            gl.GetShaderiv(shader, shaderSourceLength, &length);
            const std::int32_t sourceLength = length;
            EXPECT_GT(sourceLength, 0);
            // If this reached GL it would replace the longer source and change the length, so an
            // equal length means the earlier source is still in place and can be compiled.
            gl.ShaderSource(shader, std::string_view("x\0y", 3));
            gl.GetShaderiv(shader, shaderSourceLength, &length);
            EXPECT_EQ(length, sourceLength);  // unchanged

            gl.CompileShader(shader);
            const std::uint32_t program = gl.CreateProgram();
            gl.AttachShader(program, shader);
            gl.LinkProgram(program);
            // GL's -1 for a name it doesn't know appears as 0xFFFFFFFF in the unsigned result.
            // Finding p first proves that the program linked, so the next miss comes from the name
            // and not from a failed link.
            EXPECT_NE(gl.GetAttribLocation(program, "p"), 0xFFFFFFFFu);
            // Read as a C string these two bytes are just "p", which exists. The miss therefore
            // shows that the name was turned away before GL could cut it at the zero.
            EXPECT_EQ(gl.GetAttribLocation(program, std::string_view("p\0", 2)), 0xFFFFFFFFu);
            EXPECT_EQ(gl.GetUniformLocation(program, "nothing"), 0xFFFFFFFFu);
            EXPECT_EQ(gl.GetUniformLocation(program, std::string_view("a\0b", 3)), 0xFFFFFFFFu);

            EXPECT_EQ(gl.GetString(0), "");  // GL answers null for an unknown name
            EXPECT_FALSE(gl.GetString(0x1F01).empty());
            // Starts at 0 so that a query that leaves it untouched fails the check below.
            std::int32_t layers = 0;
            gl.GetIntegerv(0x88FF, &layers);
            EXPECT_GE(layers, 256);
        },
        [](Context&, int, int, ActiveInputs*) { return false; }, [](Context&) {});
    ASSERT_TRUE(ran) << ran.error().message();
}

// Goes through both embedded sources, then feeds in one text that fails at compiling and one that
// fails at linking, telling them apart by the innermost part of the message.
TEST(Background, EmbeddedSourcesCompileAndBadOnesAreReported) {
    auto ran = opengl::Run(
        [&](Context& gl) {
            auto background = launcher::background::NewBackground(gl);
            // A failed ASSERT leaves only this lambda, not the test. Run carries on, and the frame
            // callback ends the loop on its first call.
            ASSERT_TRUE(background) << background.error().message();
            EXPECT_TRUE(background->NextShader(1)) << "the second source";
            EXPECT_TRUE(background->NextShader(2));
            // The assignment lacks its semicolon, so this text fails while the fragment shader is
            // compiled.
            auto syntax = background->SetShader("void mainImage(out vec4 c, in vec2 f) { c = vec4(1.0) }", 3);
            ASSERT_FALSE(syntax);
            // The message nests from the outermost step to the innermost and is compared whole, so
            // rewording it at any level needs a change here too.
            EXPECT_EQ(syntax.error().message(),
                      "setShader couldn't create shader (newShader couldn't create program (newShader couldn't "
                      "compile fragment shader))");
            // The syntax is valid but no mainImage is defined. The expected message blames the
            // link step, so the text has to get through the compiler first.
            auto noMainImage = background->SetShader("void other(out vec4 c) { c = vec4(1.0); }", 4);
            ASSERT_FALSE(noMainImage);
            EXPECT_EQ(noMainImage.error().message(),
                      "setShader couldn't create shader (newShader couldn't create program (newShader couldn't "
                      "link shader))");
        },
        [](Context&, int, int, ActiveInputs*) { return false; }, [](Context&) {});
    ASSERT_TRUE(ran) << ran.error().message();
}

TEST(Background, ShadedSmallerAndScaledUpItLooksTheSame) {
    // Each source at one moment, shaded for the whole window, and shaded smaller and scaled up as a 3840 x 2160
    // window is (the limit a quarter of the window: 2.58 times).
    std::vector<double> meanDifference;
    // Kept besides the mean because a few badly wrong pixels hardly move an average over two
    // million.
    std::vector<double> farOff;  // the share of pixels with a channel more than 48 apart
    auto ran = opengl::Run(
        [&](Context& gl) {
            auto background = launcher::background::NewBackground(gl);
            ASSERT_TRUE(background) << background.error().message();
            for (int source = 0; source < 2; ++source) {
                // NewBackground starts with the first source in place, so only the second pass has
                // to switch.
                if (source > 0) {
                    ASSERT_TRUE(background->NextShader(0));
                }
                gl.Viewport(0, 0, 1920, 1080);
                background->pixelLimit = launcher::background::maximumShadedPixels;
                background->Render(1920, 1080, 7.25, 0.016);
                const std::vector<RGB> whole = readFrame();
                // The time 7.25 and the step 0.016 are the same in both renders. Putting the frame
                // number back to 0 keeps the first render's count out of the second, so that the
                // shaded size is what differs.
                background->shader->frameNumber = 0;
                // 518,400 pixels against the window's 2,073,600.
                background->pixelLimit = 960 * 540;
                background->Render(1920, 1080, 7.25, 0.016);
                const std::vector<RGB> scaled = readFrame();
                double sum = 0;
                std::size_t far = 0;
                for (std::size_t k = 0; k < whole.size(); ++k) {
                    // The distance between two pixels is that of their worst channel: (10, 20, 30)
                    // against (12, 70, 30) gives 50, which adds 50 to the sum and counts as one
                    // pixel far off.
                    const int d = std::max({std::abs(whole[k].r - scaled[k].r), std::abs(whole[k].g - scaled[k].g),
                                            std::abs(whole[k].b - scaled[k].b)});
                    sum += d;
                    far += d > 48;
                }
                meanDifference.push_back(sum / double(whole.size()));
                farOff.push_back(double(far) / double(whole.size()));
            }
        },
        [](Context&, int, int, ActiveInputs*) { return false; }, [](Context&) {});
    ASSERT_TRUE(ran) << ran.error().message();
    // An ASSERT that fails inside the callback leaves these lists short, so the size is checked
    // before they are indexed.
    ASSERT_EQ(meanDifference.size(), 2u);
    for (int source = 0; source < 2; ++source) {
        EXPECT_LT(meanDifference[source], 2.0) << "source " << source;  // of 255, per pixel
        // A share of 0.002 allows at most 4,147 of the 2,073,600 pixels.
        EXPECT_LT(farOff[source], 0.002) << "source " << source;
    }
}

std::vector<std::uint8_t> uniformIcon(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // 256 x 256 pixels of four bytes, 262,144 in all, with every alpha at 255, so the only
    // see-through effect in a frame is the grid's own blending.
    std::vector<std::uint8_t> pixels(256 * 256 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    return pixels;
}

void expectBlend(RGB drawn, RGB icon, RGB background, const std::string& what) {
    // An icon channel of 240 over a background of 50 should come out as 0.8 * 240 + 0.2 * 50 =
    // 202, and 200 to 204 passes.
    auto blend = [](int top, int bottom) { return 0.8 * top + 0.2 * bottom; };
    EXPECT_NEAR(drawn.r, blend(icon.r, background.r), 2) << what;
    EXPECT_NEAR(drawn.g, blend(icon.g, background.g), 2) << what;
    EXPECT_NEAR(drawn.b, blend(icon.b, background.b), 2) << what;
}

// Lets the real driver draw, reads the item centres, then draws the background alone for the same
// moment and reads the same places. The two readings and the icon's known colour are enough to
// check the blend without knowing what the shader draws.
TEST(Launcher, IconsAppearAtTheirGridPlacesAtEightyPercentOverTheBackground) {
    testsupport::FakeIconSource icons;
    // The driver's clock in nanoseconds, 50 s at the start. It moves only when the test adds to
    // it, so the waits cost no real time.
    std::int64_t now = 50'000'000'000;
    launcher::launcher driver(testsupport::gridOf({"a", "b", "c"}), nullptr, icons, false, stdout, [&] { return now; });
    int frames = 0;
    std::vector<RGB> drawn, background;
    auto ran = opengl::Run([&](Context& gl) { driver.Started(gl); },
                           [&](Context& gl, int width, int height, ActiveInputs* inputs) {
                               // The first frame comes after the wait: the third icon never came.
                               now += frames == 0 ? 15'000'000'000 : 16'000'000;
                               if (frames == 0) {
                                   driver.FrameRequested(gl, width, height, inputs);  // makes the grid, wishes
                                   // The two answers rely on the requests standing in item order,
                                   // because the colours are checked by item number at the end.
                                   // Item 2 gets no answer and has to show the placeholder colour.
                                   const auto wished = icons.latest();
                                   icons.answer(wished[0].ticket, launcher::IconKind::Icon, uniformIcon(240, 16, 128));
                                   icons.answer(wished[1].ticket, launcher::IconKind::Icon, uniformIcon(16, 200, 40));
                                   ++frames;
                                   return true;
                               }
                               driver.FrameRequested(gl, width, height, inputs);
                               // The first call has already counted one, so the look comes on the
                               // 30th call, with the clock at 65 s plus 29 steps of 16 ms: 65.464
                               // s.
                               if (++frames < 30) return true;
                               // Where the items stand in this frame, in pixels from the top left.
                               const auto& list = *driver.list;
                               std::vector<std::pair<int, int>> centres;
                               for (const auto& item : list.layout.items) {
                                   // Both coordinates are fractions of the window's width, so y is
                                   // multiplied by 1920 as well, not by 1080. An x of 0.0875 is
                                   // pixel 168. The scroll offset is in the same unit and is added
                                   // before scaling.
                                   centres.emplace_back(int(item.x * 1920), int((item.y + list.scroll.current) * 1920));
                               }
                               for (auto [x, y] : centres) drawn.push_back(readPixel(x, y));
                               // The same background frame again, without the grid.
                               const double time = double(now - driver.startTime) / 1e9;
                               // This draws over the same back buffer, so the item colours must
                               // have been read before it.
                               driver.background->Render(width, height, time, 0.016);
                               for (auto [x, y] : centres) background.push_back(readPixel(x, y));
                               return false;
                           },
                           [](Context&) {});
    ASSERT_TRUE(ran) << ran.error().message();
    // The colours are indexed up to 2 below, and the list is shorter if the loop ended before the
    // 30th frame.
    ASSERT_EQ(drawn.size(), 3u);
    // Item 0 at (168, 168 + scroll) pixels: the grid's first place.
    EXPECT_NEAR(driver.list->layout.items[0].x * 1920, 168, 2);
    expectBlend(drawn[0], {240, 16, 128}, background[0], "item 0");
    expectBlend(drawn[1], {16, 200, 40}, background[1], "item 1");
    const auto* placeholder = launcher::list::placeholderColor;
    expectBlend(drawn[2], {placeholder[0], placeholder[1], placeholder[2]}, background[2], "item 2");
}

// Item k's icon: a colour of its own.
RGB colourOf(int k) { return {40 + (k * 37) % 200, 40 + (k * 91) % 200, 40 + (k * 53) % 200}; }

// Walks the selection down a grid with far more games than the driver has layers, then compares
// every unselected icon in view with the colour belonging to its item. An icon left over from
// another row would show up as a wrong colour.
TEST(Launcher, ADriverWithSixtyFourLayersShowsEveryIconOfAFiveHundredGameGridToItsEnd) {
    constexpr int count = 500;
    testsupport::FakeIconSource icons;
    icons.answerAtOnce = true;
    auto games = testsupport::gridOf(testsupport::numberedNames(count));
    icons.painter = [&](const launcher::IconRequest& request) {
        // The request's key leads back to the item number, so item 1 is painted (77, 131, 93)
        // wherever it is drawn. The map is shared with the driver, and at() throws on a key that
        // isn't in the grid.
        const RGB c = colourOf(games->byKey.at(request.entry.key));
        return uniformIcon(std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b));
    };
    std::int64_t now = 50'000'000'000;
    launcher::launcher driver(games, nullptr, icons, false, stdout, [&] { return now; });
    // Can be built only once Run hands over the real context, yet must last through all frames, so
    // it is an empty optional out here and is filled in the start callback.
    std::optional<testsupport::LimitedContext> limited;
    int frames = 0, layers = 0, wrong = 0, checked = 0;
    auto ran = opengl::Run(
        [&](Context& gl) {
            limited.emplace(gl, 64);
            driver.Started(*limited);
        },
        [&](Context&, int width, int height, ActiveInputs* inputs) {
            now += 16'000'000;
            // Down a row every fourth frame, to the last row; then look at every icon in view.
            inputs->Down = frames % 4 == 2 && frames < 4 * 83;
            // Down is held for one frame in four: frames 2, 6 and so on to 330, which makes 83
            // presses. With six games to a row the last of 500 stands in row 499 / 6 = 83, so that
            // is one press for each row below the first.
            inputs->pressed.Down = inputs->Down ? 1 : 0;
            // Passes the limited context and not the callback's own, which would show the driver
            // the real number of layers.
            driver.FrameRequested(*limited, width, height, inputs);
            ++frames;
            // The presses take 332 frames. The other 100, 1.6 s on the test's clock, leave time
            // for the last scrolling and loading before the look.
            if (frames < 4 * 83 + 100) return true;
            layers = driver.pool->layers();
            const auto& list = *driver.list;
            const auto view = list.inView(double(width) / height);
            // Read before the background is drawn again, which overwrites the icons.
            const std::vector<RGB> frame = readFrame();
            // The same background frame again, without the grid: each icon is blended at 80 % over it.
            driver.background->Render(width, height, double(now - driver.startTime) / 1e9, 0.016);
            const std::vector<RGB> under = readFrame();
            for (int position = view.first; position < view.last; ++position) {
                // The view's range counts places in the grid, with its end excluded; itemOrder
                // turns a place into the item whose colour is expected there.
                const int item = list.layout.itemOrder[std::size_t(position)];
                if (item == list.selectedItem()) continue;
                const auto& placed = list.layout.items[std::size_t(item)];
                const int x = int(placed.x * 1920), y = int((placed.y + list.scroll.current) * 1920);
                if (y < 0 || y >= 1000) continue;  // under the band or above the screen
                // With y between 0 and 999 the index stays below 1,920,000, inside the frame's
                // 2,073,600 pixels.
                const std::size_t k = std::size_t(y) * 1920 + std::size_t(x);
                const RGB want = colourOf(item);
                ++checked;
                auto near = [](int drawn, int icon, int background) {
                    // An icon channel of 77 over a background of 50 should give 71.6, so 69 to 74
                    // passes.
                    return std::abs(drawn - (0.8 * icon + 0.2 * background)) <= 3;
                };
                if (!near(frame[k].r, want.r, under[k].r) || !near(frame[k].g, want.g, under[k].g) ||
                    !near(frame[k].b, want.b, under[k].b)) {
                    ++wrong;
                }
            }
            return false;
        },
        [](Context&) {});
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(layers, 64);
    EXPECT_EQ(driver.list->inView(16.0 / 9.0).lastRow, (count - 1) / 6) << "the end of the grid";
    // Without this floor the check for no wrong icons would also pass if none had been looked at.
    EXPECT_GE(checked, 12) << "the last rows, less the selected icon";
    EXPECT_EQ(wrong, 0) << "of " << checked;
}

// Key events travel through the X server and may arrive some frames after they are sent. Each step
// therefore waits for what Back shows and doesn't count on a particular frame.
TEST(Input, TabThroughTheXServerSetsBackWhileHeldAndForAQuickTap) {
    enum class Step { WaitForWindow, Held, Released, Tapped } step = Step::WaitForWindow;
    std::vector<bool> back;
    int heldFrames = 0;
    // Real time, unlike the launcher tests' own clock, because the events arrive in real time. It
    // ends the loop if a key never shows up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto ran = opengl::Run(
        [](Context&) {},
        [&](Context&, int, int, ActiveInputs* inputs) {
            // Recorded before anything can return, so the last entry belongs to the frame that
            // ended the loop.
            back.push_back(inputs->Back);
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "timed out";
                return false;
            }
            switch (step) {
                case Step::WaitForWindow:
                    if (back.size() == 3) {
                        EXPECT_FALSE(inputs->Back);
                        EXPECT_TRUE(testsupport::xdotool({"keydown", "Tab"}));
                        step = Step::Held;
                    }
                    return true;
                case Step::Held:
                    // The count goes up only in frames where Back is set, so frames before the key
                    // arrives are left out. The fourth one releases the key and leaves this step,
                    // which keeps the count at 4.
                    if (inputs->Back && ++heldFrames == 4) {
                        EXPECT_TRUE(testsupport::xdotool({"keyup", "Tab"}));
                        step = Step::Released;
                    }
                    return true;
                case Step::Released:
                    // The tap must wait until the release has been seen. Otherwise a Back still
                    // set from the long press would pass for the tap.
                    if (!inputs->Back) {
                        // Pressed and released before the next frame: still seen in that frame.
                        EXPECT_TRUE(testsupport::xdotool({"key", "Tab"}));
                        step = Step::Tapped;
                    }
                    return true;
                case Step::Tapped:
                    if (inputs->Back) return false;
                    return true;
            }
            return false;
        },
        [](Context&) {});
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(step, Step::Tapped);
    EXPECT_TRUE(back.back());
    EXPECT_EQ(heldFrames, 4);
}

// Typing, clearing and tapping are sent one after another, each only once the driver shows the
// effect of the one before. The band's text is kept as it stood while the filter was on.
TEST(Input, TypedLettersAndQuickTapsThroughTheXServerFindAGameAndTheBandSaysSo) {
    testsupport::FakeIconSource icons;
    icons.answerAtOnce = true;
    std::int64_t now = 50'000'000'000;
    launcher::launcher driver(testsupport::gridOf({"Alpha", "The Legend of Zelda", "Portal", "Zeal", "Zelda II"}),
                              nullptr, icons, false, stdout, [&] { return now; });
    enum class Step { Settle, Typed, Cleared, Tapped } step = Step::Settle;
    int frames = 0;
    std::string band;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto ran = opengl::Run([&](Context& gl) { driver.Started(gl); },
                           [&](Context& gl, int width, int height, ActiveInputs* inputs) {
                               now += 16'000'000;
                               driver.FrameRequested(gl, width, height, inputs);
                               ++frames;
                               if (std::chrono::steady_clock::now() > deadline) {
                                   ADD_FAILURE() << "timed out at step " << int(step);
                                   return false;
                               }
                               switch (step) {
                                   case Step::Settle:
                                       if (frames == 5) {
                                           EXPECT_TRUE(testsupport::xdotool({"type", "--delay", "30", "zel"}));
                                           step = Step::Typed;
                                       }
                                       return true;
                                   case Step::Typed:
                                       // The letters may arrive in different frames, so "z" and
                                       // "ze" just wait for the next frame.
                                       if (driver.filterText() != "zel") return true;
                                       // Taken before Escape is sent, because clearing the filter
                                       // changes the caption.
                                       band = driver.captionBand->text();
                                       EXPECT_TRUE(testsupport::xdotool({"key", "Escape"}));
                                       step = Step::Cleared;
                                       return true;
                                   case Step::Cleared:
                                       if (!driver.filterText().empty()) return true;
                                       EXPECT_EQ(driver.selectedName(), "Zelda II") << "clearing keeps the game";
                                       // Two taps of Right, each shorter than a frame can see: two steps.
                                       EXPECT_TRUE(testsupport::xdotool({"key", "--delay", "1", "Right", "Right"}));
                                       step = Step::Tapped;
                                       return true;
                                   case Step::Tapped:
                                       // The selection wraps within the row: 4, then 0, then 1. If
                                       // one tap were lost it would stay at 0, and the loop would
                                       // run until the frame limit or the deadline.
                                       return driver.list->selection.itemOrderNumber == 1 ? false : frames < 10'000;
                               }
                               return false;
                           },
                           [](Context&) {});
    ASSERT_TRUE(ran) << ran.error().message();
    // Two of the five names contain "zel" when case is ignored; Zeal doesn't.
    EXPECT_EQ(band, "zel \u00b7 2 games \u00b7 Zelda II");
    EXPECT_EQ(driver.list->selection.itemOrderNumber, 1) << "from Zelda II (4, the row's last) two to the right";
}

// The close request comes from a separate X connection, as a window manager's would. It should end
// the loop like a normal finish: no error, no further frame and one call to stop.
TEST(FrameLoop, TheWindowSystemsCloseCommandEndsTheLoop) {
    int frames = 0, framesAfterClose = 0, stops = 0;
    bool closeSent = false;
    testsupport::X11 x;
    auto ran = opengl::Run(
        [](Context&) {},
        [&](Context&, int, int, ActiveInputs*) {
            ++frames;
            // Stands before the request is sent, so the frame that sends it isn't counted.
            if (closeSent) ++framesAfterClose;
            if (frames == 3) {
                x.closeWindow(currentWindow());
                closeSent = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));  // delivered before the next pump
            }
            // Stays true after the request, so an end at frame 3 can only come from the window.
            // The limit of 1000 stops the loop if the request has no effect.
            return frames < 1000;
        },
        [&](Context&) { ++stops; });
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(framesAfterClose, 0);
    EXPECT_EQ(stops, 1);
}

// Three games found on disk as zeta, Alpha and mid; their names in the order the grid shows them.
std::vector<std::string> identifiedNames(const testsupport::TemporaryDirectory& home) {
    std::vector<game::Game> catalogue;
    for (std::string name : {"zeta", "Alpha", "mid"}) {
        // Writes the two files the catalogue entry names, for example Games/mid/run.exe and
        // Games/mid/mid.id. The games are created out of alphabetical order, so the sorted result
        // has to come from the collection.
        testsupport::writeTestFile(home.file("Games/" + name + "/run.exe"), "");
        testsupport::writeTestFile(home.file("Games/" + name + "/" + name + ".id"), "");
        catalogue.push_back(game::NewGame(name, "run.exe", name + ".id",
                                          icon::NewImageRegion("00000000000000010000000000000002", {0, 0, 10}),
                                          "http://x/p.png"));
    }
    auto database = game::NewDatabase(home.file("games.txt"), testsupport::compressedCatalogue(catalogue));
    // The pattern matches each game's folder directly under Games.
    auto collection = game::NewCollection({home.file("Games") + "/*"});
    EXPECT_TRUE(database && collection);
    std::vector<std::string> names;
    for (const auto& installed : game::NewIdentifiedCollection(*collection, *database)->IdentifiedInstallations()) {
        names.push_back(installed->Games.front()->Name);
    }
    return names;
}

// Pixels of the frame that differ from `reference`, and bright pixels, inside and outside the band's rows.
struct comparison {
    // The changed counts measure against the reference; the bright count and its mask look at the
    // frame alone.
    int changedOutside = 0, changedInside = 0, brightInside = 0;
    std::vector<bool> brightMask;
};
// Both frames must have the same size and rows of 1920 pixels, as readFrame returns them.
comparison compare(const std::vector<RGB>& frame, const std::vector<RGB>& reference, int bandTop) {
    comparison result;
    result.brightMask.resize(frame.size());
    for (std::size_t k = 0; k < frame.size(); ++k) {
        // The row is the index divided by 1920, so pixel 1,920,000 is in row 1000. The row bandTop
        // itself belongs to the band.
        const bool inside = int(k / 1920) >= bandTop;
        const RGB a = frame[k], b = reference[k];
        // A channel may move by 2 and still count as unchanged: 100 against 102 is the same, 100
        // against 103 is not.
        const bool changed = std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2;
        (inside ? result.changedInside : result.changedOutside) += changed ? 1 : 0;
        result.brightMask[k] = inside && bright(a);
        result.brightInside += result.brightMask[k] ? 1 : 0;
    }
    return result;
}

// Looks at two frames, one before and one after a step to the right. Each is compared with a
// second drawing of the same moment that has the background and the grid but no caption, so
// whatever differs is the caption.
TEST(Launcher, NamesStandAlphabeticallyAndTheCaptionShowsTheSelectedOneAndFailedTilesTheirName) {
    testsupport::TemporaryDirectory home;
    const std::vector<std::string> names = identifiedNames(home);
    ASSERT_EQ(names, (std::vector<std::string>{"Alpha", "mid", "zeta"}));
    // Each game's icon colour; zeta's icon failed: its tile says its name.
    std::map<std::string, std::vector<std::uint8_t>> colours = {{"Alpha", uniformIcon(16, 200, 40)},
                                                                {"mid", uniformIcon(240, 16, 128)}};
    testsupport::FakeIconSource icons;
    icons.answerAtOnce = true;
    launcher::tilePainter painter;
    icons.painter = [&](const launcher::IconRequest& request) {
        const std::string name(request.entry.name);
        if (colours.contains(name)) return colours[name];
        // The same 256 x 256 x 4 bytes as uniformIcon makes. The painted tile is delivered like
        // any other icon, so it goes through the same blending.
        std::vector<std::uint8_t> tile(262144);
        painter.paint(name, "Download failed", tile);
        return tile;
    };
    std::int64_t now = 50'000'000'000;
    launcher::launcher driver(testsupport::gridOf(names), nullptr, icons, false, stdout, [&] { return now; });
    const int bandTop = launcher::captionBandFor(1080).top;
    int frames = 0;
    std::vector<comparison> captions;
    std::vector<std::string> texts;
    std::vector<RGB> placeColours;
    int tileBright = 0, iconBright = 0;
    auto ran = opengl::Run(
        [&](Context& gl) { driver.Started(gl); },
        [&](Context& gl, int width, int height, ActiveInputs* inputs) {
            now += 16'000'000;
            inputs->Right = frames == 30;  // one step right after the first look
            // The counter is 30 only after the first look has been taken, so the step falls in the
            // next call and has until frame 60 to show.
            inputs->pressed.Right = inputs->Right ? 1 : 0;
            driver.FrameRequested(gl, width, height, inputs);
            ++frames;
            if (frames != 30 && frames != 60) return true;
            const std::vector<RGB> frame = readFrame();
            const auto& list = *driver.list;
            auto centre = [&](int item) {
                return std::pair{int(list.layout.items[std::size_t(item)].x * 1920),
                                 int((list.layout.items[std::size_t(item)].y + list.scroll.current) * 1920)};
            };
            if (frames == 30) {
                for (int item = 0; item < 3; ++item) {
                    auto [x, y] = centre(item);
                    placeColours.push_back(frame[std::size_t(y) * 1920 + std::size_t(x)]);
                }
                // Bright pixels in the failed tile (item 2), none in the icon of item 0.
                const int half = int(list.layout.items[0].size * 1920 / 2) - 2;
                for (int item : {0, 2}) {
                    auto [cx, cy] = centre(item);
                    for (int y = cy - half; y < cy + half; ++y) {
                        for (int x = cx - half; x < cx + half; ++x) {
                            // Rows in the caption band are skipped, because the caption's own
                            // white letters would be counted as the tile's.
                            if (y >= bandTop) continue;
                            (item == 2 ? tileBright : iconBright) += glyph(frame[std::size_t(y) * 1920 + std::size_t(x)]);
                        }
                    }
                }
            }
            // The same frame again without the caption.
            const double time = double(now - driver.startTime) / 1e9;
            driver.background->Render(width, height, time, 0.016);
            // Drawn after the background because the icons are blended over it, and with the
            // current scroll offset so that they land where they stood in the frame.
            driver.list->render.draw(list.texture, float(width) / float(height), float(list.scroll.current));
            captions.push_back(compare(frame, readFrame(), bandTop));
            texts.push_back(driver.captionBand->text());
            return frames < 60;
        },
        [](Context&) {});
    ASSERT_TRUE(ran) << ran.error().message();
    ASSERT_EQ(placeColours.size(), 3u);
    // At 80 % a green of 200 gives at least 160 and mid's red of 240 at least 192, whatever lies
    // underneath, so both limits hold for any background.
    EXPECT_GT(placeColours[0].g, 150) << "Alpha's green icon at the first place";
    EXPECT_GT(placeColours[1].r, 180) << "mid's red icon at the second place";
    EXPECT_GT(tileBright, 30) << "zeta's name in its tile";
    // Alpha's red of 16 reaches at most 0.8 * 16 + 0.2 * 255 = 63.8, far below the 150 that glyph
    // asks of every channel.
    EXPECT_EQ(iconBright, 0);

    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(texts, (std::vector<std::string>{"Alpha", "mid"}));
    for (const comparison& c : captions) {
        EXPECT_EQ(c.changedOutside, 0) << "the caption stays inside its band";
        // The equivalent of ten full rows of changed pixels, more than the letters alone are meant
        // to account for.
        EXPECT_GT(c.changedInside, 1920 * 10) << "the band darkens its rows";
        EXPECT_GT(c.brightInside, 50) << "glyphs";
    }
    EXPECT_NE(captions[0].brightMask, captions[1].brightMask) << "the caption follows the selection";
}

// One icon stays unanswered, so the driver remains in its waiting state. The test reads the
// progress screen there and then closes the window from outside.
TEST(Launcher, WhileIconsAreMissingTheWindowShowsProgressAndClosesAtOnce) {
    testsupport::FakeIconSource icons;
    std::int64_t now = 50'000'000'000;
    launcher::launcher driver(testsupport::gridOf({"Alpha", "mid", "zeta"}), nullptr, icons, false, stdout,
                              [&] { return now; });
    const int bandTop = launcher::captionBandFor(1080).top;
    testsupport::X11 x;
    int frames = 0, framesAfterClose = 0, brightInBand = 0, litAboveBand = 0;
    bool closeSent = false;
    std::string text;
    auto ran = opengl::Run(
        [&](Context& gl) { driver.Started(gl); },
        [&](Context& gl, int width, int height, ActiveInputs* inputs) {
            // Three frames move the clock by only 48 ms, far from the 15 s jump with which the
            // grid test gets past the wait.
            now += 16'000'000;
            if (closeSent) ++framesAfterClose;
            driver.FrameRequested(gl, width, height, inputs);
            ++frames;
            if (frames == 1) {
                // Two of the three come; the third's host stalls.
                const auto wished = icons.latest();
                icons.answer(wished[0].ticket, launcher::IconKind::Icon, uniformIcon(240, 16, 128));
                // A failed icon counts as settled too: with the one above it makes the "2 of 3"
                // expected at the end.
                icons.answer(wished[1].ticket, launcher::IconKind::Failed, 64);
                return true;
            }
            // The look happens once, in frame 3. After the close request this line just keeps the
            // loop going, up to 1000 frames, so that only the window can end it early.
            if (closeSent || frames < 3) return frames < 1000;
            EXPECT_EQ(driver.frameNumber, 0) << "no grid frame before every icon is in";
            text = driver.captionBand->text();
            for (std::size_t k = 0; const RGB& p : readFrame()) {
                if (int(k++ / 1920) >= bandTop) {
                    brightInBand += bright(p);
                } else {
                    // Counts each pixel that isn't fully black, so a single drawn tile or a
                    // running background would show.
                    litAboveBand += p.r + p.g + p.b > 0;
                }
            }
            x.closeWindow(currentWindow());
            closeSent = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // delivered before the next pump
            return true;
        },
        [](Context&) {});
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(text, "Preparing icons: 2 of 3");
    EXPECT_GT(brightInBand, 50);
    EXPECT_EQ(litAboveBand, 0) << "the cleared background";
    EXPECT_EQ(framesAfterClose, 0);
    EXPECT_EQ(driver.frameNumber, 0);
}

}  // namespace
