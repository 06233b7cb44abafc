// tavlo-keypad-sim: simulated keypads for trying the system without hardware.
//   tavlo-keypad-sim serve DEVICE...      serve the devices until interrupted
//   tavlo-keypad-sim COMMAND ...          drive a running simulator (see usage below)

#include "keypadsim/server.h"
#include "qvehid/sim_protocol.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

// The server that serve() is running, so the signal handler can reach it; it is null before listen
// succeeds and after run returns.
keypadsim::Server* running = nullptr;

// "display=HEX" as the text in double quotes; bytes that are not plain printable characters
// (and the quote and backslash) are shown as \xNN, so no byte of a caption reaches the
// terminal as a control sequence.
std::string displayText(const std::string& word) {
    // Everything after the first '=' is hex, two digits a byte; when fromHex refuses it the word
    // is printed as it came. For "display=41220A" the bytes are 'A', '"' and a line feed, shown as
    // display="A\x22\x0A".
    const std::string hex = word.substr(word.find('=') + 1);
    std::string bytes(hex.size() / 2, '\0');
    if (!qvehid::sim::fromHex(hex, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()))
        return word;
    std::string out = "display=\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out + "\"";
}

// Only calls stop(), which the server lets any thread call.
void onSignal(int) {
    if (running)
        running->stop();
}

void usage() {
    std::fputs("usage: tavlo-keypad-sim serve DEVICE...\n"
               "       tavlo-keypad-sim press|release DEVICE KEY\n"
               "       tavlo-keypad-sim switch DEVICE on|off\n"
               "       tavlo-keypad-sim plug|unplug DEVICE\n"
               "       tavlo-keypad-sim shuttle DEVICE POSITION   (-7..7, JogPad)\n"
               "       tavlo-keypad-sim jog DEVICE STEPS          (+ right, - left, JogPad)\n"
               "       tavlo-keypad-sim joystick DEVICE X Y       (0..255, 128 centred, JoyPad)\n"
               "       tavlo-keypad-sim twist DEVICE STEPS        (+ clockwise, JoyPad)\n"
               "       tavlo-keypad-sim outputs DEVICE            (and an LCD pad's display)\n"
               "       tavlo-keypad-sim list\n"
               "       tavlo-keypad-sim legacy DEVICE busy MS|never  (answer late, or never)\n"
               "       tavlo-keypad-sim legacy DEVICE fail OUTCOME [COUNT]  (refuse the next)\n"
               "       tavlo-keypad-sim legacy DEVICE requests|state\n"
               "DEVICE: pad20, bank58, joypad, jogpad, treadle, treadle268, contactbox, grid128,\n"
               "row16, lcd or a product id (0x281), with an optional :UNIT (pad20:3); in commands\n"
               "also @INDEX as `list` shows it. `legacy` (or 0x273, 0x243, 0x254, 0x264) is a\n"
               "keypad in the older configuration; switched over it comes back as a row16 (0x241\n"
               "jogpad, 0x251 joypad, 0x261 treadle). OUTCOME: done (answer it), timeout, busy,\n"
               "access, no-device, not-found, stall, overflow, io, cancelled, interrupted,\n"
               "no-memory, invalid-param, not-supported, other. The socket is $TAVLO_SIM_SOCKET,\n"
               "else keypad-sim.sock in the per-user runtime folder.\n",
               stderr);
}

// Each argument after "serve" is one device spec, added in order. A bad spec or a 26th device ends
// the program with status 2 before any socket exists.
int serve(int argc, char** argv) {
    keypadsim::Simulator sim;
    for (int i = 2; i < argc; ++i) {
        std::string error;
        auto spec = keypadsim::parseDeviceSpec(argv[i], &error);
        if (!spec) {
            std::fprintf(stderr, "tavlo-keypad-sim: %s\n", error.c_str());
            return 2;
        }
        if (sim.add(*spec) < 0) {
            std::fprintf(stderr, "tavlo-keypad-sim: at most %d devices\n",
                         keypadsim::Simulator::MaxDevices);
            return 2;
        }
    }
    // With no devices there is nothing to serve, so the usage text is shown instead.
    if (sim.count() == 0) {
        usage();
        return 2;
    }
    const auto path = qvehid::sim::socketPath();
    keypadsim::Server server(sim, path);
    std::string error;
    if (!server.listen(&error)) {
        std::fprintf(stderr, "tavlo-keypad-sim: %s\n", error.c_str());
        return 1;
    }
    // Set only after listen() succeeded and before the handlers are installed, so a signal that
    // comes earlier ends the program the default way.
    running = &server;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::fprintf(stderr, "tavlo-keypad-sim: %d device(s) at %s\n", sim.count(), path.c_str());
    // Blocks until stop(); the pointer is cleared afterwards, before the server is destroyed at
    // the end of the scope.
    server.run();
    running = nullptr;
    return 0;
}

} // namespace

// Exit status is 2 for a usage error, 1 when the simulator cannot be reached or refuses the
// command, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    const std::string command = argv[1];
    if (command == "serve")
        return serve(argc, argv);
    if (command == "-h" || command == "--help") {
        usage();
        return 0;
    }

    // Any other command is sent as one protocol line, its arguments joined by single spaces, e.g.
    // "press pad20:3 5".
    std::string line = command;
    for (int i = 2; i < argc; ++i)
        line += std::string(" ") + argv[i];
    qvehid::sim::Connection conn(qvehid::sim::socketPath());
    auto reply = conn.request(line);
    if (!reply) {
        std::fprintf(stderr, "tavlo-keypad-sim: %s\n", conn.error().c_str());
        return 1;
    }
    auto words = qvehid::sim::splitWords(*reply);
    // Any reply whose first word is not "ok" is printed as an error.
    if (words.empty() || words[0] != "ok") {
        std::fprintf(stderr, "tavlo-keypad-sim: %s\n",
                     reply->size() > 4 ? reply->c_str() + 4 : reply->c_str());
        return 1;
    }
    // Each word after "ok" becomes one output line.
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string out;
        // rfind at position 0 is a starts-with test.
        if (words[i].rfind("display=", 0) == 0) {
            out = displayText(words[i]);
        } else if (command == "outputs" || command == "legacy") {
            // One report a line, bytes apart.
            for (std::size_t k = 0; k < words[i].size(); k += 2)
                out += (k ? " " : "") + words[i].substr(k, 2);
        } else {
            // An entry's fields apart; an LCD pad's display last, as its text.
            const std::size_t display = words[i].find(",display=");
            // Fields up to ",display=" have their commas turned into spaces; the display part,
            // without its leading comma, goes through displayText, so "a,b,display=4142" prints as
            // a b display="AB".
            out = words[i].substr(0, display);
            for (char& c : out)
                if (c == ',')
                    c = ' ';
            if (display != std::string::npos)
                out += " " + displayText(words[i].substr(display + 1));
        }
        std::printf("%s\n", out.c_str());
    }
    return 0;
}
