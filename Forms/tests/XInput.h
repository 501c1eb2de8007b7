#pragma once
// Real input through an X server, from a connection of the test's own: the pointer and the keys as
// a device gives them (XTest), the close box as a window manager asks for it (WM_DELETE_WINDOW).
// Each call returns once the server has carried it out, so that what the program's connection
// receives afterwards comes after it. Xlib's names stay in XInput.cpp: they clash with Qt's.
#include <string>

class XInput {
public:
    // Throws std::runtime_error when the display cannot be opened or has no XTest.
    explicit XInput(const std::string& display);
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // A left click at root coordinates.
    void click(int x, int y);
    // Press and release of the key named as a keysym, e.g. "space".
    void key(const char* keysym);
    // What a window manager sends when the user clicks the close box.
    void requestClose(unsigned long window);
    // What a window manager does to give a window the keyboard.
    void focus(unsigned long window);
    // Sets the property markAtom() on `window`: its PropertyNotify takes the same way to the program
    // as the input before it, but is no input.
    void mark(unsigned long window, unsigned long value);
    unsigned long markAtom() const { return markAtom_; }
    // The mapped top-level window titled `title` and where it is on the screen; 0 while there is none.
    unsigned long findWindow(const std::string& title, int* x, int* y);

private:
    struct _XDisplay* display_;
    unsigned long markAtom_ = 0;
};

// An Xvfb of the test's own on a display number it chose itself; stopped with the object. Its screen
// is 1280x800 unless BG_XVFB_SCREEN says otherwise ("1024x768x24").
class XServer {
public:
    XServer();  // throws std::runtime_error when it does not come up
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }  // ":N"

private:
    int pid_ = -1;
    std::string display_;
};
