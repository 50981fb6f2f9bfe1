// What the Wayland compositor offers, asked before SDL starts: SDL 2.26
// crashes on one without a seat. Once SDL runs, watchDisplay() (display.h)
// watches the compositor probed here for its end.
#ifndef KORVEL_PLATFORM_DESKTOP_WAYLAND_COMPOSITOR_H
#define KORVEL_PLATFORM_DESKTOP_WAYLAND_COMPOSITOR_H

namespace korvel {

// What the compositor WAYLAND_DISPLAY names offers, if one listens there
// and answers in time.
enum class Compositor { Usable, Seatless, Absent, Silent };
Compositor probeCompositor();

}  // namespace korvel

#endif
