// Entry-point names and the walk over entry-point tables, with the system's lookups played by fakes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "opengl/names.hpp"

namespace {

// Checks how raw entry-point names become the names asked of the system, and how tables of those
// names are resolved into address slots. A table row pairs a library, which may be empty, with a
// function name and a slot to fill. The Win32 tests run the walk against a fake system that
// records requests in order, and the OpenGL test passes plain lookup callbacks for the driver, the
// library and the error text. Failures are compared by their full message.
TEST(LowercasePrefix, KeepsTheCapitalThatStartsTheName) {
    const std::pair<const char*, const char*> cases[] = {
        {"GLClear", "glClear"},
        {"WGLCreateContextAttribsARB", "wglCreateContextAttribsARB"},
        {"GLTexSubImage3D", "glTexSubImage3D"},
        {"GLUniform2fv", "glUniform2fv"},
        {"XInputGetState", "xInputGetState"},  // why the Xinput1_4 table is not transformed
        {"GL2", "gL2"},
        {"ABC", "aBC"},  // all capitals: the last one starts the name
        {"GL", "GL"},
        {"G", "G"},
        {"", ""},
        {"Gl", "Gl"},
        {"glClear", "glClear"},
        {"DefWindowProcW", "DefWindowProcW"},
    };
    // The capital that starts the name needs a character after it to be recognised. GLClear lowers
    // G and L and keeps C, ABC lowers just A, and GL or G comes back unchanged. The input is
    // streamed so that a failing row can be identified.
    for (const auto& [input, expected] : cases) EXPECT_EQ(opengl::lowercasePrefix(input), expected) << input;
}

// A system with a few libraries: each maps function names to addresses.
struct fakeSystem {
    std::map<std::string, std::map<std::string, std::uintptr_t>> libraries;
    // Requests are recorded before they are answered, so failed ones appear here too.
    std::vector<std::string> loaded;
    std::vector<std::string> lookedUp;

