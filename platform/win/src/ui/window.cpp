#include "win/window.h"

#include "localsocket/localsocket.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// Connects to a window's socket and makes sure a process of this user is listening there; the
// socket, or -1. Sends and receives on it wait at most `timeoutMs`.
int connectTo(const Entry& e, int timeoutMs) {
    const localsocket::Result connection = localsocket::connect(e.socket, timeoutMs);
    if (!connection)
        return -1;
    if (!localsocket::sameUser(connection.fd)) {
        ::close(connection.fd);
        return -1;
    }
    return connection.fd;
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

// A socket of ours and the notifier that tells the event loop it can be read; both end with
// it, the notifier first.
struct WatchedSocket {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    WatchedSocket() = default;
    WatchedSocket(const WatchedSocket&) = delete;
    WatchedSocket& operator=(const WatchedSocket&) = delete;
    ~WatchedSocket() {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
    // Takes `socket` on; `readable` runs from the event loop whenever it can be read.
    template <class Readable> void watch(int socket, Readable readable) {
        fd = socket;
        notifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, std::move(readable));
    }
};

// A connection to one of this thread's windows whose request is still to be read and handled.
// It does not belong to the window: a WM_CLOSE may destroy the window (and its server) while
// the answer is still to be written.
struct Incoming : WatchedSocket {
    std::string got;     // the request's bytes read so far
    bool broken = false; // the peer closed, or the connection failed, before all had come
    QPointer<TopLevelWindow> target;

    bool complete() const { return got.size() >= kRequestSize; }
    // All of the request is in, or none of the rest will come.
    bool arrived() const { return complete() || broken; }
    // Reads what has arrived, without waiting.
    void takeIn() {
        while (!complete() && !broken) {
            char buffer[kRequestSize];
            const ssize_t n = ::recv(fd, buffer, kRequestSize - got.size(), MSG_DONTWAIT);
            if (n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            else
                broken = true;
        }
    }
};
thread_local std::vector<std::shared_ptr<Incoming>> incoming;

// Handles the request of `in` once it has all arrived (or the connection broke: it is then
// dropped unanswered); false until then. Inside a send's wait (`waiting`) a posted message is
// left for the event loop: there, as on Windows, only sent messages are handled.
bool serve(const std::shared_ptr<Incoming>& in, bool waiting) {
    if (!in->arrived())
        return false;
    std::erase(incoming, in);
    // Deleted with the connection, after the signal that may have brought us here.
    in->notifier->setEnabled(false);
    if (!in->complete())
        return true;
    const char* req = in->got.data();
    std::uint32_t msg;
    std::uint64_t w;
    std::int64_t l;
    std::memcpy(&msg, req + 1, 4);
    std::memcpy(&w, req + 5, 8);
    std::memcpy(&l, req + 13, 8);
    const auto wParam = static_cast<std::uintptr_t>(w);
    const auto lParam = static_cast<std::intptr_t>(l);
    const QPointer<TopLevelWindow> target = in->target;
    if (req[0] != 'S') {
        ::close(in->fd);
        in->fd = -1;
        if (waiting)
            queueDispatch(target, msg, wParam, lParam);
        else if (target)
            target->dispatch(msg, wParam, lParam);
        return true;
    }
    std::int64_t result = 0;
    if (target)
        result = target->dispatch(msg, wParam, lParam);
    // Eight bytes fit in any socket's buffer; a sender that gave up is no longer there to read.
    (void)::send(in->fd, &result, sizeof result, MSG_NOSIGNAL | MSG_DONTWAIT);
    return true;
}

bool arrived(const std::shared_ptr<Incoming>& in) {
    return in->arrived();
}

// Handles the requests that have all arrived at this thread's windows; each handler may wait
// in a send of its own, and so take in and handle more.
void serveArrived(bool waiting) {
    for (;;) {
        const auto ready = std::find_if(incoming.begin(), incoming.end(), arrived);
        if (ready == incoming.end())
            return;
        const std::shared_ptr<Incoming> next = *ready;
        serve(next, waiting);
    }
}

// A window's listening socket, where other processes connect to send it messages.
struct Server : WatchedSocket {
    TopLevelWindow* window = nullptr;
};
// The servers of this thread's windows.
thread_local std::vector<Server*> servers;

// Takes the waiting connections of `server` in, with what they have sent so far; the event
// loop hands each the rest as it comes. Returns what was taken in.
std::vector<std::shared_ptr<Incoming>> acceptWaiting(Server& server) {
    std::vector<std::shared_ptr<Incoming>> taken;
    for (;;) {
        const int fd = localsocket::acceptSameUser(server.fd, true);
        if (fd < 0)
            return taken;
        auto in = std::make_shared<Incoming>();
        in->target = server.window;
        in->watch(fd, [weak = std::weak_ptr<Incoming>(in)] {
            if (const auto in = weak.lock()) {
                in->takeIn();
                serve(in, false);
            }
        });
        in->takeIn();
        incoming.push_back(in);
        taken.push_back(std::move(in));
    }
}

// Waits for the 8-byte answer on `fd` until `deadline`. Meanwhile, as a thread waiting in
// SendMessage on Windows does, it handles what other processes send to this thread's windows,
// so two programs sending to each other never wait out a timeout. Nothing else runs: no
// timer, no input, no posted message.
std::string awaitAnswerOnly(int fd, QDeadlineTimer deadline) {
    std::string answer;
    for (;;) {
        char buffer[8];
        const ssize_t n = ::recv(fd, buffer, 8 - answer.size(), MSG_DONTWAIT);
        if (n > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
            if (answer.size() >= 8)
                return answer;
            continue;
        }
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return answer;
        serveArrived(true);
        const int remaining = static_cast<int>(deadline.remainingTime());
        if (remaining <= 0)
            return answer;

        std::vector<pollfd> fds{{fd, POLLIN, 0}};
        const std::vector<Server*> listening = servers;
        for (const Server* server : listening)
            fds.push_back({server->fd, POLLIN, 0});
        const std::vector<std::shared_ptr<Incoming>> pending = incoming;
        for (const auto& in : pending)
            fds.push_back({in->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), remaining) < 0 && errno != EINTR)
            return answer;

        // No handler runs in here: the sockets only take in what arrived.
        for (std::size_t i = 0; i < listening.size(); ++i)
            if (fds[1 + i].revents != 0)
                acceptWaiting(*listening[i]);
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (fds[1 + listening.size() + i].revents != 0)
                pending[i]->takeIn();
    }
}

// The wait for an answer, after which requests it took in whole but did not handle (they came
// with the answer) are handled by the event loop, as they would be had they come after it:
// their sockets have nothing more to read, so nothing else would wake it for them.
std::string awaitAnswer(int fd, QDeadlineTimer deadline) {
    std::string answer = awaitAnswerOnly(fd, deadline);
    if (std::any_of(incoming.begin(), incoming.end(), arrived))
        QTimer::singleShot(0, [] { serveArrived(false); });
    return answer;
}

} // namespace

