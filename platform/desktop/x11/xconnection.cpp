// The X connection under a window. Kept apart: SDL's window-system header
// brings in Xlib and its macros.
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "display.h"
#include "signals.h"
#include "windowicon.h"
#include "windowsystem.h"
#include "xpicture.h"

namespace korvel {
namespace x11 {

struct Watch {
    ::Window window = 0;
    ::Window probed = 0;  // a window looked at that may be gone already
    bool gone = false;
    bool settling = false;
};
Watch watch;

// Xlib's own handler prints and calls exit(), whose clean-up would talk to
// the dead connection and wait on it for ever. Never returns, so Xlib's
// exit handler is never reached either.
extern "C" int onConnectionLost(Display* /*display*/) { connectionLost(); }

extern "C" int onDisplayError(Display* display, XErrorEvent* error) {
    const bool aboutWindow = error->resourceid == watch.window && watch.window != 0;
    if (aboutWindow && (error->error_code == BadWindow || error->error_code == BadDrawable)) watch.gone = true;
    if (aboutWindow || watch.settling || (error->resourceid == watch.probed && watch.probed != 0)) return 0;
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    restoreTerminal();
    std::fflush(stdout);
    dprintf(lastWords(), "korvel: the display refused a request: %s\n", text);
    _exit(1);
}

// The DestroyNotify of our window, out of SDL's system events (which
// nothing else wants: they go no further).
int SDLCALL noticeDestruction(void* /*data*/, SDL_Event* event) {
    if (event->type != SDL_SYSWMEVENT) return 1;
    const SDL_SysWMmsg* message = event->syswm.msg;
    if (message && message->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = message->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == watch.window) watch.gone = true;
    }
    return 0;
}

// A window property holding one window, or 0.
::Window windowProperty(Display* display, ::Window of, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    ::Window value = 0;
    if (XGetWindowProperty(display, of, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1) {
        value = *reinterpret_cast<const ::Window*>(data);
    }
    if (data) XFree(data);
    return value;
}

struct X11Window {
    Display* display = nullptr;
    ::Window window = 0;
};

X11Window x11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

// The program's icon in the sizes window managers show: SDL would set one.
void setIcon(const X11Window& x) {
    const std::vector<long> icon(std::begin(kWindowIcon), std::end(kWindowIcon));  // Xlib's 32-bit items are longs
    XChangeProperty(x.display, x.window, XInternAtom(x.display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));
}

void watchWindow(SDL_Window* window) {
    watch = Watch{};
    const X11Window x = x11Window(window);
    if (!x.display) return;
    setIcon(x);
    watch.window = x.window;
}

bool windowGone() { return watch.gone; }

void windowClosing() { watch.settling = true; }

bool windowManagerRuns(SDL_Window* window) {
    Display* display = x11Window(window).display;
    if (!display) return true;
    // A compliant window manager names a window of its own on the root,
    // which names itself again; a stale name outlives a manager that died.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    const ::Window named = windowProperty(display, DefaultRootWindow(display), check);
    if (named == 0) return false;
    watch.probed = named;
    const bool alive = windowProperty(display, named, check) == named;
    XSync(display, False);  // any error about it lands while it is expected
    watch.probed = 0;
    return alive;
}

bool toggleManagedFullscreen(SDL_Window* window) {
    const X11Window x = x11Window(window);
    if (!x.display) return false;
    constexpr long kToggle = 2;
    XEvent ask{};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = x.window;
    ask.xclient.message_type = XInternAtom(x.display, "_NET_WM_STATE", False);
    ask.xclient.format = 32;
    ask.xclient.data.l[0] = kToggle;
    ask.xclient.data.l[1] = static_cast<long>(XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False));
    ask.xclient.data.l[3] = 1;  // from an application
    XSendEvent(x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    XFlush(x.display);
    return true;
}

namespace {

// The window's _NET_WM_STATE: its atoms, as many as fit.
struct WindowStates {
    std::array<Atom, 32> atoms{};
    int count = 0;
};

WindowStates windowStates(const X11Window& x, Atom property) {
    WindowStates states;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x.display, x.window, property, 0, states.atoms.size(), False, XA_ATOM, &type, &format,
                           &count, &left, &data) == Success &&
        type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        states.count = static_cast<int>(std::min<unsigned long>(count, states.atoms.size()));
        std::copy(atoms, atoms + states.count, states.atoms.begin());
    }
    if (data) XFree(data);
    return states;
}

}  // namespace

