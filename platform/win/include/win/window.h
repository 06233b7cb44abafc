#pragma once

// Top-level windows that other processes of ours can find and send messages to. Each window is
// listed in runtimeDir() with its class name, current title, process and a local socket; a
// message sent to it arrives on the window's thread through the Qt event loop.

#include "win/messages.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace win {

// Names a top-level window in any process of ours; empty when no window was found.
struct WindowHandle {
    std::string id;
    explicit operator bool() const { return !id.empty(); }
    friend bool operator==(const WindowHandle&, const WindowHandle&) = default;
};

// Handles a message; nullopt leaves it to the default handling (WM_CLOSE closes the widget).
using MessageHandler = std::function<std::optional<std::intptr_t>(
    std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)>;

class TopLevelWindow : public QObject {
public:
    // A window with no widget behind it; messages go to `handler` only.
    TopLevelWindow(std::string className, std::string title, MessageHandler handler);
    // Lists `widget` under `className` with its title as it changes, until the widget goes
    // (this object is the widget's child). WM_CLOSE without an answer from `handler` runs
    // the widget's close(), and so its close handling.
    TopLevelWindow(QWidget* widget, std::string className, MessageHandler handler = {});
    ~TopLevelWindow() override;
    TopLevelWindow(const TopLevelWindow&) = delete;
    TopLevelWindow& operator=(const TopLevelWindow&) = delete;

    WindowHandle handle() const;
    const std::string& className() const;
    const std::string& title() const;
    void setTitle(std::string title);
    void setHandler(MessageHandler handler);

    // Runs a message through the handler and the default handling.
    std::intptr_t dispatch(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startServing();

    struct Impl;
    std::unique_ptr<Impl> d;
};

// The first window whose class and/or title match exactly (an absent one matches any); windows
// of processes that have ended are not found, and their entries are cleared away.
WindowHandle findWindow(std::optional<std::string_view> className,
                        std::optional<std::string_view> title);

// Whether the window still exists.
bool isWindow(const WindowHandle& window);

// Sends a message and waits for the window's answer; 0 when the window is gone or does not
// answer within `timeoutMs`. A window of this process is called directly. While it waits, the
// messages other processes send to this thread's windows are handled (posted ones wait for the
// event loop), so two processes sending to each other never wait out the time limit.
std::intptr_t sendMessage(const WindowHandle& window, std::uint32_t msg, std::uintptr_t wParam = 0,
                          std::intptr_t lParam = 0, int timeoutMs = 10000);
// Hands a message to the window without waiting for it to be handled.
bool postMessage(const WindowHandle& window, std::uint32_t msg, std::uintptr_t wParam = 0,
                 std::intptr_t lParam = 0);

// Foreground and z-order requests: accepted, with nothing to do on a desktop that decides
// stacking itself.
WindowHandle foregroundWindow();
bool setForegroundWindow(const WindowHandle& window);
bool placeBehind(const WindowHandle& window, const WindowHandle& insertAfter);

} // namespace win
