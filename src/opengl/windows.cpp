// The window, GL context and input on Windows: user32, gdi32 and WGL, with XInput for the controller. Every
// system and GL entry point is looked up by name once, before the first frame.

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "base/windows.hpp"
#include "opengl/context.hpp"
#include "opengl/frameloop.hpp"
#include "opengl/gltypes.hpp"
#include "opengl/names.hpp"

namespace opengl {
namespace {

// A window-system handle: window, device context, rendering context or module.
using handle = std::uintptr_t;

// The controller state, laid out as XINPUT_STATE.
struct controllerPacket {
    std::uint32_t packetNumber;
    std::uint16_t buttons;
    std::uint8_t leftTrigger;
    std::uint8_t rightTrigger;
    std::int16_t thumbLX;
    std::int16_t thumbLY;
    std::int16_t thumbRX;
    std::int16_t thumbRY;
};
// The fields add up to 4 + 2 + 1 + 1 + 4 × 2 = 16 bytes without padding. XInputGetState writes
// through a pointer to this type, so a field added, reordered or widened would make it write to
// the wrong places.
static_assert(sizeof(controllerPacket) == 16);
// 80 bytes is the size of WNDCLASSEXW with 8-byte pointers, so a 32-bit build stops here.
static_assert(sizeof(WNDCLASSEXW) == 80 && sizeof(PIXELFORMATDESCRIPTOR) == 40);

// The entry points looked up through LoadLibraryW and GetProcAddress: library tag ("" keeps the library of the
// field before), name, result, parameters. Names in "opengl32" go through lowercasePrefix.
#define MARROWLUME_WIN32_FUNCTIONS(X)                                                                         \
    X("kernel32", GetModuleHandleW, HMODULE, (LPCWSTR))                                                       \
    X("user32", DefWindowProcW, LRESULT, (HWND, UINT, WPARAM, LPARAM))                                        \
    X("", RegisterClassExW, ATOM, (const WNDCLASSEXW*))                                                       \
    X("", CreateWindowExW, HWND,                                                                              \
      (DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID))                   \
    X("", DestroyWindow, BOOL, (HWND))                                                                        \
    X("", PostQuitMessage, void, (int))                                                                       \
    X("", PostMessageW, BOOL, (HWND, UINT, WPARAM, LPARAM))                                                   \
    X("", PeekMessageW, BOOL, (MSG*, HWND, UINT, UINT, UINT))                                                 \
    X("", TranslateMessage, BOOL, (const MSG*))                                                               \
    X("", DispatchMessageW, LRESULT, (const MSG*))                                                            \
    X("", GetDC, HDC, (HWND))                                                                                 \
    X("", BeginPaint, HDC, (HWND, PAINTSTRUCT*))                                                              \
    X("", EndPaint, BOOL, (HWND, const PAINTSTRUCT*))                                                         \
    X("", GetKeyboardState, BOOL, (BYTE*))                                                                    \
    X("", MonitorFromPoint, HMONITOR, (POINT, DWORD))                                                         \
    X("", GetMonitorInfoW, BOOL, (HMONITOR, MONITORINFO*))                                                    \
    X("", GetSystemMetrics, int, (int))                                                                       \
    X("", LoadImageW, HANDLE, (HINSTANCE, LPCWSTR, UINT, int, int, UINT))                                     \
    X("", ShowWindow, BOOL, (HWND, int))                                                                      \
    X("", GetForegroundWindow, HWND, ())                                                                      \
    X("", MsgWaitForMultipleObjectsEx, DWORD, (DWORD, const HANDLE*, DWORD, DWORD, DWORD))                    \
    X("", EnumDisplaySettingsW, BOOL, (LPCWSTR, DWORD, DEVMODEW*))                                            \
    X("shlwapi", StrCpyNW, wchar_t*, (wchar_t*, const wchar_t*, int))                                         \
    X("Xinput1_4", XInputGetState, DWORD, (DWORD, controllerPacket*))                                         \
    X("gdi32", ChoosePixelFormat, int, (HDC, const PIXELFORMATDESCRIPTOR*))                                   \
    X("", SetPixelFormat, BOOL, (HDC, int, const PIXELFORMATDESCRIPTOR*))                                     \
    X("", SwapBuffers, BOOL, (HDC))                                                                           \
    X("opengl32", WGLCreateContext, HGLRC, (HDC))                                                             \
    X("", WGLDeleteContext, BOOL, (HGLRC))                                                                    \
    X("", WGLMakeCurrent, BOOL, (HDC, HGLRC))                                                                 \
    X("", WGLGetProcAddress, PROC, (LPCSTR))                                                                  \
    X("", GLClear, void, (GLbitfield))                                                                        \
    X("", GLClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                           \
    X("", GLFlush, void, ())                                                                                  \
    X("", GLViewport, void, (GLint, GLint, GLsizei, GLsizei))                                                 \
    X("", GLPixelStorei, void, (GLenum, GLint))                                                               \
    X("", GLTexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))   \
    X("", GLTexParameteri, void, (GLenum, GLenum, GLint))                                                     \
    X("", GLEnable, void, (GLenum))                                                                           \
    X("", GLBlendFunc, void, (GLenum, GLenum))                                                                \
    X("", GLGetIntegerv, void, (GLenum, GLint*))                                                              \
    X("", GLGetString, const GLubyte*, (GLenum))

// The entry points looked up through wglGetProcAddress once a context is current.
#define MARROWLUME_OPENGL_FUNCTIONS(X)                                                                        \
    X(WGLCreateContextAttribsARB, HGLRC, (HDC, HGLRC, const int*))                                            \
    X(GLVertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))                  \
    X(GLUseProgram, void, (GLuint))                                                                           \
    X(GLCreateShader, GLuint, (GLenum))                                                                       \
    X(GLShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))                            \
    X(GLCompileShader, void, (GLuint))                                                                        \
    X(GLCreateProgram, GLuint, ())                                                                            \
    X(GLDeleteProgram, void, (GLuint))                                                                        \
    X(GLAttachShader, void, (GLuint, GLuint))                                                                 \
    X(GLBindFragDataLocation, void, (GLuint, GLuint, const GLchar*))                                          \
    X(GLLinkProgram, void, (GLuint))                                                                          \
    X(GLDeleteShader, void, (GLuint))                                                                         \
    X(GLGenVertexArrays, void, (GLsizei, GLuint*))                                                            \
    X(GLDeleteVertexArrays, void, (GLsizei, const GLuint*))                                                   \
    X(GLBindVertexArray, void, (GLuint))                                                                      \
    X(GLGenBuffers, void, (GLsizei, GLuint*))                                                                 \
    X(GLDeleteBuffers, void, (GLsizei, const GLuint*))                                                        \
    X(GLBindBuffer, void, (GLenum, GLuint))                                                                   \
    X(GLBindFramebuffer, void, (GLenum, GLuint))                                                              \
    X(GLBlitFramebuffer, void, (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))   \
    X(GLCheckFramebufferStatus, GLenum, (GLenum))                                                             \
    X(GLFramebufferTexture2D, void, (GLenum, GLenum, GLenum, GLuint, GLint))                                  \
    X(GLGenFramebuffers, void, (GLsizei, GLuint*))                                                            \
    X(GLBufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                                          \
    X(GLGetUniformLocation, GLint, (GLuint, const GLchar*))                                                   \
    X(GLGetAttribLocation, GLint, (GLuint, const GLchar*))                                                    \
    X(GLEnableVertexAttribArray, void, (GLuint))                                                              \
    X(GLUniform1i, void, (GLint, GLint))                                                                      \
    X(GLUniform1f, void, (GLint, GLfloat))                                                                    \
    X(GLUniform2f, void, (GLint, GLfloat, GLfloat))                                                           \
    X(GLUniform3f, void, (GLint, GLfloat, GLfloat, GLfloat))                                                  \
    X(GLUniform4f, void, (GLint, GLfloat, GLfloat, GLfloat, GLfloat))                                         \
    X(GLUniform2fv, void, (GLint, GLsizei, const GLfloat*))                                                   \
    X(GLGetProgramiv, void, (GLuint, GLenum, GLint*))                                                         \
    X(GLGetShaderiv, void, (GLuint, GLenum, GLint*))                                                          \
    X(GLDrawArrays, void, (GLenum, GLint, GLsizei))                                                           \
    X(GLGenTextures, void, (GLsizei, GLuint*))                                                                \
    X(GLBindTexture, void, (GLenum, GLuint))                                                                  \
    X(GLActiveTexture, void, (GLenum))                                                                        \
    X(GLTexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))    \
    X(GLTexImage3D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
    X(GLTexSubImage3D, void,                                                                                  \
      (GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, const void*))

// The function types of the entry points.
namespace signature {
// Turns a row of the list into a function pointer type: the GetDC row gives `using GetDC =
// HDC(WINAPI*)(HWND);`. The library tag plays no part in the type.
#define MARROWLUME_WIN32_TYPE(dll, name, result, parameters) using name = result(WINAPI*) parameters;
#define MARROWLUME_OPENGL_TYPE(name, result, parameters) using name = result(WINAPI*) parameters;
// The types get a namespace of their own because the fields of windowsFunctions carry the same
// names. Inside the class a plain name means the stored address, and signature::name the type to
// cast it to.
MARROWLUME_WIN32_FUNCTIONS(MARROWLUME_WIN32_TYPE)
MARROWLUME_OPENGL_FUNCTIONS(MARROWLUME_OPENGL_TYPE)
#undef MARROWLUME_WIN32_TYPE
#undef MARROWLUME_OPENGL_TYPE
}  // namespace signature

// Calls the entry point in field `name` of a windowsFunctions.
#define MARROWLUME_CALL(name) reinterpret_cast<signature::name>(name)

// Takes the text at the moment of the call. Ask for it straight after the system call that failed,
// before another one can replace the thread's last error code.
base::Error lastError() { return base::Error(base::windows::lastErrorText()); }

// The loaded entry points, zero until loaded, and one operation per system call.
class windowsFunctions {
public:
    // win32Functions
#define MARROWLUME_WIN32_FIELD(dll, name, result, parameters) std::uintptr_t name = 0;
    // The addresses are kept as plain integers, so that one table can point at fields whose
    // functions have different types. MARROWLUME_CALL puts the type back at the call.
    MARROWLUME_WIN32_FUNCTIONS(MARROWLUME_WIN32_FIELD)
#undef MARROWLUME_WIN32_FIELD
    // openGLFunctions
#define MARROWLUME_OPENGL_FIELD(name, result, parameters) std::uintptr_t name = 0;
    MARROWLUME_OPENGL_FUNCTIONS(MARROWLUME_OPENGL_FIELD)
#undef MARROWLUME_OPENGL_FIELD

    base::Status loadWin32Functions() {
        // One row per entry of the list, for instance {"", "GetDC", &GetDC}, with a pointer to the
        // field of this object that receives the address. The order of the list matters: an empty
        // tag means the library of the row before, so a row moved across a library boundary would
        // be looked up in the wrong one.
        const std::array table{
#define MARROWLUME_WIN32_ENTRY(dll, name, result, parameters) entryPoint{dll, #name, &name},
            MARROWLUME_WIN32_FUNCTIONS(MARROWLUME_WIN32_ENTRY)
#undef MARROWLUME_WIN32_ENTRY
        };
        // The two steps handed to loadWin32: open a library, then find a name in it. They call the
        // linked LoadLibraryW and GetProcAddress directly, because the fields of this object are
        // still zero at this point.
        const libraryFunctions system{
            [](std::string_view fileName) -> base::Result<std::uintptr_t> {
                // LoadLibraryW wants zero-terminated UTF-16, and a string_view promises neither.
                auto wide = base::windows::toUtf16(fileName);
                if (!wide) return std::unexpected(wide.error());
                // Nothing here frees the library again, which keeps the addresses taken from it
                // valid while the program runs.
                HMODULE library = ::LoadLibraryW(wide->c_str());
                if (library == nullptr) return std::unexpected(lastError());
                return reinterpret_cast<std::uintptr_t>(library);
            },
            [](std::uintptr_t library, std::string_view name) -> base::Result<std::uintptr_t> {
                // Copied for the terminator that GetProcAddress reads up to and that a string_view
                // need not have.
                const std::string text(name);
                FARPROC function = ::GetProcAddress(reinterpret_cast<HMODULE>(library), text.c_str());
                if (function == nullptr) return std::unexpected(lastError());
                return reinterpret_cast<std::uintptr_t>(function);
            },
        };
        return loadWin32(table, system);
    }

    // Needs a current rendering context.
    base::Status loadOpenGLFunctions() {
        // The library tag stays empty in these rows: the two lookups below take a name only.
        const std::array table{
#define MARROWLUME_OPENGL_ENTRY(name, result, parameters) entryPoint{"", #name, &name},
            MARROWLUME_OPENGL_FUNCTIONS(MARROWLUME_OPENGL_ENTRY)
#undef MARROWLUME_OPENGL_ENTRY
        };
        HMODULE opengl32 = ::LoadLibraryW(L"opengl32.dll");  // loaded already: only its handle is wanted
        // Two lookups are needed because wglGetProcAddress finds what the driver adds but not the
        // functions that opengl32.dll exports itself. The list holds both kinds: glCreateShader
        // comes from the first, glDrawArrays and glBindTexture from the second.
        return loadOpenGL(
            table,
            [this](const char* name) {
                // Goes through a field that loadWin32Functions fills, so that one must have
                // succeeded first. The answer also depends on the current context: without one the
                // lookup gives null.
                return reinterpret_cast<std::uintptr_t>(MARROWLUME_CALL(WGLGetProcAddress)(name));
            },
            [opengl32](const char* name) {
                // A library that couldn't be opened is not reported on its own. It makes this
                // lookup answer 0, the same as a name that isn't there.
                if (opengl32 == nullptr) return std::uintptr_t(0);
                return reinterpret_cast<std::uintptr_t>(::GetProcAddress(opengl32, name));
            },
            [] { return base::windows::lastErrorText(); });
    }

    // The null name asks for the module of the running program. The call adds no reference to it,
    // so there is nothing to release. registerClass and createWindow both use it, which makes the
    // class and the window belong to the same module.
    base::Result<handle> getModuleHandle() {
        HMODULE module = MARROWLUME_CALL(GetModuleHandleW)(nullptr);
        if (module == nullptr) return base::fail("GetModuleHandle failed ({})", lastError());
        return reinterpret_cast<handle>(module);
    }

    // Takes the window as the integer handle that the rest of the code passes around, and casts it
    // back just for the call.
    LRESULT defWindowProc(handle window, UINT message, WPARAM wParam, LPARAM lParam) {
        return MARROWLUME_CALL(DefWindowProcW)(reinterpret_cast<HWND>(window), message, wParam, lParam);
    }

    // Has to succeed before createWindow is called with the same class name. A name can be
    // registered once per module, so a second call with it fails.
    base::Status registerClass(std::string_view name, WNDPROC messageHandler) {
        auto className = base::windows::toUtf16(name);
        if (!className) return base::fail("RegisterClass couldn't create window class name ({})", className.error());
        auto module = getModuleHandle();
        if (!module) return base::fail("RegisterClass couldn't get module handle ({})", module.error());
        // Zeroed first, so what isn't set below means none: no menu, no class cursor and no
        // background brush. Without a brush the system doesn't paint over the window before a
        // frame is drawn.
        WNDCLASSEXW windowClass{};
        // The system tells the version of the structure by this size and refuses the class when it
        // is wrong.
        windowClass.cbSize = sizeof(WNDCLASSEXW);
        // CS_OWNDC gives the window one device context for its whole life. That is why the handle
        // from getDC can be kept for each later swap, with its pixel format. The other two styles
        // ask for a full repaint when the width or the height changes.
        windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
        windowClass.lpfnWndProc = messageHandler;
        windowClass.hInstance = reinterpret_cast<HINSTANCE>(*module);
        // Points into className, which has to live until RegisterClassExW has returned; the system
        // keeps its own copy.
        windowClass.lpszClassName = className->c_str();
        // The task bar and Alt+Tab show the program's own icon (none in a program without one).
        windowClass.hIcon = loadProgramIcon(*module, SM_CXICON, SM_CYICON);
        // A null icon is no error here: the class is registered all the same and the system shows
        // its default.
        windowClass.hIconSm = loadProgramIcon(*module, SM_CXSMICON, SM_CYSMICON);
        if (MARROWLUME_CALL(RegisterClassExW)(&windowClass) == 0) {
            return base::fail("RegisterClass couldn't register class ({})", lastError());
        }
        return base::ok();
    }

    // The icon resource 1 of the module at the size of the two system metrics, or none.
    HICON loadProgramIcon(handle module, int widthMetric, int heightMetric) {
        // The sizes follow the system's scaling, for example 32 x 32 for the large icon and 16 x
        // 16 for the small one at 100 %. Asking for the exact size lets LoadImageW choose the best
        // picture in the resource.
        const int width = MARROWLUME_CALL(GetSystemMetrics)(widthMetric);
        const int height = MARROWLUME_CALL(GetSystemMetrics)(heightMetric);
        // MAKEINTRESOURCEW passes the number 1 in place of a name pointer. The result is null when
        // the module has no such icon, and registerClass takes that as it is.
        return static_cast<HICON>(MARROWLUME_CALL(LoadImageW)(reinterpret_cast<HINSTANCE>(module),
                                                              MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, 0));
    }

    // The monitor that holds the screen's origin (the primary one), in physical pixels: the program is DPI aware
    // per monitor. 1920 x 1080 at the origin where the system gives no answer.
    RECT primaryMonitor() {
        // GetMonitorInfoW fails unless cbSize is set, and that would end in the fixed size below.
        MONITORINFO info{};
        info.cbSize = sizeof info;
        // The primary monitor has its upper left corner at 0, 0. The flag makes it the answer too
        // if the point should lie on no monitor.
        HMONITOR monitor = MARROWLUME_CALL(MonitorFromPoint)(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        // The order counts: the rectangle is looked at only after GetMonitorInfoW has filled it.
        // An empty or inverted rectangle is treated like no answer, so createWindow gets a width
        // and a height above zero.
        if (monitor == nullptr || !MARROWLUME_CALL(GetMonitorInfoW)(monitor, &info) ||
            info.rcMonitor.right <= info.rcMonitor.left || info.rcMonitor.bottom <= info.rcMonitor.top) {
            return RECT{0, 0, 1920, 1080};
        }
        return info.rcMonitor;
    }

    // The primary monitor's refresh rate in Hz, 0 when the system reports none (or the hardware's default).
    int primaryRefreshRate() {
        // The longer form of the structure, because it adds szDevice, the display name that
        // EnumDisplaySettingsW needs. The size in cbSize is what tells the system which form it
        // has been given.
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        HMONITOR monitor = MARROWLUME_CALL(MonitorFromPoint)(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        if (monitor == nullptr || !MARROWLUME_CALL(GetMonitorInfoW)(monitor, &info)) return 0;
        DEVMODEW mode{};
        // Tells EnumDisplaySettingsW which version of the structure to fill; it has to be set
        // before the call.
        mode.dmSize = sizeof mode;
        if (!MARROWLUME_CALL(EnumDisplaySettingsW)(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) return 0;
        // The system reports 0 or 1 for the hardware's default rate, which says nothing about its
        // length. So 60 gives 60, while 1 gives 0, the same answer as a failed query.
        return mode.dmDisplayFrequency > 1 ? int(mode.dmDisplayFrequency) : 0;
    }

    // False too while no window is in front, since the system then answers null.
    bool isForeground(handle window) {
        return reinterpret_cast<handle>(MARROWLUME_CALL(GetForegroundWindow)()) == window;
    }

    // Sleeps until a message arrives or `milliseconds` pass (INFINITE: until a message).
    void waitForMessages(DWORD milliseconds) {
        // It waits for no kernel objects, hence the 0 and the null. MWMO_INPUTAVAILABLE makes it
        // return at once for input that is already queued; without it, a message that an earlier
        // peek had seen but left would not end the wait. The result is dropped, as the caller
        // can't tell from here whether a message came or the time ran out.
        MARROWLUME_CALL(MsgWaitForMultipleObjectsEx)(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }

    // Needs the class registered under the same name. A parent of 0 makes a top-level window.
    base::Result<handle> createWindow(std::string_view className, std::string_view title, handle parent) {
        auto wideClass = base::windows::toUtf16(className);
        if (!wideClass) return base::fail("CreateWindow couldn't create window class name ({})", wideClass.error());
        auto wideTitle = base::windows::toUtf16(title);
        if (!wideTitle) return base::fail("CreateWindow couldn't create window title ({})", wideTitle.error());
        auto module = getModuleHandle();
        if (!module) return base::fail("CreateWindow couldn't get module handle ({})", module.error());
        // The whole monitor that it opens on.
        const RECT screen = primaryMonitor();
        // The system sends the first messages to windowProcedure before this call returns, so
        // boundContext has to be set by then. A popup window has no border or title bar, so its
        // drawing area is the whole rectangle: left 0 and right 2560 give a width of 2560. The two
        // clip styles keep GL from drawing over sibling and child windows.
        HWND window = MARROWLUME_CALL(CreateWindowExW)(
            0, wideClass->c_str(), wideTitle->c_str(), WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
            screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
            reinterpret_cast<HWND>(parent), nullptr, reinterpret_cast<HINSTANCE>(*module), nullptr);
        if (window == nullptr) return base::fail("createMainWindow couldn't create window ({})", lastError());
        // Started minimised (the Start menu's shortcut minimises the console), the system turns the process's
        // first showing of a top-level window into that: the second one shows the launcher as it is.
        MARROWLUME_CALL(ShowWindow)(window, SW_SHOWNORMAL);
        MARROWLUME_CALL(ShowWindow)(window, SW_SHOWNORMAL);
        return reinterpret_cast<handle>(window);
    }

    // Works only on the thread that created the window. WM_DESTROY is sent before it returns, and
    // handleMessage answers that with the quit message.
    base::Status destroyWindow(handle window) {
        if (!MARROWLUME_CALL(DestroyWindow)(reinterpret_cast<HWND>(window))) {
            return base::fail("DestroyWindow couldn't destroy window ({})", lastError());
        }
        return base::ok();
    }

    // Puts WM_QUIT in the calling thread's queue, where processMessages finds it and returns
    // false. The code travels in the message and is not read there.
    void postQuitMessage(int code) { MARROWLUME_CALL(PostQuitMessage)(code); }
    // A message for no one, from any thread: it ends the window thread's wait, and the pump drops it.
    void postNothing(handle window) { MARROWLUME_CALL(PostMessageW)(reinterpret_cast<HWND>(window), WM_NULL, 0, 0); }

    // Dispatches every pending message; false once the quit message has been taken (later ones stay queued).
    bool processMessages(MSG& message) {
        // No window filter, so messages of the thread that belong to no window are taken as well.
        // PM_REMOVE takes each one off the queue; without it the loop would meet the same message
        // again and again.
        while (MARROWLUME_CALL(PeekMessageW)(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return false;
            // Posts a WM_CHAR for a key press that stands for a character. Typed letters and
            // digits reach handleMessage only through this call, and the same loop picks them up.
            MARROWLUME_CALL(TranslateMessage)(&message);
            // Calls windowProcedure, so the input counters and window state in the record change
            // during this line.
            MARROWLUME_CALL(DispatchMessageW)(&message);
        }
        return true;
    }

    // The class has CS_OWNDC, so this is the window's own device context, which needs no release
    // and stays the same for the window's life.
    base::Result<handle> getDC(handle window) {
        HDC deviceContext = MARROWLUME_CALL(GetDC)(reinterpret_cast<HWND>(window));
        if (deviceContext == nullptr) return base::fail("GetDC couldn't get device context ({})", lastError());
        return reinterpret_cast<handle>(deviceContext);
    }

    // Draws nothing. The pair marks the window as painted; without it the system would report
    // WM_PAINT again at once, and the loop in processMessages would not run dry. The picture
    // itself comes from the frame loop.
    void beginEndPaint(handle window) {
        PAINTSTRUCT paint{};
        MARROWLUME_CALL(BeginPaint)(reinterpret_cast<HWND>(window), &paint);
        MARROWLUME_CALL(EndPaint)(reinterpret_cast<HWND>(window), &paint);
    }

    // Gives the state as of the messages this thread has taken from its queue, not of the keyboard
    // at this instant. Messages therefore have to be pumped before it says anything new. The top
    // bit of a byte (0x80) means that the key is down.
    void getKeyboardState(std::array<std::uint8_t, 256>& keyStates) {
        MARROWLUME_CALL(GetKeyboardState)(keyStates.data());
    }

    // True when controller 0's state was read.
    bool getControllerState(controllerPacket& state) {
        // With no controller connected the call returns an error code, and `state` is then not to
        // be used. Both callers check the result for this reason.
        return MARROWLUME_CALL(XInputGetState)(0, &state) == ERROR_SUCCESS;
    }

    // Copies the zero-terminated bytes at `source` into `destination`, at most its size, and cuts them at the
    // first zero byte. Nothing past the source's terminator is read.
    static std::size_t stringCopy(std::span<char> destination, const char* source) {
        // Stops at the first zero byte or at the buffer's size, whichever comes first. No
        // terminator is written, so the returned length is the only mark of the end: "abc" gives
        // 3, and a text longer than a 1024-byte buffer gives 1024.
        const std::size_t length = strnlen(source, destination.size());
        std::memcpy(destination.data(), source, length);
        return length;
    }

    std::string byteAddressToString(std::uintptr_t byteAddress, std::span<char> buffer) {
        // glGetString answers null on an error, and this turns it into an empty string.
        if (byteAddress == 0) return {};
        // The text is copied into the buffer first, and the string is built from that copy and its
        // length.
        const std::size_t length = stringCopy(buffer, reinterpret_cast<const char*>(byteAddress));
        return std::string(buffer.data(), length);
    }

    // Has to come before wglCreateContext, which needs a device context with a pixel format. The
    // system lets a window's format be set once only, so there is no later change of mind on the
    // same window.
    base::Status setPixelFormat(handle deviceContext) {
        PIXELFORMATDESCRIPTOR descriptor{};
        descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
        descriptor.nVersion = 1;
        // Double buffering is what swapBuffers relies on. No depth or stencil bits are asked for,
        // since those fields stay zero.
        descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        descriptor.iPixelType = PFD_TYPE_RGBA;
        descriptor.cColorBits = 32;
        HDC dc = reinterpret_cast<HDC>(deviceContext);
        // Returns the nearest format that the driver has, which need not match in each field, and
        // 0 only on failure.
        const int format = MARROWLUME_CALL(ChoosePixelFormat)(dc, &descriptor);
        if (format == 0) return base::fail("SetPixelFormat couldn't choose pixel format ({})", lastError());
        if (!MARROWLUME_CALL(SetPixelFormat)(dc, format, &descriptor)) {
            return base::fail("SetPixelFormat couldn't set pixel format ({})", lastError());
        }
        return base::ok();
    }

    void swapBuffers(handle deviceContext) { MARROWLUME_CALL(SwapBuffers)(reinterpret_cast<HDC>(deviceContext)); }

    // Asks that each swap wait for the monitor's refresh (WGL_EXT_swap_control), where the driver offers it.
    void requestSwapInterval() {
        // Needs a current context, and acts on that one only, so it belongs after the final
        // context has been made current.
        const auto address =
            reinterpret_cast<std::uintptr_t>(MARROWLUME_CALL(WGLGetProcAddress)("wglSwapIntervalEXT"));
        // Null means not offered, but some drivers are known to answer 1, 2, 3 or -1 instead.
        // Everything below 5 and the value with all bits set are therefore refused before the
        // address is called.
        if (address < 5 || address == ~std::uintptr_t(0)) return;  // not offered: the frame loop waits instead
        // 1 stands for one refresh per swap. The result is dropped: a driver that declines leaves
        // the pacing to the frame loop.
        reinterpret_cast<BOOL(WINAPI*)(int)>(address)(1);
    }

    // Makes a context of the old kind, without a choice of version. configureOpenGL needs it just
    // long enough to look up wglCreateContextAttribsARB.
    base::Result<handle> wglCreateContext(handle deviceContext) {
        HGLRC context = MARROWLUME_CALL(WGLCreateContext)(reinterpret_cast<HDC>(deviceContext));
        if (context == nullptr) return base::fail("WGLCreateContext couldn't create context ({})", lastError());
        return reinterpret_cast<handle>(context);
    }

    void wglDeleteContext(handle renderingContext) {
        MARROWLUME_CALL(WGLDeleteContext)(reinterpret_cast<HGLRC>(renderingContext));
    }

    // Replaces whatever context was current on this thread. The device context has to have the
    // pixel format that the rendering context was made with.
    base::Status wglMakeCurrent(handle deviceContext, handle renderingContext) {
        if (!MARROWLUME_CALL(WGLMakeCurrent)(reinterpret_cast<HDC>(deviceContext),
                                             reinterpret_cast<HGLRC>(renderingContext))) {
            return base::fail("WGLMakeCurrent couldn't activate context ({})", lastError());
        }
        return base::ok();
    }

    // Callable only after loadOpenGLFunctions has filled the address. The null says that the new
    // context shares no objects with another one. `attributes` is a list of name and value pairs
    // that ends with a 0.
    base::Result<handle> wglCreateContextAttribsARB(handle deviceContext, const int* attributes) {
        HGLRC context =
            MARROWLUME_CALL(WGLCreateContextAttribsARB)(reinterpret_cast<HDC>(deviceContext), nullptr, attributes);
        if (context == nullptr) {
            return base::fail("WGLCreateContextAttribsARB couldn't create rendering context ({})", lastError());
        }
        return reinterpret_cast<handle>(context);
    }
};

// Which keys (virtual-key codes) and controller inputs set each field of the snapshot, and which count its presses.
struct binding {
    // A pointer to member, so that one loop in sampleInputs can serve the whole table instead of a
    // branch for each input.
    bool ActiveInputs::* field;
    // The keys are alternatives: one held is enough, and their presses are added up. sampleInputs
    // skips the zeros.
    std::array<std::uint8_t, 3> keys;  // 0 pads
    // A mask, where one matching bit is enough; 0 means that no button belongs to the row.
    std::uint16_t buttons;             // XInput button bits
    // Null where no stick takes part. `direction` is then 0 in the table and isn't looked at.
    std::int16_t controllerPacket::* stick;
    // 1 for right or up and -1 for left or down, so opposite rows can share an axis. With thumbLY
    // at -20000, the Down row gets -20000 × -1 = 20000, which reaches 16384, and the Up row gets
    // -20000, which doesn't. Exactly 16384 counts.
    int direction;  // the stick counts when its value × direction passes the threshold
    std::uint8_t controllerPacket::* trigger = nullptr;
    // Null for inputs that are only reported as held, with no count of presses. It and `trigger`
    // have defaults, so that shorter rows can leave them out.
    std::uint8_t InputPresses::* presses = nullptr;
};

// Half of the stick's range of about 32768 to each side.
constexpr int stickThreshold = 16384;  // half way
// Out of 255. The comparisons ask for more than this, so 30 is still at rest and 31 is pulled.
constexpr int triggerThreshold = 30;   // XINPUT_GAMEPAD_TRIGGER_THRESHOLD

// XInput's button bits.
constexpr std::uint16_t dpadUp = 0x0001, dpadDown = 0x0002, dpadLeft = 0x0004, dpadRight = 0x0008;
constexpr std::uint16_t leftShoulder = 0x0100, rightShoulder = 0x0200, buttonB = 0x2000, buttonY = 0x8000;

// Tab and button B switch the background. The arrows, the d-pad and the left stick move the selection, Page Up /
// Page Down and the triggers a screen, Home / End to the first and the last game, the shoulder buttons to the
// previous and next letter. + / - and the right stick's vertical change the icon size; ] / [ and its horizontal
// the spacing; F5 and button Y shuffle. Letters and digits are typed (WM_CHAR), Backspace takes one back, Escape
// clears them.
constexpr std::array bindings{
    binding{&ActiveInputs::Back, {VK_TAB, 0, 0}, buttonB, nullptr, 0},
    binding{&ActiveInputs::Up, {VK_UP, 0, 0}, dpadUp, &controllerPacket::thumbLY, 1, nullptr, &InputPresses::Up},
    binding{&ActiveInputs::Down, {VK_DOWN, 0, 0}, dpadDown, &controllerPacket::thumbLY, -1, nullptr,
            &InputPresses::Down},
    binding{&ActiveInputs::Left, {VK_LEFT, 0, 0}, dpadLeft, &controllerPacket::thumbLX, -1, nullptr,
            &InputPresses::Left},
    binding{&ActiveInputs::Right, {VK_RIGHT, 0, 0}, dpadRight, &controllerPacket::thumbLX, 1, nullptr,
            &InputPresses::Right},
    binding{&ActiveInputs::PageUp, {VK_PRIOR, 0, 0}, 0, nullptr, 0, &controllerPacket::leftTrigger,
            &InputPresses::PageUp},
    binding{&ActiveInputs::PageDown, {VK_NEXT, 0, 0}, 0, nullptr, 0, &controllerPacket::rightTrigger,
            &InputPresses::PageDown},
    binding{&ActiveInputs::First, {VK_HOME, 0, 0}, 0, nullptr, 0, nullptr, &InputPresses::First},
    binding{&ActiveInputs::Last, {VK_END, 0, 0}, 0, nullptr, 0, nullptr, &InputPresses::Last},
    binding{&ActiveInputs::PreviousLetter, {0, 0, 0}, leftShoulder, nullptr, 0, nullptr,
            &InputPresses::PreviousLetter},
    binding{&ActiveInputs::NextLetter, {0, 0, 0}, rightShoulder, nullptr, 0, nullptr, &InputPresses::NextLetter},
    binding{&ActiveInputs::AlternateUp, {VK_OEM_PLUS, VK_ADD, 0}, 0, &controllerPacket::thumbRY, 1},
    binding{&ActiveInputs::AlternateDown, {VK_OEM_MINUS, VK_SUBTRACT, 0}, 0, &controllerPacket::thumbRY, -1},
    binding{&ActiveInputs::AlternateLeft, {VK_OEM_4, 0, 0}, 0, &controllerPacket::thumbRX, -1},
    binding{&ActiveInputs::AlternateRight, {VK_OEM_6, 0, 0}, 0, &controllerPacket::thumbRX, 1},
    binding{&ActiveInputs::AlternatePrevious, {VK_F5, 0, 0}, buttonY, nullptr, 0},
};

// Whether the controller is held away from its rest: a button, a stick past the threshold, a trigger.
bool controllerHeld(const controllerPacket& pad) {
    // Widened to int before the magnitude is taken: the lowest stick value, -32768, becomes 32768,
    // which 16 bits can't hold.
    auto away = [](std::int16_t stick) { return std::abs(int(stick)) >= stickThreshold; };
    // Uses the same thresholds as sampleInputs, so that a stick or trigger that counts there
    // counts here too. Buttons are taken more broadly: one that no row of `bindings` mentions
    // counts as held as well.
    return pad.buttons != 0 || pad.leftTrigger > triggerThreshold || pad.rightTrigger > triggerThreshold ||
           away(pad.thumbLX) || away(pad.thumbLY) || away(pad.thumbRX) || away(pad.thumbRY);
}

// Named ahead of its definition because the pointer below and windowProcedure come before the
// class, while createWindow inside the class needs windowProcedure.
class context;
// The one record behind Run, for the window procedure.
context* boundContext = nullptr;

// Only declared here. Its body calls handleMessage and so has to follow the class.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Serves two sides at once: the GL operations that the handlers draw with, and the window that the
// frame loop drives; run passes the same object for both. Messages fill the counters and flags
// below, and the frame loop's calls read and clear them. There is no lock around this, so pumping,
// sampling and drawing belong on the thread that made the window. wake merely posts a message.
class context final : public Context, public windowSystem {
public:
    // Every other member reaches the system through this, and its addresses are zero until
    // createWindow and configureOpenGL have loaded them.
    windowsFunctions functions;
    StartHandler startHandler;
    RenderHandler renderHandler;
    StopHandler stopHandler;
    // The drawing area in pixels from the last WM_SIZE that wasn't a minimise; 0 until the first.
    int width = 0;
    int height = 0;
    // Key presses and characters since the last sample, so that a press and release between two frames still
    // shows; the controller's inputs last sampled.
    std::array<std::uint8_t, 256> pressesSinceSample{};
    // Backspace presses with the keyboard's repeats, so that holding the key goes on erasing.
    std::uint8_t erasesSinceSample = 0;
    // Escape presses without repeats.
    std::uint8_t clearsSinceSample = 0;
    ActiveInputs typedSinceSample;  // its typed characters only
    // The first half of a surrogate pair while WM_CHAR has yet to bring the second, otherwise 0.
    char16_t highSurrogate = 0;
    // Whether the controller held row k of `bindings` at the last sample. A press is counted when
    // this goes from false to true.
    std::array<bool, bindings.size()> padHeld{};
    // What the frame loop's pacing needs: the window's state, and input or a lost picture since it last looked.
    bool minimised = false;
    // Set once when the window is created, then by WM_ACTIVATE.
    bool focused = false;
    // In Hz, 0 when unknown; read again when the display changes.
    int refreshRate = 0;
    bool input = false;
    bool redraw = false;
    // The coordinates packed as WM_MOUSEMOVE delivers them, -1 until the first one.
    LPARAM lastMousePosition = -1;
    // 0 until run has created the window. wake posts to it.
    handle mainWindow = 0;

    base::Result<handle> createWindow() {
        // First of all, because each later step calls through the addresses it fills.
        if (auto loaded = functions.loadWin32Functions(); !loaded) {
            return base::fail("run couldn't load win32 ({})", loaded.error());
        }
        // Before the window, which is created from this class by name.
        if (auto registered = functions.registerClass("windowClass", windowProcedure); !registered) {
            return base::fail("run couldn't register class ({})", registered.error());
        }
        auto window = functions.createWindow("windowClass", "Marrowlume", 0);
        if (!window) return std::unexpected(window.error());  // run names the step
        // Asked directly for a starting value; WM_ACTIVATE reports the changes after that.
        focused = functions.isForeground(*window);
        refreshRate = functions.primaryRefreshRate();
        return window;
    }

    // The window's device context with the 3.2 core context current on it.
    base::Result<handle> configureOpenGL(handle window) {
        // The steps depend on each other in this order: the device context, its pixel format, a
        // temporary context, the entry points, and then the real context made with one of them.
        auto deviceContext = functions.getDC(window);
        if (!deviceContext) return base::fail("run couldn't get device context ({})", deviceContext.error());
        if (auto set = functions.setPixelFormat(*deviceContext); !set) {
            return base::fail("run couldn't set pixel format ({})", set.error());
        }
        // wglCreateContextAttribsARB, the one call that can ask for a version, can itself be
        // looked up only while some context is current. This plain context exists to make that
        // lookup possible.
        auto temporary = functions.wglCreateContext(*deviceContext);
        if (!temporary) return base::fail("run couldn't create temporary rendering context ({})", temporary.error());
        if (auto current = functions.wglMakeCurrent(*deviceContext, *temporary); !current) {
            return base::fail("run couldn't activate temporary rendering context ({})", current.error());
        }
        // The addresses belong to the driver behind the current context. They stay good for the
        // real context below because it is made on the same device context, with the same pixel
        // format.
        if (auto loaded = functions.loadOpenGLFunctions(); !loaded) {
            return base::fail("run couldn't load opengl ({})", loaded.error());
        }
        // Name and value pairs, ended by the lone 0. A driver that can't offer a core context of
        // at least 3.2 makes the creation fail, and run then stops with an error rather than fall
        // back to the temporary context.
        const int attributes[] = {
            0x2091, 3,  // WGL_CONTEXT_MAJOR_VERSION_ARB
            0x2092, 2,  // WGL_CONTEXT_MINOR_VERSION_ARB
            0x2094, 2,  // WGL_CONTEXT_FLAGS_ARB: forward compatible
            0x9126, 1,  // WGL_CONTEXT_PROFILE_MASK_ARB: core
            0,
        };
        auto rendering = functions.wglCreateContextAttribsARB(*deviceContext, attributes);
        if (!rendering) return base::fail("run couldn't create rendering context ({})", rendering.error());
        // Made current before the temporary one is deleted, so that the thread goes straight from
        // one context to the other.
        if (auto current = functions.wglMakeCurrent(*deviceContext, *rendering); !current) {
            return base::fail("run couldn't activate rendering context ({})", current.error());
        }
        functions.wglDeleteContext(*temporary);
        // Last, since the swap interval is set for the current context and would otherwise go to
        // the temporary one.
        functions.requestSwapInterval();
        return deviceContext;
    }

    // Called for each message to the window, from the pump and also directly by the system, as
    // during creation. A case that returns 0 has dealt with the message; one that breaks out has
    // only taken note, and the system's default handling follows at the end.
    LRESULT handleMessage(handle window, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            // 0 lets the creation go on; -1 would make CreateWindowExW fail.
            case WM_CREATE:
                return 0;
            // The window is going away: the quit message makes the next handleEvents return false.
            case WM_DESTROY:
                functions.postQuitMessage(0);
                return 0;
            case WM_SIZE:
                // Coming back from the task bar brings another WM_SIZE with a different wparam,
                // which clears this again.
                minimised = wparam == SIZE_MINIMIZED;
                if (minimised) return 0;  // the size to draw at stays
                // The low 16 bits hold the width and the high 16 bits the height: 0x04380780 gives
                // 0x0780 = 1920 and 0x0438 = 1080.
                width = int(std::uint32_t(lparam) & 0xFFFF);
                height = int((std::uint32_t(lparam) >> 16) & 0xFFFF);
                return 0;
            case WM_PAINT:
                // Nothing is drawn inside the message. The flag waits for takeRedrawRequest, so
                // the frame loop draws in its own time.
                redraw = true;
                functions.beginEndPaint(window);
                return 0;
            // Destroying the window sends WM_DESTROY, which in turn posts the quit message. If it
            // fails, the window stays and the program runs on.
            case WM_CLOSE:
                (void)functions.destroyWindow(window);
                return 0;
            // WM_SYSKEYDOWN comes in place of WM_KEYDOWN while Alt is held, and for F10.
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN: {
                // Noted only; the system still handles the key. Its own repeats count for Backspace alone.
                input = true;
                // Bit 30 is set when the key was already down before this message, which is how
                // the keyboard's repeats look.
                const bool repeat = (std::uint32_t(lparam) & (1u << 30)) != 0;
                // The mask keeps the index inside the 256 counters.
                const std::uint8_t key = std::uint8_t(wparam & 0xFF);
                // Ahead of the check for repeats, so that holding Backspace goes on erasing.
                if (key == VK_BACK) addPress(erasesSinceSample);
                // Leaves by break and not by return, so the default handling still gets its keys,
                // such as Alt+F4.
                if (repeat) break;
                if (key == VK_ESCAPE) addPress(clearsSinceSample);
                // One count per physical press, whatever the key. Holding an arrow counts once
                // here, and sampleInputs sees it as held from the keyboard state.
                addPress(pressesSinceSample[key]);
                break;
            }
            // Sent because processMessages translates key presses. A character outside the first
            // 65536 arrives as two messages, one for each half of its surrogate pair. Control
            // characters, such as the 8 of Backspace, come this way too and are passed to `type`
            // like the rest.
            case WM_CHAR: {
                input = true;
                const auto unit = char16_t(wparam & 0xFFFF);
                // The first half says nothing alone and is kept for the next message. A second one
                // in a row replaces it.
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    highSurrogate = unit;
                    return 0;
                }
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    // A second half without a first is dropped.
                    if (highSurrogate != 0) {
                        // Each half carries 10 bits. 0xD83D and 0xDE00 give 0x3D << 10 = 0xF400
                        // and 0x200, and with 0x10000 the sum is 0x1F600.
                        typedSinceSample.type(0x10000 + ((char32_t(highSurrogate) - 0xD800) << 10) + (unit - 0xDC00));
                    }
                } else {
                    typedSinceSample.type(unit);
                }
                // Cleared after a whole character as well, so that a first half left alone can't
                // join a second half that comes later: 0xD83D, "a", 0xDE00 types just the "a".
                highSurrogate = 0;
                return 0;
            }
            // These only tell the frame loop that somebody is there. What a released key means
            // shows in the keyboard state at the next sample.
            case WM_KEYUP:
            case WM_SYSKEYUP:
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_XBUTTONDOWN:
            case WM_MOUSEWHEEL:
            case WM_MOUSEHWHEEL:
                input = true;
                break;
            case WM_MOUSEMOVE:
                // The system also sends it when only a window moved under a still cursor.
                input = input || lparam != lastMousePosition;
                lastMousePosition = lparam;
                break;
            case WM_ACTIVATE:
                // The low word holds the kind of activation, by keyboard or by mouse, or none. The
                // high word is about being minimised and has to be cut off before the comparison.
                focused = LOWORD(wparam) != WA_INACTIVE;
                break;
            case WM_DISPLAYCHANGE:
                // A new display mode can bring another refresh rate. The size is left to WM_SIZE.
                refreshRate = functions.primaryRefreshRate();
                break;
            default:
                break;
        }
        // Reached by the cases that break and by the messages not listed. Without it, basic
        // behaviour such as activation and Alt+F4 would be lost.
        return functions.defWindowProc(window, message, wparam, lparam);
    }

    // windowSystem, for the frame loop.
    bool handleEvents() override { return functions.processMessages(pumped); }
    // A fresh copy of what the messages have last reported. A rate of 0 is passed on as unknown.
    windowStatus status() override { return {width, height, minimised, focused, double(refreshRate)}; }
    // `deadline` is a time in nanoseconds on the clock that now() reads. Without one there is
    // nothing to draw at a set time, and only a message ends the wait.
    void wait(std::optional<std::int64_t> deadline) override {
        if (!deadline) {
            // wake, callable from another thread, posts such a message.
            functions.waitForMessages(INFINITE);
            return;
        }
        // The system's timer tick rounds the wait up, never down: a frame may come late, never early. Its
        // resolution is left as it is (a finer one would keep the PC from saving power).
        const std::int64_t remaining = *deadline - now();
        // From nanoseconds to whole milliseconds, rounded up: 2'300'000 gives 3, where a plain
        // division would give 2 and wake too soon. A deadline that is now or already past doesn't
        // wait at all.
        if (remaining > 0) functions.waitForMessages(DWORD((remaining + 999'999) / 1'000'000));
    }
    bool takeInput(bool controller) override {
        // Read and cleared in one step, so input is reported once and what arrives later counts
        // for the next call.
        bool given = std::exchange(input, false);
        // A controller sends no window messages and has to be asked. What counts is being held,
        // not a change: a stick kept to one side gives true on each call. If the read fails, the
        // answer from the messages stands.
        if (controller && functions.getControllerState(pad)) given = given || controllerHeld(pad);
        return given;
    }
    // Cleared as it is read, so that one WM_PAINT asks for one redraw.
    bool takeRedrawRequest() override { return std::exchange(redraw, false); }
    static void addPress(std::uint8_t& count) {
        // Stops at 255. One step more would wrap to 0 and lose the presses.
        if (count < 255) ++count;
    }

    void sampleInputs(ActiveInputs& inputs, bool controller) override {
        // The state now; the counters filled by handleMessage add what happened between two
        // samples. The events have to be pumped first for either to be up to date.
        functions.getKeyboardState(keyStates);
        // A controller that is not there (or no longer), or that another program in front is using, holds nothing.
        if (!controller || !functions.getControllerState(pad)) pad = controllerPacket{};
        // The counts describe this sample alone, so those of the last one go first.
        inputs.pressed = {};
        for (std::size_t k = 0; k < bindings.size(); ++k) {
            const binding& b = bindings[k];
            // This local hides the member of the same name; the member, written with `this->`,
            // holds the last sample. A row with buttons 0 gets false here.
            bool padHeld = (pad.buttons & b.buttons) != 0;
            // The product is taken in int, because -32768 × -1 = 32768 doesn't fit the stick's 16
            // bits.
            if (b.stick != nullptr) padHeld = padHeld || int(pad.*(b.stick)) * b.direction >= stickThreshold;
            if (b.trigger != nullptr) padHeld = padHeld || int(pad.*(b.trigger)) > triggerThreshold;
            bool held = padHeld;
            // Only the step from not held to held is a press: a button held over three samples
            // gives 1, 0, 0. Since an ignored controller reads as all zero, a button still held
            // when it is listened to again counts as a new press.
            int presses = padHeld && !this->padHeld[k] ? 1 : 0;
            this->padHeld[k] = padHeld;
            for (std::uint8_t key : b.keys) {
                if (key == 0) continue;
                // Down now, or pressed since the last sample even if it is up again. The second
                // part keeps a quick tap between two frames from being lost.
                held = held || (keyStates[key] & 0x80) != 0 || pressesSinceSample[key] > 0;
                presses += pressesSinceSample[key];
                // Cleared as it is taken, so the presses of a key listed in two rows would go to
                // the first row alone.
                pressesSinceSample[key] = 0;
            }
            inputs.*(b.field) = held;
            // Three keys with up to 255 presses each and one from the controller can make 766,
            // more than the byte holds, hence the limit.
            if (b.presses != nullptr) inputs.pressed.*(b.presses) = std::uint8_t(std::min(presses, 255));
        }
        inputs.pressed.Erase = std::exchange(erasesSinceSample, 0);
        inputs.pressed.Clear = std::exchange(clearsSinceSample, 0);
        // The characters are copied along with their count. Resetting the count is enough to start
        // over, as new characters are then written from the beginning.
        inputs.typed = typedSinceSample.typed;
        inputs.typedCount = std::exchange(typedSinceSample.typedCount, 0);
        // Clears the keys that no row uses too, letters and Escape among them, so that a count
        // never spans more than one sample.
        pressesSinceSample.fill(0);
    }

    // Shows the finished frame. With the swap interval set to 1 it may wait here for the monitor.
    void swapBuffers() override { functions.swapBuffers(deviceContext); }
    // Ends a wait that has no deadline or a distant one. The message itself does nothing; being in
    // the queue is enough.
    void wake() override { functions.postNothing(mainWindow); }

    // Returns once the frame loop has ended, or earlier with the step that failed. Both setup
    // steps have to succeed before a handler can be called.
    base::Status run() {
        auto created = createWindow();
        if (!created) return base::fail("run couldn't create window ({})", created.error());
        // Set before the frame loop starts, because wake needs it: posted to a null window, the
        // message would land in the calling thread's own queue instead.
        mainWindow = *created;
        auto configured = configureOpenGL(mainWindow);
        if (!configured) return base::fail("run couldn't configure OpenGL ({})", configured.error());
        // swapBuffers uses it from the first frame on.
        deviceContext = *configured;
        // The same object goes in twice, as the GL context and as the window.
        runFrameLoop(*this, *this, startHandler, renderHandler, stopHandler);
        return base::ok();
    }

    // Context operations: one call of the loaded entry point each.
#define MARROWLUME_GL(name) reinterpret_cast<signature::name>(functions.name)
    // The enum values are passed on as numbers, here and below, so the types in gltypes.hpp have
    // to carry GL's own constants.
    void ActiveTexture(TextureUnit textureUnit) override { MARROWLUME_GL(GLActiveTexture)(GLenum(textureUnit)); }
    void AttachShader(std::uint32_t program, std::uint32_t shader) override {
        MARROWLUME_GL(GLAttachShader)(program, shader);
    }
    void BindBuffer(BufferDataType target, std::uint32_t buffer) override {
        MARROWLUME_GL(GLBindBuffer)(GLenum(target), buffer);
    }
    // Takes effect when the program is next linked, so it has to come before LinkProgram.
    void BindFragDataLocation(std::uint32_t program, std::uint32_t color, std::string_view name) override {
        // GL reads the name up to the first zero byte. A name with one inside would be cut there
        // and could stand for another variable, so nothing is bound.
        if (holdsZeroByte(name)) return;
        const std::string text(name);
        MARROWLUME_GL(GLBindFragDataLocation)(program, color, text.c_str());
    }
    void BindFramebuffer(FramebufferTarget target, std::uint32_t framebuffer) override {
        MARROWLUME_GL(GLBindFramebuffer)(GLenum(target), framebuffer);
    }
    void BindTexture(Capability target, std::uint32_t texture) override {
        MARROWLUME_GL(GLBindTexture)(GLenum(target), texture);
    }
    void BindVertexArray(std::uint32_t array) override { MARROWLUME_GL(GLBindVertexArray)(array); }
    void BlendFunc(BlendingFactor sourceFactor, BlendingFactor destinationFactor) override {
        MARROWLUME_GL(GLBlendFunc)(GLenum(sourceFactor), GLenum(destinationFactor));
    }
    void BlitFramebuffer(std::int32_t sourceX0, std::int32_t sourceY0, std::int32_t sourceX1, std::int32_t sourceY1,
                         std::int32_t destinationX0, std::int32_t destinationY0, std::int32_t destinationX1,
                         std::int32_t destinationY1, OutputBufferType mask, std::int32_t filter) override {
        MARROWLUME_GL(GLBlitFramebuffer)(sourceX0, sourceY0, sourceX1, sourceY1, destinationX0, destinationY0,
                                         destinationX1, destinationY1, GLbitfield(mask), GLenum(filter));
    }
    // `size` is in bytes while `data` counts floats: 6 floats are 24 bytes, so a size of 24 passes
    // and 28 is dropped.
    void BufferData(BufferDataType target, std::uint32_t size, std::span<const float> data,
                    BufferUsage usage) override {
        // On refusal the buffer keeps what it had. A smaller size is accepted and uploads the
        // beginning of the list.
        if (data.empty() || size > data.size_bytes()) return;  // GL would read past the list
        MARROWLUME_GL(GLBufferData)(GLenum(target), GLsizeiptr(size), data.data(), GLenum(usage));
    }
    std::uint32_t CheckFramebufferStatus(FramebufferTarget target) override {
        return MARROWLUME_GL(GLCheckFramebufferStatus)(GLenum(target));
    }
    void Clear(OutputBufferType buffer) override { MARROWLUME_GL(GLClear)(GLbitfield(buffer)); }
    void ClearColor(float red, float green, float blue, float alpha) override {
        MARROWLUME_GL(GLClearColor)(red, green, blue, alpha);
    }
    void CompileShader(std::uint32_t shader) override { MARROWLUME_GL(GLCompileShader)(shader); }
    std::uint32_t CreateProgram() override { return MARROWLUME_GL(GLCreateProgram)(); }
    std::uint32_t CreateShader(ShaderFunction function) override {
        return MARROWLUME_GL(GLCreateShader)(GLenum(function));
    }
    // Reads `number` names from the pointer, so the array has to be at least that long.
    void DeleteBuffers(std::uint32_t number, const std::uint32_t* buffers) override {
        MARROWLUME_GL(GLDeleteBuffers)(GLsizei(number), buffers);
    }
    void DeleteProgram(std::uint32_t program) override { MARROWLUME_GL(GLDeleteProgram)(program); }
    void DeleteShader(std::uint32_t shader) override { MARROWLUME_GL(GLDeleteShader)(shader); }
    void DeleteVertexArrays(std::uint32_t number, const std::uint32_t* arrays) override {
        MARROWLUME_GL(GLDeleteVertexArrays)(GLsizei(number), arrays);
    }
    void DrawArrays(PointLayout mode, std::int32_t first, std::uint32_t count) override {
        MARROWLUME_GL(GLDrawArrays)(GLenum(mode), first, GLsizei(count));
    }
    void Enable(Capability capability) override { MARROWLUME_GL(GLEnable)(GLenum(capability)); }
    void EnableVertexAttribArray(std::uint32_t index) override { MARROWLUME_GL(GLEnableVertexAttribArray)(index); }
    void FramebufferTexture2D(FramebufferTarget target, FramebufferAttachment attachment, Capability textureTarget,
                              std::uint32_t texture, std::int32_t level) override {
        MARROWLUME_GL(GLFramebufferTexture2D)(GLenum(target), GLenum(attachment), GLenum(textureTarget), texture,
                                              level);
    }
    // Writes `number` new names, for which the caller provides the room.
    void GenBuffers(std::uint32_t number, std::uint32_t* buffers) override {
        MARROWLUME_GL(GLGenBuffers)(GLsizei(number), buffers);
    }
    void GenFramebuffers(std::uint32_t number, std::uint32_t* framebuffers) override {
        MARROWLUME_GL(GLGenFramebuffers)(GLsizei(number), framebuffers);
    }
    void GenTextures(std::uint32_t count, std::uint32_t* handles) override {
        MARROWLUME_GL(GLGenTextures)(GLsizei(count), handles);
    }
    void GenVertexArrays(std::uint32_t number, std::uint32_t* arrays) override {
        MARROWLUME_GL(GLGenVertexArrays)(GLsizei(number), arrays);
    }
    std::uint32_t GetAttribLocation(std::uint32_t program, std::string_view name) override {
        // The same value that GL's own -1 for an unknown name becomes in 32 unsigned bits, so
        // callers have one value to test for.
        if (holdsZeroByte(name)) return 0xFFFFFFFFu;
        const std::string text(name);
        return std::uint32_t(MARROWLUME_GL(GLGetAttribLocation)(program, text.c_str()));
    }
    // GL writes as many numbers as the property has, for instance four for a viewport, and `value`
    // has to have room for them.
    void GetIntegerv(IntegerID property, std::int32_t* value) override {
        MARROWLUME_GL(GLGetIntegerv)(GLenum(property), reinterpret_cast<GLint*>(value));
    }
    void GetProgramiv(std::uint32_t program, ProgramPropertyID property, std::int32_t* value) override {
        MARROWLUME_GL(GLGetProgramiv)(program, GLenum(property), reinterpret_cast<GLint*>(value));
    }
    void GetShaderiv(std::uint32_t shader, ShaderPropertyID property, std::int32_t* value) override {
        MARROWLUME_GL(GLGetShaderiv)(shader, GLenum(property), reinterpret_cast<GLint*>(value));
    }
    // The driver owns the text, so a copy is returned. It is cut at the 1024 bytes of
    // stringBuffer, which matters for long texts.
    std::string GetString(StringID property) override {
        const GLubyte* text = MARROWLUME_GL(GLGetString)(GLenum(property));
        return functions.byteAddressToString(reinterpret_cast<std::uintptr_t>(text), stringBuffer);
    }
    std::uint32_t GetUniformLocation(std::uint32_t program, std::string_view name) override {
        // Answers like a uniform that doesn't exist. Passed to one of the Uniform calls, the value
        // becomes -1 again, which GL ignores without an error.
        if (holdsZeroByte(name)) return 0xFFFFFFFFu;
        const std::string text(name);
        return std::uint32_t(MARROWLUME_GL(GLGetUniformLocation)(program, text.c_str()));
    }
    void LinkProgram(std::uint32_t program) override { MARROWLUME_GL(GLLinkProgram)(program); }
    void PixelStorei(PixelStoreProperty property, std::int32_t value) override {
        MARROWLUME_GL(GLPixelStorei)(GLenum(property), value);
    }
    void ShaderSource(std::uint32_t shader, std::string_view source) override {
        // The source would end at the zero byte and a shortened shader would be compiled, so it is
        // left unset instead.
        if (holdsZeroByte(source)) return;
        const std::string text(source);
        const GLchar* pointer = text.c_str();
        // One string, and no lengths, so GL reads up to the terminator. It copies the source
        // during the call, and `text` may end with the function.
        MARROWLUME_GL(GLShaderSource)(shader, 1, &pointer, nullptr);
    }
    void TexImage2D(Capability target, std::int32_t level, PixelFormat internalFormat, std::uint32_t width,
                    std::uint32_t height, int border, PixelFormat format, ElementType dataType) override {
        // The null pointer reserves the storage without filling it. The texels are undefined until
        // TexSubImage2D or a draw into the texture writes them.
        MARROWLUME_GL(GLTexImage2D)(GLenum(target), level, internalFormat, GLsizei(width), GLsizei(height), border,
                                    GLenum(format), GLenum(dataType), nullptr);
    }
    void TexImage3D(Capability target, std::int32_t level, PixelFormat internalFormat, std::uint32_t width,
                    std::uint32_t height, std::uint32_t depth, int border, PixelFormat format,
                    ElementType dataType) override {
        // Reserves storage only, as TexImage2D does; TexSubImage3D fills it.
        MARROWLUME_GL(GLTexImage3D)(GLenum(target), level, internalFormat, GLsizei(width), GLsizei(height),
                                    GLsizei(depth), border, GLenum(format), GLenum(dataType), nullptr);
    }
    void TexParameteri(Capability target, TextureProperty property, std::int32_t value) override {
        MARROWLUME_GL(GLTexParameteri)(GLenum(target), GLenum(property), value);
    }
    void TexSubImage2D(Capability target, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset,
                       std::uint32_t width, std::uint32_t height, PixelFormat format, ElementType dataType,
                       std::span<const std::uint8_t> data) override {
        // Multiplied in 64 bits: 65536 × 65536 would wrap to 0 in 32 bits, and a list far too
        // short would pass. GL gets only a pointer and can't check the length itself.
        if (!enoughTexels(data, std::uint64_t(width) * height, format, dataType)) return;
        MARROWLUME_GL(GLTexSubImage2D)(GLenum(target), level, xOffset, yOffset, GLsizei(width), GLsizei(height),
                                       GLenum(format), GLenum(dataType), data.data());
    }
    void TexSubImage3D(Capability target, std::int32_t level, std::int32_t xOffset, std::int32_t yOffset,
                       std::int32_t zOffset, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                       PixelFormat format, ElementType dataType, std::span<const std::uint8_t> data) override {
        // The first factor is widened, so the whole product is taken in 64 bits, depth included.
        if (!enoughTexels(data, std::uint64_t(width) * height * depth, format, dataType)) return;
        MARROWLUME_GL(GLTexSubImage3D)(GLenum(target), level, xOffset, yOffset, zOffset, GLsizei(width),
                                       GLsizei(height), GLsizei(depth), GLenum(format), GLenum(dataType),
                                       data.data());
    }
    // `location` goes back to signed here and in the calls below, which turns 0xFFFFFFFF into the
    // -1 that GL ignores.
    void Uniform1f(std::uint32_t location, float value) override { MARROWLUME_GL(GLUniform1f)(GLint(location), value); }
    void Uniform1i(std::uint32_t location, std::int32_t value) override {
        MARROWLUME_GL(GLUniform1i)(GLint(location), value);
    }
    void Uniform2f(std::uint32_t location, float value0, float value1) override {
        MARROWLUME_GL(GLUniform2f)(GLint(location), value0, value1);
    }
    void Uniform2fv(std::uint32_t location, std::int32_t count, std::span<const float> value) override {
        // `count` is in pairs, so 3 needs 6 floats. The sign is checked first, because a negative
        // count would turn into a huge number in the cast.
        if (count <= 0 || value.size() < 2 * std::size_t(count)) return;
        MARROWLUME_GL(GLUniform2fv)(GLint(location), count, value.data());
    }
    void Uniform3f(std::uint32_t location, float value0, float value1, float value2) override {
        MARROWLUME_GL(GLUniform3f)(GLint(location), value0, value1, value2);
    }
    void Uniform4f(std::uint32_t location, float value0, float value1, float value2, float value3) override {
        MARROWLUME_GL(GLUniform4f)(GLint(location), value0, value1, value2, value3);
    }
    void UseProgram(std::uint32_t program) override { MARROWLUME_GL(GLUseProgram)(program); }
    void VertexAttribPointer(std::uint32_t index, std::uint32_t size, ElementType elementType, bool normalized,
                             std::uint32_t stride, std::uint32_t pointer) override {
        // `pointer` is an offset in bytes into the buffer bound for vertex data, passed in the
        // shape of an address as GL's signature wants. That buffer has to be bound before the
        // call.
        MARROWLUME_GL(GLVertexAttribPointer)(index, GLint(size), GLenum(elementType), normalized ? 1 : 0,
                                             GLsizei(stride), reinterpret_cast<const void*>(std::uintptr_t(pointer)));
    }
    void Viewport(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) override {
        MARROWLUME_GL(GLViewport)(x, y, GLsizei(width), GLsizei(height));
    }
#undef MARROWLUME_GL

private:
    // GetString's copy of the driver's text.
    std::array<char, 1024> stringBuffer{};
    // Set by run after configureOpenGL has succeeded.
    handle deviceContext = 0;
    // The message in hand, filled anew by each step of the pump.
    MSG pumped{};
    // Filled by sampleInputs on each call.
    std::array<std::uint8_t, 256> keyStates{};
    // The controller's last reading, overwritten by takeInput as well as by sampleInputs, so it
    // holds nothing to rely on between calls.
    controllerPacket pad{};
};

// The system passes no record of ours, so the one global pointer stands in. It is followed without
// a check: Run sets it before the window exists, and no message can come sooner.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return boundContext->handleMessage(reinterpret_cast<handle>(window), message, wparam, lparam);
}

}  // namespace

// Blocks until the window is closed or a step of the setup fails; the error then carries the chain
// of steps that led to it.
base::Status Run(StartHandler startHandler, RenderHandler renderHandler, StopHandler stopHandler) {
    // The record stays until the process ends: the window procedure is bound to it.
    auto* record = new context();
    // The handlers are moved in before run is called, since run hands them to the frame loop.
    record->startHandler = std::move(startHandler);
    record->renderHandler = std::move(renderHandler);
    record->stopHandler = std::move(stopHandler);
    // Has to precede run: creating the window already sends messages through this pointer.
    boundContext = record;
    if (auto ran = record->run(); !ran) return base::fail("Start couldn't run OpenGL ({})", ran.error());
    return base::ok();
}

}  // namespace opengl