struct TopLevelWindow::Impl {
    Entry entry;
    MessageHandler handler;
    QPointer<QWidget> widget;
    std::unique_ptr<Server> server;
};

void TopLevelWindow::startServing() {
    TopLevelWindow* self = this;
    Impl& d = *this->d;
    const fs::path dir = localsocket::runtimeDir();
    d.entry.id = std::to_string(::getpid()) + "-" + std::to_string(++serial);
    d.entry.pid = ::getpid();
    d.entry.start = processStart(d.entry.pid);
    d.entry.socket = (dir / (d.entry.id + ".sock")).string();

    d.server = std::make_unique<Server>();
    d.server->window = self;
    // The socket's name is this window's own: whatever is left at it is an ended process's.
    if (const auto listening = localsocket::listen(d.entry.socket, {.keepLive = false})) {
        Server* server = d.server.get();
        server->watch(listening.fd, [server] {
            for (const auto& in : acceptWaiting(*server))
                serve(in, false);
        });
        servers.push_back(server);
    }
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
    std::erase(servers, d->server.get());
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
    const int fd = connectTo(*e, timeoutMs);
    if (fd < 0)
        return 0;
    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray req = request('S', msg, wParam, lParam);
    const std::string answer = localsocket::sendAll(fd, req.constData(), req.size())
                                   ? awaitAnswer(fd, deadline)
                                   : std::string();
    ::close(fd);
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
    const int fd = connectTo(*e, 2000);
    if (fd < 0)
        return false;
    const QByteArray req = request('P', msg, wParam, lParam);
    const bool written = localsocket::sendAll(fd, req.constData(), req.size());
    ::close(fd);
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
