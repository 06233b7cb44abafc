#pragma once

// The bus library as the manager holds it: loaded at start and at resume, freed before suspend.
// While it is not loaded no call reaches it: the Set calls fail and say so.

#include "manager/steps.h"

#include <memory>

namespace manager {

class QvBus : public BusLibrary {
public:
    // Loads the library and looks up its entries; true when the three Set functions are there.
    virtual bool Load() = 0;
    virtual void Free() = 0;
    virtual bool Loaded() const = 0;
};

// libQvBusDLL.so, found as "QvBusDLL.dll" is found.
std::unique_ptr<QvBus> makeQvBusDll();

} // namespace manager
