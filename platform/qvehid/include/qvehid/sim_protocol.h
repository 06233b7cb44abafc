#pragma once

// The keypad simulator's socket and its line protocol, shared by the simulator (server), the
// device library's "sim" backend and the simulator's own command-line client.
//
// One request per line, one reply line per request; words are separated by single blanks and
// numbers are decimal. Reports travel as hexadecimal without blanks.
//   enum VID            -> ok RESULT PID:USAGEPAGE:INDEX ...
//   open|close|clear|recover INDEX -> ok RESULT
//   read|analog INDEX   -> ok RESULT [HEX of 80 bytes, only when RESULT is 0]
//   write INDEX HEX     -> ok RESULT            (HEX: the 80-byte buffer)
//   press|release DEVICE KEY, switch DEVICE on|off, plug|unplug DEVICE,
//   shuttle DEVICE POSITION, jog DEVICE STEPS, twist DEVICE STEPS, joystick DEVICE X Y -> ok
//   outputs DEVICE      -> ok HEX HEX ... [display=HEX]
//                          (bytes 0-8 of every recorded output report; for an LCD pad then the
//                          bytes of the text its display shows, possibly none)
//   list                -> ok ENTRY ...        (ENTRY: @INDEX,NAME,PID,unit=U,plugged|unplugged,
//                                               switch=on|off[,display=HEX] for an LCD pad)
// Keypads in the older configuration, as the legacy driver reaches them (OUTCOME: a name of
// legacy::Outcome; SETUP: the 8-byte SETUP packet, DATA its data stage, both in HEX):
//   usbhid              -> ok ENTRY ...        (USB\Vid_0d9a&Pid_0273\simINDEX, one per device)
//   lopen N             -> ok OUTCOME [ID]     (the N-th keypad in the older configuration)
//   lsubmit ID SETUP [DATA] -> ok OUTCOME
//   lwait ID            -> ok pending | ok OUTCOME [HEX of the answer]
//   lcancel|lclose ID   -> ok
//   legacy DEVICE busy MS|never, legacy DEVICE fail OUTCOME [COUNT] -> ok
//   legacy DEVICE requests -> ok HEX ...       (every request received)
//   legacy DEVICE state -> ok HEX              (mode and state bytes 1-4)
//   watch               -> ok, and from then on a line "arrival PID INDEX" or "removal PID INDEX"
//                          whenever a device is plugged or unplugged (the connection is a
//                          watcher's only; a watcher that does not read its lines is dropped)
// A refused request answers "err " and a text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvehid::sim {

// Lines longer than this are refused; the longest legal request is a write.
constexpr std::size_t MaxLine = 1024;

// TAVLO_SIM_SOCKET, else "keypad-sim.sock" in the per-user runtime folder.
std::filesystem::path socketPath();

// A device plugged in (arrival) or unplugged (removal), as a watcher hears of it.
struct PlugNotice {
    bool arrival = false;
    std::uint32_t productId = 0;
    std::uint32_t deviceIndex = 0;
};
std::string formatPlugNotice(const PlugNotice& notice);
std::optional<PlugNotice> parsePlugNotice(const std::string& line);

std::string toHex(const std::uint8_t* bytes, std::size_t n);
// Exactly `n` bytes from 2n hexadecimal digits; false on anything else.
bool fromHex(const std::string& hex, std::uint8_t* bytes, std::size_t n);
std::vector<std::string> splitWords(const std::string& line);

// A client connection to the simulator; reconnects on the next request after a failure.
class Connection {
public:
    explicit Connection(std::filesystem::path path) : path_(std::move(path)) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The reply line without its line end, or nothing when the simulator cannot be reached.
    std::optional<std::string> request(const std::string& line);
    // Why the last request failed.
    const std::string& error() const { return error_; }

private:
    bool connect();
    void drop();

    std::filesystem::path path_;
    int fd_ = -1;
    std::string pending_;
    std::string error_;
};

} // namespace qvehid::sim
