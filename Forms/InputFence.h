#pragma once
// Keeps the user's input away from a window on an X server while a run stands, including input
// that the window system delivered during the run and Qt's queues still hold at its end.
#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <memory>

class QEventLoop;
class QWidget;
struct xcb_connection_t;

class TInputFence final : public QAbstractNativeEventFilter {
public:
    // nullptr when the program does not run on an X server.
    static std::unique_ptr<TInputFence> create(QWidget& window);
    ~TInputFence() override;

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
    TInputFence(QWidget& window, xcb_connection_t* connection);

    QWidget& FWindow;
    xcb_connection_t* FConnection;
    std::uint32_t FWindowId = 0;
    std::uint32_t FProtocols = 0, FDeleteWindow = 0, FMarker = 0;
    std::uint8_t FInputOpcode = 0;  // the XInput extension's, 0 without it
    std::uint32_t FRun = 0;         // the marker of each run carries its number
    bool FRaised = false, FMarkerBack = false;
    QEventLoop* FWait = nullptr;  // while drain() waits for the marker
};
