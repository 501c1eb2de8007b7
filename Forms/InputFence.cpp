/*
 * Filters the events that Qt takes from the X connection and drops those that are input for one
 * window. raise() puts the filter on, drain() sends a numbered marker message to the window and
 * spins an event loop until nativeEventFilter() sees it come back, and lower() takes the filter
 * off. The order raise, drain, lower matters: without raise() the drain returns at once, and
 * lowering first would let queued input through.
 */
#include "InputFence.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t reply(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie)
{
    // XCB hands the reply over as malloc'ed memory, or null on an error; free() takes both, and
    // the atom is NONE in the second case.
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return atom;
}

xcb_intern_atom_cookie_t intern(xcb_connection_t* c, const char* name)
{
    // Only queues the request, with 0 so that the server makes a missing atom; reply() waits for
    // the answer.
    return xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
}

// The event types of XInput 2 that are input: keys, buttons (the wheel among them), touches and
// touchpad gestures; pointer motion and crossing only change what the pointer hovers.
bool isInputOfXInput2(std::uint16_t type)
{
    return (type >= 2 && type <= 5) || (type >= 18 && type <= 20) || (type >= 27 && type <= 32);
}

}  // namespace

std::unique_ptr<InputFence> InputFence::create(QWidget& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    return std::unique_ptr<InputFence>(new InputFence(window, x11->connection()));
}

InputFence::InputFence(QWidget& window, xcb_connection_t* connection) : window_(window), connection_(connection)
{
    // All four requests go out before the first reply is awaited, so the constructor costs about
    // one round trip instead of four.
    const auto protocols = intern(connection_, "WM_PROTOCOLS");
    const auto deleteWindow = intern(connection_, "WM_DELETE_WINDOW");
    const auto marker = intern(connection_, "_ZEICHENSATZ_REPARATUR_LAUF_ENDE");
    static const char kInput[] = "XInputExtension";
    const auto input = xcb_query_extension(connection_, sizeof kInput - 1, kInput);
    protocols_ = reply(connection_, protocols);
    deleteWindow_ = reply(connection_, deleteWindow);
    marker_ = reply(connection_, marker);
    if (xcb_query_extension_reply_t* r = xcb_query_extension_reply(connection_, input, nullptr)) {
        if (r->present) inputOpcode_ = r->major_opcode;
        std::free(r);
    }
}

InputFence::~InputFence() { lower(); }

void InputFence::raise()
{
    windowId_ = static_cast<std::uint32_t>(window_.winId());
    // A new number per run keeps a marker that comes in late, after an earlier drain() ran out of
    // time, from ending this run's wait.
    ++run_;
    markerBack_ = false;
    if (!raised_) QCoreApplication::instance()->installNativeEventFilter(this);
    raised_ = true;
}

void InputFence::drain(int limitMs)
{
    if (!raised_) return;
    // The server sends the marker behind everything it delivered to the window before: until it is
    // back, whatever arrives is from the run.
    xcb_client_message_event_t marker{};
    marker.response_type = XCB_CLIENT_MESSAGE;
    marker.format = 32;
    marker.window = windowId_;
    marker.type = marker_;
    marker.data.data32[0] = run_;
    // With no event mask the server sends to the client that created the window, this program; the
    // flush gets the request out before the wait.
    xcb_send_event(connection_, 0, windowId_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
    xcb_flush(connection_);

    QEventLoop wait;
    QTimer::singleShot(limitMs, &wait, &QEventLoop::quit);
    wait_ = &wait;
    if (!markerBack_) wait.exec();
    wait_ = nullptr;
}

void InputFence::lower()
{
    if (raised_) QCoreApplication::instance()->removeNativeEventFilter(this);
    raised_ = false;
}

bool InputFence::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event made by SendEvent, as the marker is: 161 & 0x7f gives 33, a
    // client message.
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        return reinterpret_cast<const xcb_key_press_event_t*>(event)->event == windowId_;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
        return reinterpret_cast<const xcb_button_press_event_t*>(event)->event == windowId_;
    case XCB_CLIENT_MESSAGE: {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m->window != windowId_ || m->format != 32) return false;
        if (m->type == marker_) {
            if (m->data.data32[0] == run_) {
                markerBack_ = true;
                if (wait_) wait_->quit();
            }
            return true;
        }
        // The close box, as the window manager reports it.
        return m->type == protocols_ && m->data.data32[0] == deleteWindow_;
    }
    case XCB_GE_GENERIC: {
        const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (!inputOpcode_ || ge->extension != inputOpcode_ || !isInputOfXInput2(ge->event_type)) return false;
        // Every XInput 2 device event names its window at byte 24, after time, detail and root.
        std::uint32_t window = 0;
        std::memcpy(&window, reinterpret_cast<const char*>(event) + 24, sizeof window);
        return window == windowId_;
    }
    default:
        return false;
    }
}
