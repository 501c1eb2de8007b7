/*
 * Drives an X display from outside the program under test and can start an Xvfb to hold that
 * display. XInput keeps one Xlib connection; its calls queue requests on it and end with XSync, a
 * round trip that returns after the server has processed them. XServer spawns the server, learns
 * its display number through a pipe and offers it as ":N" for an XInput to open. The server has to
 * outlive the connections made to it, as Xlib by default exits the process when a connection
 * breaks.
 */
#include "XInput.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

XInput::XInput(const std::string& display) : display_(XOpenDisplay(display.c_str()))
{
    if (!display_) throw std::runtime_error("cannot open display " + display);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        // The destructor does not run when the constructor throws, so the connection is closed
        // here.
        XCloseDisplay(display_);
        throw std::runtime_error(display + " has no XTest extension");
    }
    markAtom_ = XInternAtom(display_, "_BG_TEST_MARK", False);
}

XInput::~XInput() { XCloseDisplay(display_); }

void XInput::click(int x, int y)
{
    // Screen -1 means the one the pointer is on. XTest's last argument is a delay in milliseconds,
    // and CurrentTime is 0: no wait.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
}

void XInput::key(const char* keysym)
{
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    // An unknown name becomes NoSymbol, which has no keycode, so it ends here too. Modifiers are
    // not pressed: "A" would press the same key as "a".
    if (!code) throw std::runtime_error(std::string("no key for ") + keysym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void XInput::requestClose(unsigned long window)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // No event mask: the server delivers it to the window's creator, as a window manager's is.
    XSendEvent(display_, window, False, NoEventMask, &e);
    XSync(display_, False);
}

void XInput::focus(unsigned long window)
{
    // The window must be viewable already, or the server answers with a BadMatch error.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

unsigned long XInput::findWindow(const std::string& title, int* x, int* y)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
    // Only direct children of the root are looked at, so a window inside a window manager's frame
    // is not found. With equal titles the lowest in the stacking order wins.
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a{};
        char* name = nullptr;
        if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
        if (XFetchName(display_, children[i], &name) && name) {
            Window child = 0;
            // Translating the window's own 0,0 gives its corner in root coordinates, the ones
            // click() takes.
            if (title == name && XTranslateCoordinates(display_, children[i], root, 0, 0, x, y, &child))
                found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

void XInput::mark(unsigned long window, unsigned long value)
{
    // Xlib takes format 32 data as an array of long, even where long has 64 bits; the server keeps
    // 32 of them. Setting the same value again still sends a PropertyNotify.
    XChangeProperty(display_, window, markAtom_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display_, False);
}

XServer::XServer()
{
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    // Xvfb picks a free display number and writes it to the pipe once it takes connections.
    const std::string fd = std::to_string(ready[1]);
    const char* size = std::getenv("BG_XVFB_SCREEN");
    const std::string screen = size && *size ? size : "1280x800x24";
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                          "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, an Xvfb that exits early leaves no writer: read() returns 0 and the
    // loop below stops before its deadline.
    close(ready[1]);
    if (rc != 0) {
        close(ready[0]);
        throw std::runtime_error("cannot start Xvfb (apt-get install xvfb)");
    }
    pid_ = pid;
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Reads byte by byte up to the newline: "99\n" gives "99". Each poll waits at most a second,
    // so the deadline is checked even while nothing arrives.
    for (char c = 0; c != '\n' && std::chrono::steady_clock::now() < end;) {
        pollfd p{ready[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        if (read(ready[0], &c, 1) != 1) break;
        if (c >= '0' && c <= '9') number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not come up");
    }
    display_ = ":" + number;
}

XServer::~XServer()
{
    kill(pid_, SIGTERM);
    // Waits until the process is gone, so the display no longer exists once the object is
    // destroyed, and no zombie remains.
    waitpid(pid_, nullptr, 0);
}
