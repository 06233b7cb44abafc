#include "win/window.h"

#include "localsocket/localsocket.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace win {

namespace {

namespace fs = std::filesystem;

// One request: kind ('S' send, 'P' post), message, wParam, lParam; a send is answered with
// the 8-byte result. Both ends are processes of the same user on the same machine, so the
// numbers travel in the machine's own byte order.
constexpr int kRequestSize = 1 + 4 + 8 + 8;

struct Entry {
    std::string id;
    std::string className;
    std::string title;
    pid_t pid = 0;
    std::string start;
    std::string socket;
    fs::file_time_type written;
};

std::string escape(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The start time of a process (field 22 of its stat), which tells a live window's process
// from a later one that was given the same number.
std::string processStart(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // The fields after the name start with the state, field 3.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22)
            return field;
    }
    return {};
}

std::optional<Entry> readEntry(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Entry e;
    e.id = file.stem().string();
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = unescape(std::string_view(line).substr(eq + 1));
        if (key == "class")
            e.className = value;
        else if (key == "title")
            e.title = value;
        else if (key == "pid")
            e.pid = static_cast<pid_t>(std::atoi(value.c_str()));
        else if (key == "start")
            e.start = value;
        else if (key == "socket")
            e.socket = value;
    }
    std::error_code ec;
    e.written = fs::last_write_time(file, ec);
    if (e.pid <= 0 || e.socket.empty())
        return std::nullopt;
    return e;
}

bool alive(const Entry& e) {
    if (::kill(e.pid, 0) != 0 && errno == ESRCH)
        return false;
    return processStart(e.pid) == e.start;
}

fs::path entryPath(const std::string& id) {
    return localsocket::runtimeDir() / (id + ".window");
}

bool writeEntry(const Entry& e) {
    const fs::path file = entryPath(e.id);
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << "class=" << escape(e.className) << "\n"
            << "title=" << escape(e.title) << "\n"
            << "pid=" << e.pid << "\n"
            << "start=" << e.start << "\n"
            << "socket=" << escape(e.socket) << "\n";
        if (!out)
            return false;
    }
    // Readers see the old entry or the new one, never half of one.
    std::error_code ec;
    fs::rename(tmp, file, ec);
    return !ec;
}

std::mutex localMutex;
std::map<std::string, QPointer<TopLevelWindow>>& localWindows() {
    static std::map<std::string, QPointer<TopLevelWindow>> windows;
    return windows;
}

QPointer<TopLevelWindow> localWindow(const std::string& id) {
    std::lock_guard lock(localMutex);
    const auto it = localWindows().find(id);
    return it == localWindows().end() ? nullptr : it->second;
}

std::optional<Entry> liveEntry(const WindowHandle& window) {
    if (!window)
        return std::nullopt;
    auto e = readEntry(entryPath(window.id));
    if (!e || !alive(*e))
        return std::nullopt;
    return e;
}

QByteArray request(char kind, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    QByteArray bytes(kRequestSize, '\0');
    const std::uint64_t w = wParam;
    const std::int64_t l = lParam;
    bytes[0] = kind;
    std::memcpy(bytes.data() + 1, &msg, 4);
    std::memcpy(bytes.data() + 5, &w, 8);
    std::memcpy(bytes.data() + 13, &l, 8);
    return bytes;
}

// Connects to a window's socket and makes sure a process of this user is listening there.
bool connectTo(QLocalSocket& socket, const Entry& e, int timeoutMs) {
    const localsocket::Result connection = localsocket::connect(e.socket, timeoutMs);
    if (!connection)
        return false;
    if (!localsocket::sameUser(connection.fd) || !socket.setSocketDescriptor(connection.fd)) {
        ::close(connection.fd);
        return false;
    }
    return true;
}

std::atomic<int> serial{0};