bool managedFullscreen(SDL_Window* window) {
    const X11Window x = x11Window(window);
    if (!x.display) return false;
    const Atom fullscreen = XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False);
    const WindowStates states = windowStates(x, XInternAtom(x.display, "_NET_WM_STATE", False));
    return std::find(states.atoms.begin(), states.atoms.begin() + states.count, fullscreen) !=
           states.atoms.begin() + states.count;
}

void markFullscreen(SDL_Window* window, bool full) {
    const X11Window x = x11Window(window);
    if (!x.display) return;
    const Atom property = XInternAtom(x.display, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False);
    WindowStates states = windowStates(x, property);
    const auto end = std::remove(states.atoms.begin(), states.atoms.begin() + states.count, fullscreen);
    states.count = static_cast<int>(end - states.atoms.begin());
    if (full && states.count < static_cast<int>(states.atoms.size())) states.atoms[states.count++] = fullscreen;
    XChangeProperty(x.display, x.window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.atoms.data()), states.count);
    XFlush(x.display);
}

int connection(SDL_Window* window) {
    const X11Window x = x11Window(window);
    return x.display ? ConnectionNumber(x.display) : -1;
}

void watchErrors() {
    XSetErrorHandler(onDisplayError);
    XSetIOErrorHandler(onConnectionLost);
}

void watchDisplay() {
    SDL_SetEventFilter(noticeDestruction, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

unsigned long trueColourVisual(SDL_Window* window) {
    Display* display = x11Window(window).display;
    if (!display) return 0;
    XVisualInfo visual{};
    for (const int depth : {24, 32}) {
        if (XMatchVisualInfo(display, DefaultScreen(display), depth, TrueColor, &visual)) return visual.visualid;
    }
    return 0;
}

// From the library SDL loads for the same call, so the program starts
// without it.
void resumeServerScreenSaver(SDL_Window* window) {
    const X11Window x = x11Window(window);
    static void* const library = SDL_LoadObject("libXss.so.1");
    if (!x.display || !library) return;
    using Suspend = void (*)(Display*, Bool);
    const auto suspend = reinterpret_cast<Suspend>(SDL_LoadFunction(library, "XScreenSaverSuspend"));
    if (!suspend) return;
    suspend(x.display, False);
    XFlush(x.display);
}

}  // namespace x11

const WindowSystem kX11System = {
    SDL_SYSWM_X11,
    "x11",
    [] { return true; },
    x11::watchWindow,
    x11::windowGone,
    x11::windowClosing,
    [] {},
    x11::windowManagerRuns,
    x11::toggleManagedFullscreen,
    x11::managedFullscreen,
    x11::markFullscreen,
    x11::connection,
    x11::watchErrors,
    x11::watchDisplay,
    x11::trueColourVisual,
    x11::resumeServerScreenSaver,
};

void watchGivenWindow(::Window window) {
    x11::watch = x11::Watch{};
    x11::watch.window = window;
}

bool givenWindowGone() { return x11::watch.gone; }

bool givenWindowAttributes(Display* display, ::Window window, XWindowAttributes& attributes) {
    x11::watch.probed = window;
    const bool found = XGetWindowAttributes(display, window, &attributes) != 0;
    XSync(display, False);  // any error about it lands while it is expected
    x11::watch.probed = 0;
    return found;
}

}  // namespace korvel
