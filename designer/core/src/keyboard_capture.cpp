/*
 * Wraps a keyboard from the input library and turns its key state into down and up events. Init
 * creates the library, the keyboard and its format, then optionally a notification event, and then
 * acquires the device. With notification on, it starts a thread that runs Poll each time the
 * keyboard signals or a wait times out. Poll compares the whole key state with the last one and
 * pushes each change into a ring with one writer and one reader, which PopEvent drains. Error text
 * is shared under a mutex, and a set Failed flag stops all further reading until the next
 * successful Init.
 */
#include "designer/keyboard_capture.h"

#include <system_error>

namespace designer {

using dinput::Result;

// Closing here joins the monitor thread before any member it uses is destroyed.
DIKeyboardCapture::~DIKeyboardCapture() {
    Close();
}

// The text is copied under the lock because the monitor thread can rewrite it from Poll.
std::string DIKeyboardCapture::ErrorText() const {
    std::lock_guard lock(errorMutex_);
    return errorText_;
}

void DIKeyboardCapture::setErrorText(const char* text) {
    std::lock_guard lock(errorMutex_);
    errorText_ = text;
}

// Failed latches, so every later Poll returns without touching the keyboard. Returning false lets
// each caller write `return fail(...)`.
bool DIKeyboardCapture::fail(const char* text) {
    setErrorText(text);
    Failed = true;
    return false;
}

bool DIKeyboardCapture::Init(dinput::WindowHandle window, bool notify) {
    // 1. The window's program instance.
    const dinput::Instance instance = dinput::instanceOfWindow(window);
    if (!instance)
        return fail("Can't get application instance from window handle");

    // 2. The input library.
    switch (dinput::DirectInputCreate(instance, dinput::Version, DirectInput)) {
    case Result::Ok:
        break;
    case Result::OutOfMemory:
        return fail("DirectInputCreate error: out of  memory");
    case Result::InvalidArg:
        return fail("DirectInputCreate error: invalid param");
    case Result::OldVersion:
        return fail("DirectInputCreate error: old version");
    default:
        return fail("DirectInputCreate error: other");
    }

    // 3. The system keyboard.
    switch (DirectInput->createKeyboard(Keyboard)) {
    case Result::Ok:
        break;
    case Result::NotInitialized:
        return fail("Get keyboard error: not initialized");
    case Result::InvalidArg:
        return fail("Get keyboard error: invalid param");
    default:
        return fail("Get keyboard error: unknown ");
    }

    // 4. The keyboard format; a failure is only noted.
    switch (Keyboard->setDataFormat()) {
    case Result::Ok:
        break;
    case Result::InvalidArg:
        setErrorText("set format error: invalid param");
        break;
    case Result::NotInitialized:
        setErrorText("set format error: not initialized");
        break;
    case Result::Acquired:
        setErrorText("set format error: already acquired");
        break;
    default:
        setErrorText("set format error: unknown");
        break;
    }

    // 5. The event the keyboard sets at each change.
    if (notify) {
        // The event is owned here and must outlive its registration with the keyboard; Close
        // removes that registration first.
        NotifyEvent = std::make_unique<dinput::NotifyEvent>();
        if (Keyboard->setEventNotification(NotifyEvent.get()) != Result::Ok)
            return fail("Unable to request notification for keyboard events");
    }

    // 7. Watching starts; anything but a plain success fails.
    switch (Keyboard->acquire()) {
    case Result::Ok:
        break;
    case Result::OtherAppHasPriority:
        return fail("acquire device error: other application");
    case Result::NotInitialized:
        return fail("acquire device error: not initialized");
    case Result::InvalidArg:
        return fail("acquire device error: invalid param");
    case Result::NoEffect:
        return fail("acquire device error: already acquired");
    default:
        return fail("acquire device error: unknown");
    }

    // 8. The monitor thread, once everything it uses is in place.
    Failed = false;
    if (notify) {
        try {
            // The thread gets a raw `this` pointer. Close joins it before anything it touches is
            // released.
            MonitorThread = std::thread(KeyboardMonitorThread, this);
        } catch (const std::system_error&) {
            return fail("Event monitoring thread failed to start");
        }
    }
    return true;
}

// Each pass polls and then waits up to PollWaitMs. Close sets the stop flag before setting the
// event, so a waiting loop wakes and sees the flag.
void KeyboardMonitorThread(DIKeyboardCapture* capture) {
    while (!capture->StopFlag.load(std::memory_order_acquire)) {
        capture->Poll();
        capture->NotifyEvent->wait(DIKeyboardCapture::PollWaitMs);
    }
}

bool DIKeyboardCapture::Poll() {
    if (Failed.load(std::memory_order_acquire)) {
        setErrorText("Keyboard input has failed");
        return false;
    }
    switch (Keyboard->getDeviceState(CurrentState)) {
    case Result::Ok:
    // NoEffect counts as a good read, and the state is compared as usual.
    case Result::NoEffect:
        break;
    case Result::InputLost:
        // The keyboard is gone: silent from now on.
        return fail("GetDeviceState error: input lost");
    // These errors only set the text and leave Failed clear, so the next Poll tries again.
    case Result::InvalidArg:
        setErrorText("GetDeviceState error: invalid param");
        return false;
    case Result::NotAcquired:
        setErrorText("GetDeviceState error: device not acquired");
        return false;
    case Result::NotBuffered:
        setErrorText("GetDeviceState error: not buffered");
        return false;
    case Result::NotInitialized:
        setErrorText("GetDeviceState error: not initialized");
        return false;
    case Result::Pending:
        setErrorText("GetDeviceState error: pending");
        return false;
    default:
        setErrorText("GetDeviceState error: unknown");
        return false;
    }
    // Each key slot that changed becomes one event: its index when pressed, and its index plus
    // UpEvent when released. Scan 30 going up gives 30 + UpEvent.
    for (unsigned i = 0; i < CurrentState.size(); ++i) {
        if (CurrentState[i] == PreviousState[i])
            continue;
        if (NotifyEvent)
            PushEvent(static_cast<std::uint16_t>(CurrentState[i] ? i : i + UpEvent));
        // The state is recorded even when no events are queued, so a later queue holds only new
        // changes.
        PreviousState[i] = CurrentState[i];
    }
    return true;
}

// Only the monitor thread writes and only the reader pops. Each side loads its own index relaxed
// and the other's with acquire.
void DIKeyboardCapture::PushEvent(std::uint16_t event) {
    const std::uint32_t write = WriteIndex.load(std::memory_order_relaxed);
    const std::uint32_t read = ReadIndex.load(std::memory_order_acquire);
    // Full at 255 waiting events: the newest is dropped.
    if ((write + RingSize - read) % RingSize == RingSize - 1)
        return;
    Ring[write] = event;
    // The release store makes the event in Ring[write] visible before the reader can see the new
    // index.
    WriteIndex.store((write + 1) % RingSize, std::memory_order_release);
}

bool DIKeyboardCapture::PopEvent(std::uint16_t& event) {
    const std::uint32_t read = ReadIndex.load(std::memory_order_relaxed);
    // Equal indices mean no event is waiting.
    if (read == WriteIndex.load(std::memory_order_acquire))
        return false;
    event = Ring[read];
    ReadIndex.store((read + 1) % RingSize, std::memory_order_release);
    return true;
}

void DIKeyboardCapture::ClearEvents() {
    // Waiting events are dropped by moving the read index up to the write index. Events pushed
    // after this are kept.
    ReadIndex.store(WriteIndex.load(std::memory_order_acquire), std::memory_order_release);
}

std::string DIKeyboardCapture::KeyName(std::uint8_t scan) {
    // Before Init has made a keyboard there is no name to ask for, so the text is empty.
    if (!Keyboard)
        return {};
    return Keyboard->objectName(scan).value_or(std::string());
}

// The steps run in order: stop flag, wake, join, then release the members. The thread never sees a
// released object.
void DIKeyboardCapture::Close() {
    StopFlag.store(true, std::memory_order_release);
    if (NotifyEvent)
        NotifyEvent->set();
    // Nothing the thread uses is let go before it has ended.
    if (MonitorThread.joinable())
        MonitorThread.join();
    if (Keyboard) {
        // The keyboard is told to forget the event before the event itself is destroyed.
        Keyboard->setEventNotification(nullptr);
        Keyboard.reset();
    }
    NotifyEvent.reset();
    DirectInput.reset();
}

} // namespace designer