// Runs a message through the window later, from the event loop, as a posted message is.
void queueDispatch(const QPointer<TopLevelWindow>& target, std::uint32_t msg, std::uintptr_t wParam,
                   std::intptr_t lParam) {
    if (!target)
        return;
    QMetaObject::invokeMethod(
        target.data(),
        [target, msg, wParam, lParam] {
            if (target)
                target->dispatch(msg, wParam, lParam);
        },
        Qt::QueuedConnection);
}

// A connection to one of this thread's windows whose request is still to be read and handled.
struct Incoming {
    QPointer<QLocalSocket> socket;
    QPointer<TopLevelWindow> target;
};
thread_local std::vector<Incoming> incoming;
// Set while a send's wait lets the sockets take in what arrived: the signals that report it
// then leave the handling to the wait, which does it after Qt's call has returned.
thread_local bool takingIn = false;

// Reads the request of `socket` once it has all arrived and handles it; false until then.
// Inside a send's wait (`waiting`) a posted message is left for the event loop: there, as
// on Windows, only sent messages are handled.
bool serve(const QPointer<QLocalSocket>& socket, const QPointer<TopLevelWindow>& target,
           bool waiting) {
    if (!socket || socket->bytesAvailable() < kRequestSize)
        return false;
    // Read into a buffer of the request's size: GCC's bounds check under the sanitizers takes
    // a QByteArray's data() for its one-byte empty array and fails the build.
    char req[kRequestSize];
    const qint64 got = socket->read(req, kRequestSize);
    std::erase_if(incoming, [&](const Incoming& in) { return in.socket == socket; });
    // Only a broken connection reads short of what it had: it is dropped unanswered.
    if (got != kRequestSize) {
        socket->disconnectFromServer();
        return true;
    }
    std::uint32_t msg;
    std::uint64_t w;
    std::int64_t l;
    std::memcpy(&msg, req + 1, 4);
    std::memcpy(&w, req + 5, 8);
    std::memcpy(&l, req + 13, 8);
    const auto wParam = static_cast<std::uintptr_t>(w);
    const auto lParam = static_cast<std::intptr_t>(l);
    if (req[0] != 'S') {
        socket->disconnectFromServer();
        if (waiting)
            queueDispatch(target, msg, wParam, lParam);
        else if (target)
            target->dispatch(msg, wParam, lParam);
        return true;
    }
    std::int64_t result = 0;
    if (target)
        result = target->dispatch(msg, wParam, lParam);
    if (socket) {
        socket->write(reinterpret_cast<const char*>(&result), sizeof result);
        socket->flush();
        socket->disconnectFromServer();
    }
    return true;
}

// Handles the requests that have all arrived at this thread's windows; each handler may wait
// in a send of its own, and so take in and handle more.
void serveArrived() {
    for (;;) {
        std::erase_if(incoming, [](const Incoming& in) { return !in.socket; });
        const auto ready = std::find_if(incoming.begin(), incoming.end(), [](const Incoming& in) {
            return in.socket->bytesAvailable() >= kRequestSize;
        });
        if (ready == incoming.end())
            return;
        const Incoming next = *ready;
        serve(next.socket, next.target, true);
    }
}

// The servers of this thread's windows, where other processes connect to send them messages.
thread_local std::vector<QPointer<QLocalServer>> servers;

std::vector<QLocalServer*> listeningServers() {
    std::erase_if(servers, [](const QPointer<QLocalServer>& s) { return !s; });
    std::vector<QLocalServer*> listening;
    for (const auto& server : servers)
        if (server->isListening())
            listening.push_back(server.data());
    return listening;
}

