#pragma once

// The bus library as the manager holds it: loaded at start and at resume, freed before suspend.
// While it is not loaded no call reaches it: the Set calls fail and say so.

#include "manager/bus_interface.h"

#include <memory>
#include <string>

namespace manager {

class QvBus : public BusLibrary {
public:
    // Loads the library and looks up its entries; true when the three Set functions are there.
    virtual bool Load() = 0;
    virtual void Free() = 0;
    virtual bool Loaded() const = 0;
    // Whether keystrokes reach applications through /dev/uhid: a qvbus::UhidStatus, or 0 when
    // nobody says (a library or kernel host that predates the question, none reached).
    virtual std::int32_t GetUhidStatusQVE() { return 0; }
};

// libQvBusDLL.so, found as "QvBusDLL.dll" is found.
std::unique_ptr<QvBus> makeQvBusDll();

// What the user is told when keystrokes cannot reach applications, for a status of
// GetUhidStatusQVE; empty when there is nothing to tell (they do, uhid is not wanted, or
// nobody says).
std::string UhidNotice(std::int32_t status);

} // namespace manager
