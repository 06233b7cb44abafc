// A second process for the window tests: it lists a window titled argv[1], greets the test's
// window titled argv[2], answers messages and reports on standard output what reached it. Some
// of its handlers send to the test's window before they answer, as the designer's close
// handling tells the manager that sent it WM_CLOSE.

#include "win/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

class PeerWidget : public QWidget {
public:
    std::string callerTitle;

protected:
    void closeEvent(QCloseEvent* event) override {
        const std::intptr_t answer =
            win::sendMessage(win::findWindow(std::nullopt, callerTitle),
                             win::registerWindowMessage("TavloTestClosing"), 0, 0);
        std::printf("close handled, caller answered %ld\n", static_cast<long>(answer));
        std::fflush(stdout);
        event->accept();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    QApplication app(argc, argv);
    const std::uint32_t hello = win::registerWindowMessage("TavloTestHello");
    const std::uint32_t ping = win::registerWindowMessage("TavloTestPing");
    const std::uint32_t retitle = win::registerWindowMessage("TavloTestRetitle");
    const std::uint32_t note = win::registerWindowMessage("TavloTestNote");
    const std::uint32_t relay = win::registerWindowMessage("TavloTestRelay");
    const std::string callerTitle = argv[2];

    PeerWidget widget;
    widget.callerTitle = callerTitle;
    widget.setWindowTitle(QString::fromLatin1(argv[1]));
    new win::TopLevelWindow(
        &widget, "TTavloPeer",
        [&](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::optional<std::intptr_t> {
            if (msg == ping)
                return static_cast<std::intptr_t>(w) * 1000 + l;
            if (msg == retitle) {
                widget.setWindowTitle("Renamed");
                return 1;
            }
            if (msg == note) {
                // Posted: tell the caller it arrived.
                win::sendMessage(win::findWindow(std::nullopt, callerTitle), note, w, 0);
                return 0;
            }
            if (msg == relay) {
                // Sent while the caller waits for the answer: post it a note, then ask it
                // back (it answers while it waits) and answer with what it said.
                const win::WindowHandle caller = win::findWindow(std::nullopt, callerTitle);
                win::postMessage(caller, note, w, 0);
                return win::sendMessage(caller, relay, w + 1, 0) * 10;
            }
            return std::nullopt;
        });
    widget.show();

    const win::WindowHandle caller = win::findWindow(std::nullopt, callerTitle);
    std::printf("hello answered %ld\n",
                static_cast<long>(win::sendMessage(caller, hello, ::getpid(), 0)));
    std::fflush(stdout);
    return app.exec();
}