// Waits for the 8-byte answer on `socket` until `deadline`. Meanwhile, as a thread waiting in
// SendMessage on Windows does, it handles what other processes send to this thread's windows,
// so two programs sending to each other never wait out a timeout. Nothing else runs: no
// timer, no input, no posted message.
QByteArray awaitAnswer(QLocalSocket& socket, QDeadlineTimer deadline) {
    QByteArray answer;
    for (;;) {
        answer += socket.read(8 - answer.size());
        if (answer.size() >= 8 || socket.state() != QLocalSocket::ConnectedState)
            return answer;
        serveArrived();
        const int remaining = static_cast<int>(deadline.remainingTime());
        if (remaining <= 0)
            return answer;

        std::vector<pollfd> fds{{static_cast<int>(socket.socketDescriptor()), POLLIN, 0}};
        const std::vector<QLocalServer*> listening = listeningServers();
        for (QLocalServer* server : listening)
            fds.push_back({static_cast<int>(server->socketDescriptor()), POLLIN, 0});
        std::vector<QLocalSocket*> pending;
        for (const Incoming& in : incoming)
            if (in.socket) {
                pending.push_back(in.socket.data());
                fds.push_back({static_cast<int>(in.socket->socketDescriptor()), POLLIN, 0});
            }
        if (::poll(fds.data(), fds.size(), remaining) < 0 && errno != EINTR)
            return answer;

        // No handler runs in here: the sockets only take in what arrived.
        takingIn = true;
        if (fds[0].revents != 0)
            socket.waitForReadyRead(0);
        for (std::size_t i = 0; i < listening.size(); ++i)
            if (fds[1 + i].revents != 0)
                listening[i]->waitForNewConnection(0);
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (fds[1 + listening.size() + i].revents != 0)
                pending[i]->waitForReadyRead(0);
        takingIn = false;
    }
}

} // namespace

struct TopLevelWindow::Impl {
    Entry entry;
    MessageHandler handler;
    QPointer<QWidget> widget;
    std::unique_ptr<QLocalServer> server;
};

void TopLevelWindow::startServing() {
    TopLevelWindow* self = this;
    Impl& d = *this->d;
    const fs::path dir = localsocket::runtimeDir();
    d.entry.id = std::to_string(::getpid()) + "-" + std::to_string(++serial);
    d.entry.pid = ::getpid();
    d.entry.start = processStart(d.entry.pid);
    d.entry.socket = (dir / (d.entry.id + ".sock")).string();

    d.server = std::make_unique<QLocalServer>();
    // The socket's name is this window's own: whatever is left at it is an ended process's.
    if (const auto listening = localsocket::listen(d.entry.socket, {.keepLive = false});
        listening && !d.server->listen(listening.fd))
        ::close(listening.fd);
    servers.push_back(d.server.get());
    QObject::connect(
        d.server.get(), &QLocalServer::newConnection, self, [self, server = d.server.get()] {
            while (QLocalSocket* raw = server->nextPendingConnection()) {
                // The socket must outlive the window: a WM_CLOSE may destroy the window (and its
                // server) while the answer is still to be written.
                raw->setParent(nullptr);
                QPointer<QLocalSocket> socket(raw);
                QObject::connect(raw, &QLocalSocket::disconnected, raw, &QObject::deleteLater);
                if (!localsocket::sameUser(static_cast<int>(raw->socketDescriptor()))) {
                    raw->abort();
                    raw->deleteLater();
                    continue;
                }
                QPointer<TopLevelWindow> target(self);
                incoming.push_back({socket, target});
                auto serveNow = [socket, target] {
                    if (!takingIn)
                        serve(socket, target, false);
                };
                QObject::connect(raw, &QLocalSocket::readyRead, raw, serveNow);
                serveNow();
            }
        });
    {
        std::lock_guard lock(localMutex);
        localWindows()[d.entry.id] = self;
    }
    writeEntry(d.entry);
}

TopLevelWindow::TopLevelWindow(std::string className, std::string title, MessageHandler handler)
    : d(std::make_unique<Impl>()) {
    d->entry.className = std::move(className);
    d->entry.title = std::move(title);
    d->handler = std::move(handler);
    startServing();
}

TopLevelWindow::TopLevelWindow(QWidget* widget, std::string className, MessageHandler handler)
    : QObject(widget), d(std::make_unique<Impl>()) {
    d->entry.className = std::move(className);
    d->entry.title = widget->windowTitle().toLatin1().toStdString();
    d->handler = std::move(handler);
    d->widget = widget;
    widget->installEventFilter(this);
    startServing();
}

