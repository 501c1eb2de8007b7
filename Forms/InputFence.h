#pragma once
// Keeps the user's input away from a window on an X server while a run stands, including input
// that the window system delivered during the run and Qt's queues still hold at its end.
#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <memory>

class QEventLoop;
class QWidget;
struct xcb_connection_t;

class InputFence final : public QAbstractNativeEventFilter {
public:
    // nullptr when the program does not run on an X server.
    static std::unique_ptr<InputFence> create(QWidget& window);
    ~InputFence() override;

    // From here on the window's keys, buttons, touches and close requests are dropped as the X
    // connection hands them over.
    void raise();
    // Returns once everything the X server delivered to the window before this call has been
    // handled (and dropped), or after `limitMs` when the server does not answer.
    void drain(int limitMs = 10000);
    // Input reaches the window again.
    void lower();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    InputFence(QWidget& window, xcb_connection_t* connection);

    QWidget& window_;
    xcb_connection_t* connection_;
    std::uint32_t windowId_ = 0;
    std::uint32_t protocols_ = 0, deleteWindow_ = 0, marker_ = 0;
    std::uint8_t inputOpcode_ = 0;  // the XInput extension's, 0 without it
    std::uint32_t run_ = 0;         // the marker of each run carries its number
    bool raised_ = false, markerBack_ = false;
    QEventLoop* wait_ = nullptr;  // while drain() waits for the marker
};
