#pragma once

// The transports that carry vendor requests to keypads in the older configuration: libusb
// (with the USB HID device list from udev), or the keypad simulator's `legacy` keypads over
// its socket.

#include "legacy/protocol.h"

#include <memory>
#include <string>

namespace legacy {

// The process's transport: the one installed by setTransport, else the one TAVLO_DEVICES
// names ("sim": the keypad simulator at its socket; anything else: libusb and udev).
Transport& transport();
// Installs `t` (not owned); nullptr goes back to the one TAVLO_DEVICES names.
void setTransport(Transport* t);

std::unique_ptr<Transport> makeUsbTransport();
std::unique_ptr<Transport> makeSimTransport(std::string socketPath);

} // namespace legacy