TopLevelWindow::~TopLevelWindow() {
    {
        std::lock_guard lock(localMutex);
        localWindows().erase(d->entry.id);
    }
    d->server.reset();
    std::error_code ec;
    fs::remove(entryPath(d->entry.id), ec);
    fs::remove(d->entry.socket, ec);
}

WindowHandle TopLevelWindow::handle() const {
    return {d->entry.id};
}

const std::string& TopLevelWindow::className() const {
    return d->entry.className;
}

const std::string& TopLevelWindow::title() const {
    return d->entry.title;
}

void TopLevelWindow::setTitle(std::string title) {
    if (title == d->entry.title)
        return;
    d->entry.title = std::move(title);
    writeEntry(d->entry);
}

void TopLevelWindow::setHandler(MessageHandler handler) {
    d->handler = std::move(handler);
}

std::intptr_t TopLevelWindow::dispatch(std::uint32_t msg, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
    if (d->handler)
        if (const auto answer = d->handler(msg, wParam, lParam))
            return *answer;
    if (msg == WM_CLOSE && d->widget)
        d->widget->close();
    return 0;
}

bool TopLevelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == d->widget && event->type() == QEvent::WindowTitleChange)
        setTitle(d->widget->windowTitle().toLatin1().toStdString());
    return QObject::eventFilter(watched, event);
}

WindowHandle findWindow(std::optional<std::string_view> className,
                        std::optional<std::string_view> title) {
    std::vector<Entry> found;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(localsocket::runtimeDir(), ec)) {
        if (item.path().extension() != ".window")
            continue;
        auto e = readEntry(item.path());
        if (!e)
            continue;
        if (!alive(*e)) {
            // Left behind by a process that ended without closing its windows.
            fs::remove(item.path(), ec);
            fs::remove(e->socket, ec);
            continue;
        }
        if ((!className || *className == e->className) && (!title || *title == e->title))
            found.push_back(std::move(*e));
    }
    if (found.empty())
        return {};
    // The window listed or renamed last, as the one most likely on top.
    const auto newest =
        std::max_element(found.begin(), found.end(),
                         [](const Entry& a, const Entry& b) { return a.written < b.written; });
    return {newest->id};
}

bool isWindow(const WindowHandle& window) {
    return localWindow(window.id) || liveEntry(window).has_value();
}

std::intptr_t sendMessage(const WindowHandle& window, std::uint32_t msg, std::uintptr_t wParam,
                          std::intptr_t lParam, int timeoutMs) {
    if (const auto local = localWindow(window.id))
        return local->dispatch(msg, wParam, lParam);
    const auto e = liveEntry(window);
    if (!e)
        return 0;
    QLocalSocket socket;
    if (!connectTo(socket, *e, timeoutMs))
        return 0;
    const QDeadlineTimer deadline(timeoutMs);
    socket.write(request('S', msg, wParam, lParam));
    if (!socket.waitForBytesWritten(timeoutMs))
        return 0;
    const QByteArray answer = awaitAnswer(socket, deadline);
    if (answer.size() < 8)
        return 0;
    std::int64_t result;
    std::memcpy(&result, answer.data(), 8);
    return static_cast<std::intptr_t>(result);
}

bool postMessage(const WindowHandle& window, std::uint32_t msg, std::uintptr_t wParam,
                 std::intptr_t lParam) {
    if (auto local = localWindow(window.id)) {
        queueDispatch(local, msg, wParam, lParam);
        return true;
    }
    const auto e = liveEntry(window);
    if (!e)
        return false;
    QLocalSocket socket;
    if (!connectTo(socket, *e, 2000))
        return false;
    socket.write(request('P', msg, wParam, lParam));
    const bool written = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return written;
}

WindowHandle foregroundWindow() {
    return {};
}

bool setForegroundWindow(const WindowHandle&) {
    return true;
}

bool placeBehind(const WindowHandle&, const WindowHandle&) {
    return true;
}

} // namespace win