    // The callbacks capture this, so the fake must outlive them.
    opengl::libraryFunctions functions() {
        return {
            [this](std::string_view fileName) -> base::Result<std::uintptr_t> {
                loaded.emplace_back(fileName);
                auto found = libraries.find(std::string(fileName));
                if (found == libraries.end()) return base::fail("module not found");
                // A handle is the library's position in the sorted map plus one, which keeps 0
                // from being a handle. Capitals sort first, so with the three libraries of the
                // first test Xinput1_4.dll is 1, opengl32.dll is 2 and user32.dll is 3. Adding a
                // library later could shift these numbers.
                return std::uintptr_t(std::distance(libraries.begin(), found) + 1);
            },
            [this](std::uintptr_t library, std::string_view name) -> base::Result<std::uintptr_t> {
                lookedUp.emplace_back(name);
                // Undoes the plus one. There is no range check, so the handle must come from the
                // load callback above.
                auto selected = std::next(libraries.begin(), std::ptrdiff_t(library - 1));
                auto found = selected->second.find(std::string(name));
                if (found == selected->second.end()) return base::fail("procedure not found");
                return found->second;
            },
        };
    }
};

TEST(LoadWin32, WalksTheTableLibraryByLibrary) {
    fakeSystem system;
    system.libraries["user32.dll"] = {{"GetDC", 11}, {"BeginPaint", 12}};
    system.libraries["Xinput1_4.dll"] = {{"XInputGetState", 21}};
    system.libraries["opengl32.dll"] = {{"wglMakeCurrent", 31}, {"glClear", 32}};
    std::uintptr_t getDC = 0, beginPaint = 0, xInputGetState = 0, wglMakeCurrent = 0, glClear = 0;
    // An empty library name continues with the last one named, so five rows cause three loads.
    const opengl::entryPoint table[] = {
        {"user32", "GetDC", &getDC},
        {"", "BeginPaint", &beginPaint},
        {"Xinput1_4", "XInputGetState", &xInputGetState},
        {"opengl32", "WGLMakeCurrent", &wglMakeCurrent},
        {"", "GLClear", &glClear},
    };
    ASSERT_TRUE(opengl::loadWin32(table, system.functions()));
    EXPECT_EQ(system.loaded, (std::vector<std::string>{"user32.dll", "Xinput1_4.dll", "opengl32.dll"}));
    // Names from opengl32 are looked up with a lowered prefix, while XInputGetState keeps its
    // spelling.
    EXPECT_EQ(system.lookedUp,
              (std::vector<std::string>{"GetDC", "BeginPaint", "XInputGetState", "wglMakeCurrent", "glClear"}));
    EXPECT_EQ(std::vector<std::uintptr_t>({getDC, beginPaint, xInputGetState, wglMakeCurrent, glClear}),
              (std::vector<std::uintptr_t>{11, 12, 21, 31, 32}));
}

TEST(LoadWin32, NamesWhatIsMissing) {
    fakeSystem system;
    system.libraries["user32.dll"] = {{"GetDC", 11}};
    system.libraries["opengl32.dll"] = {{"glClear", 32}};
    // The rows can share one slot because these cases check the message and not the address.
    std::uintptr_t slot = 0;
    struct failing {
        std::vector<opengl::entryPoint> table;
        const char* message;
    };
    // Messages give the library without its .dll ending and the function as it was looked up, so
    // GLFlush is reported as glFlush. The last case fails because its first row has no earlier
    // library to continue.
    const failing cases[] = {
        {{{"user32", "GetDC", &slot}, {"Xinput1_4", "XInputGetState", &slot}},
         "loadWin32 couldn't load library Xinput1_4 (module not found)"},
        {{{"user32", "GetDC", &slot}, {"", "GetKeyboardState", &slot}},
         "loadWin32 couldn't find function GetKeyboardState (procedure not found)"},
        {{{"opengl32", "GLClear", &slot}, {"", "GLFlush", &slot}},
         "loadWin32 couldn't find function glFlush (procedure not found)"},
        {{{"", "GetDC", &slot}}, "loadWin32 called before DLL selected"},
    };
    for (const failing& c : cases) {
        auto loaded = opengl::loadWin32(c.table, system.functions());
        ASSERT_FALSE(loaded) << c.message;
        EXPECT_EQ(loaded.error().message(), c.message);
    }
}

// The driver's 3 and all-bits-set answers count as missing, just like 0, so those names go on to
// the library.
TEST(LoadOpenGL, AsksTheDriverThenTheLibraryForWhatTheDriverLacks) {
    // The driver answers for extensions, with its own ways of saying "missing"; the library exports GL 1.1.
    const std::map<std::string, std::uintptr_t> driver = {
        {"wglCreateContextAttribsARB", 0x1000}, {"glUseProgram", 0x1001}, {"glDrawArrays", 3},
        {"glBindTexture", ~std::uintptr_t(0)},
    };
    const std::map<std::string, std::uintptr_t> library = {{"glDrawArrays", 0x2000}, {"glBindTexture", 0x2001},
                                                           {"glGenTextures", 0x2002}};
    auto ask = [](const std::map<std::string, std::uintptr_t>& answers) {
        // The returned lambda refers to the map without copying it, so the map must stay alive
        // while the lookup is used.
        return [&answers](const char* name) {
            auto found = answers.find(name);
            return found == answers.end() ? std::uintptr_t(0) : found->second;
        };
    };
    std::uintptr_t create = 0, use = 0, draw = 0, bind = 0, generate = 0;
    const opengl::entryPoint table[] = {
        {"", "WGLCreateContextAttribsARB", &create}, {"", "GLUseProgram", &use}, {"", "GLDrawArrays", &draw},
        {"", "GLBindTexture", &bind}, {"", "GLGenTextures", &generate},
    };
    ASSERT_TRUE(opengl::loadOpenGL(table, ask(driver), ask(library), [] { return std::string("none"); }));
    EXPECT_EQ(std::vector<std::uintptr_t>({create, use, draw, bind, generate}),
              (std::vector<std::uintptr_t>{0x1000, 0x1001, 0x2000, 0x2001, 0x2002}));

    // Missing from both: the message names the looked-up function and the system's text.
    std::uintptr_t slot = 0;
    // The first row resolves through the driver, so the walk has to get past a success before it
    // fails.
    const opengl::entryPoint missing[] = {{"", "GLUseProgram", &slot}, {"", "GLTexImage3D", &slot}};
    auto loaded = opengl::loadOpenGL(missing, ask(driver), ask(library),
                                     [] { return std::string("The specified procedure could not be found."); });
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(),
              "loadOpenGL couldn't find extension glTexImage3D (The specified procedure could not be found.)");

    // The explicit length of 9 keeps the embedded null and the x after it. Built from the bare
    // literal, the view would end after the 7 characters of GLClear and be a valid name.
    const opengl::entryPoint badName[] = {{"", std::string_view("GLClear\0x", 9), &slot}};
    loaded = opengl::loadOpenGL(badName, ask(driver), ask(library), [] { return std::string("none"); });
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "loadOpenGL couldn't convert function name (invalid argument)");
}

}  // namespace
