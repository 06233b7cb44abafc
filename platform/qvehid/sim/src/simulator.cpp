/*
 * Models the keypads a reader sees, through a table of device types, a Simulator that holds every
 * device's state behind one mutex, and Session, a reader's set of handles on those devices.
 * Commands such as setKey or turnJog change a device and bump its version counters. A Session read
 * compares those counters with the values its handle last saw, so each change is reported once and
 * otherwise NoNewData comes back. Input reports are built from the state on demand, and
 * forEachKeyBit maps key numbers to byte and bit positions for each type. Unplugging bumps a
 * generation that makes open handles fail until the device is opened again.
 */
#include "keypadsim/simulator.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

namespace keypadsim {

using qvehid::DeviceError;
using qvehid::HidReportBuffer;
using qvehid::NoNewData;

namespace {

constexpr std::uint32_t KeypadUsagePage = 0x000C;

// Calls `f(byte, bit, key)` for every key bit of a device type, with the numbering the
// designer draws and the manager decodes.
void forEachKeyBit(int type, const std::function<void(int, int, int)>& f) {
    // Bits form the outer loop and bytes the inner one, and key(b, B) gives the key number. For
    // type 1, byte 2 bit 3 is key 4*3+1 = 13.
    auto block = [&](int bitLo, int bitHi, int byteLo, int byteHi, auto key) {
        for (int b = bitLo; b <= bitHi; ++b)
            for (int B = byteLo; B <= byteHi; ++B)
                f(B, b, key(b, B));
    };
    switch (type) {
    case 1:
        // Keys 0 to 19 over bits 0 to 4 of bytes 1 to 4.
        block(0, 4, 1, 4, [](int b, int B) { return 4 * b + (B - 1); });
        break;
    case 2:
        // The four blocks number keys 0-19, 20-37, 38-47 and 48-57, which makes 58 keys. For
        // example, byte 5 bit 1 in the second block is 20+9+4 = 33.
        block(2, 6, 3, 6, [](int b, int B) { return 4 * (b - 2) + (B - 3); });
        block(0, 1, 1, 9, [](int b, int B) { return 20 + 9 * b + (B - 1); });
        block(2, 6, 1, 2, [](int b, int B) { return 38 + 2 * (b - 2) + (B - 1); });
        block(2, 6, 7, 8, [](int b, int B) { return 48 + 2 * (b - 2) + (B - 7); });
        break;
    case 3:
    case 4:
        // The JogPad's jog wheel turns its analog counter, not key bits.
        block(2, 6, 6, 9, [](int b, int B) { return 4 * (b - 2) + (B - 6); });
        block(0, 1, 4, 12, [](int b, int B) { return 20 + 9 * b + (B - 4); });
        block(2, 6, 4, 5, [](int b, int B) { return 38 + 2 * (b - 2) + (B - 4); });
        block(2, 6, 10, 11, [](int b, int B) { return 48 + 2 * (b - 2) + (B - 10); });
        break;
    case 5:
    case 7:
        // Keys 0 to 127 over every bit of bytes 1 to 16; the highest, byte 16 bit 7, is 16*7+15 =
        // 127.
        block(0, 7, 1, 16, [](int b, int B) { return 16 * b + (B - 1); });
        break;
    case 6:
        // Keys 0 to 11, one per byte on bit 0.
        block(0, 0, 1, 12, [](int, int B) { return B - 1; });
        break;
    case 8:
        block(0, 3, 1, 4, [](int b, int B) { return 4 * b + (B - 1); });
        break;
    case 10:
        // Only three keys, 16, 32 and 48, on bits 1 to 3 of byte 1.
        block(1, 3, 1, 1, [](int b, int) { return 16 * b; });
        break;
    case 11:
        // Key numbers run along the bits first: byte 2 bit 3 is key 3+8 = 11.
        block(0, 7, 1, 2, [](int b, int B) { return b + 8 * (B - 1); });
        break;
    // A type with no layout has no key bits, so keyBit finds nothing and setKey refuses every key
    // on it.
    default:
        break;
    }
}

// Reads decimal, or hex after "0x". "0x" alone parses only the "0" and fails the end test. An
// empty string fails, and a negative value is left to the callers' range checks.
bool parseNumber(const std::string& s, long& v) {
    int base = 10;
    std::size_t start = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start >= s.size())
        return false;
    auto [p, ec] = std::from_chars(s.data() + start, s.data() + s.size(), v, base);
    return ec == std::errc() && p == s.data() + s.size();
}

// Lowercases ASCII only, so "Pad20" finds "pad20".
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// error may be null for callers that want no message.
void fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

constexpr int LcdType = 11;

} // namespace

// Only reports whose byte 1 is 0xED carry text; byte 2 counts 1 to 6 payload bytes starting at
// byte 3. inFrame_ and frame_ persist between calls, so a frame may span several reports. For
// example, the payload 02 'Y' '0' 'H' 'i' 03 sets the text to "Hi". A frame of "C" clears the
// text, other frames are dropped, and bytes outside a frame are skipped.
void LcdDisplay::write(const OutputReport& report) {
    const std::size_t n = report[2];
    if (report[1] != 0xED || n < 1 || n > 6)
        return;
    for (std::size_t k = 3; k < 3 + n; ++k) {
        const char c = static_cast<char>(report[k]);
        if (c == 0x02) {
            frame_.clear();
            inFrame_ = true;
        } else if (!inFrame_) {
            continue;
        } else if (c == 0x03) {
            inFrame_ = false;
            if (frame_ == "C")
                text_.clear();
            else if (frame_.rfind("Y0", 0) == 0)
                text_ = frame_.substr(2);
        } else if (frame_.size() < 2 + Width) {
            // What goes past the display's end is not shown, so a frame that never ends
            // cannot grow without bound either.
            frame_ += c;
        }
    }
}

const std::vector<DeviceType>& deviceTypes() {
    using namespace qvbus;
    // A function-local static is built once on first use and lives to program end. The DeviceType
    // pointers that typeByName and typeByPid return therefore stay valid.
    static const std::vector<DeviceType> types = {
        {"pad20", 1, Pad20ProductId, 10, 11, false},
        {"bank58", 2, Bank58ProductId, 10, 11, false},
        {"joypad", 3, JoyPadProductId, 13, 14, true},
        {"jogpad", 4, JogPadProductId, 13, 14, true},
        {"treadle", 5, TreadleProductId, 17, 18, false},
        {"treadle268", 10, TreadlePedalsProductId, 17, 18, false},
        {"contactbox", 6, ContactBoxProductId, 17, 18, false},
        {"grid128", 7, Grid128ProductId, 17, 18, false},
        {"row16", 8, Row16ProductId, 10, 11, false},
        {"lcd", 11, LcdProductId, 31, 0, false},
    };
    return types;
}

const std::vector<DeviceType>& legacyDeviceTypes() {
    using namespace qvbus;
    // Every entry here is named "legacy", so typeByName("legacy") yields only the first. find
    // compares names, though, so the designator "legacy" matches a device of any of them.
    static const std::vector<DeviceType> types = {
        {"legacy", 8, LegacyRow16ProductId, 10, 11, false, Row16ProductId},
        {"legacy", 4, LegacyJogPadProductId, 13, 14, true, JogPadProductId},
        {"legacy", 3, LegacyJoyPadProductId, 13, 14, true, JoyPadProductId},
        {"legacy", 5, LegacyTreadleProductId, 17, 18, false, TreadleProductId},
    };
    return types;
}

const DeviceType* typeByName(const std::string& name) {
    const std::string n = lower(name);
    // Current types are searched before legacy ones, and the first match wins.
    for (const auto* types : {&deviceTypes(), &legacyDeviceTypes()})
        for (const auto& t : *types)
            if (n == t.name)
                return &t;
    return nullptr;
}

const DeviceType* typeByPid(std::uint32_t pid) {
    // The LCD pad comes in three product ids.
    if (pid == qvbus::LcdProductId2 || pid == qvbus::LcdProductId3)
        pid = qvbus::LcdProductId;
    for (const auto* types : {&deviceTypes(), &legacyDeviceTypes()})
        for (const auto& t : *types)
            if (t.pid == pid)
                return &t;
    return nullptr;
}

std::optional<std::pair<int, int>> keyBit(const DeviceType& type, int key) {
    std::optional<std::pair<int, int>> found;
    // Walks the whole layout and keeps the first position found. The result is nullopt when the
    // type has no such key.
    forEachKeyBit(type.type, [&](int byte, int bit, int k) {
        if (k == key && !found)
            found = std::make_pair(byte, bit);
    });
    return found;
}

// Takes "name[:unit]" or "pid[:unit]", with the unit in decimal or hex from 0 to 127, so
// "pad20:0x10" gives unit 16. A type name is tried before a number, and pid 0 is refused.
std::optional<DeviceSpec> parseDeviceSpec(const std::string& text, std::string* error) {
    std::string what = text;
    DeviceSpec spec;
    if (auto colon = text.find(':'); colon != std::string::npos) {
        what = text.substr(0, colon);
        long unit = -1;
        if (!parseNumber(text.substr(colon + 1), unit) || unit < 0 || unit > 127) {
            fail(error, "unit ID of " + text + " is not a number from 0 to 127");
            return std::nullopt;
        }
        spec.unit = static_cast<int>(unit);
    }
    if (const DeviceType* t = typeByName(what)) {
        spec.type = t;
        spec.pid = t->pid;
        return spec;
    }
    long pid = 0;
    if (parseNumber(what, pid) && pid > 0 && pid <= 0xFFFF) {
        if (const DeviceType* t = typeByPid(static_cast<std::uint32_t>(pid))) {
            spec.type = t;
            spec.pid = static_cast<std::uint32_t>(pid);
            return spec;
        }
    }
    fail(error, "unknown device " + text);
    return std::nullopt;
}

int Simulator::add(const DeviceSpec& spec) {
    std::lock_guard lock(mutex_);
    // Returns -1 for a spec without a type, a unit outside 0..127, or a full table. Otherwise it
    // returns the device's position, which "@N" and the library's DeviceIndex both use.
    if (!spec.type || spec.unit < 0 || spec.unit > 127 ||
        devices_.size() >= static_cast<std::size_t>(MaxDevices))
        return -1;
    Device d;
    d.spec = spec;
    d.unit = spec.unit;
    devices_.push_back(d);
    return static_cast<int>(devices_.size()) - 1;
}

int Simulator::count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(devices_.size());
}

std::vector<DeviceInfo> Simulator::list() const {
    std::lock_guard lock(mutex_);
    std::vector<DeviceInfo> out;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const Device& d = devices_[i];
        std::optional<std::string> display;
        // Only an LCD device gets display text; every other device lists none.
        if (d.spec.type->type == LcdType)
            display = d.lcd.text();
        out.push_back({static_cast<int>(i), d.spec.type->name, d.spec.pid, d.unit, d.plugged,
                       d.switchOn, display});
    }
    return out;
}

int Simulator::find(const std::string& designator, std::string* error) const {
    std::lock_guard lock(mutex_);
    // "@N" selects by position. Otherwise the first device in order wins whose type name, or
    // product id if the word is no type name, matches. With ":unit" the device's current unit must
    // match as well; a programming report written in Session::write can change that unit.
    if (!designator.empty() && designator[0] == '@') {
        long i = -1;
        if (parseNumber(designator.substr(1), i) && i >= 0 &&
            i < static_cast<long>(devices_.size()))
            return static_cast<int>(i);
        fail(error, "no device " + designator);
        return -1;
    }
    std::string what = designator;
    std::optional<int> unit;
    if (auto colon = designator.find(':'); colon != std::string::npos) {
        what = designator.substr(0, colon);
        long u = -1;
        // A number beyond the unit IDs names no device; cut down it would name another.
        if (!parseNumber(designator.substr(colon + 1), u) || u < 0 || u > 127) {
            fail(error, "no device " + designator);
            return -1;
        }
        unit = static_cast<int>(u);
    }
    const DeviceType* type = typeByName(what);
    std::optional<std::uint32_t> pid;
    long n = 0;
    if (!type && parseNumber(what, n) && n >= 0 && n <= 0xFFFF)
        pid = static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const Device& d = devices_[i];
        bool match =
            type ? std::strcmp(d.spec.type->name, type->name) == 0 : (pid && d.spec.pid == *pid);
        if (match && (!unit || d.unit == *unit))
            return static_cast<int>(i);
    }
    fail(error, "no device " + designator);
    return -1;
}

Simulator::Device* Simulator::device(int index, std::string* error) {
    // Callers must hold mutex_.
    if (index < 0 || index >= static_cast<int>(devices_.size())) {
        fail(error, "no device @" + std::to_string(index));
        return nullptr;
    }
    return &devices_[static_cast<std::size_t>(index)];
}

bool Simulator::setKey(int index, int key, bool down, std::string* error) {
    std::lock_guard lock(mutex_);
    Device* d = device(index, error);
    if (!d)
        return false;
    if (key < 0 || key > 127 || !keyBit(*d->spec.type, key)) {
        fail(error, std::string(d->spec.type->name) + " has no key " + std::to_string(key));
        return false;
    }
    // The version moves only on a real change, so pressing a key that is already down gives the
    // reader nothing new.
    if (d->keys[static_cast<std::size_t>(key)] != down) {
        d->keys[static_cast<std::size_t>(key)] = down;
        ++d->version;
    }
    return true;
}

bool Simulator::setSwitch(int index, bool on, std::string* error) {
    std::lock_guard lock(mutex_);
    Device* d = device(index, error);
    if (!d)
        return false;
    // A switch byte of 0 marks a type without a programming switch.
    if (d->spec.type->switchByte == 0) {
        fail(error, std::string(d->spec.type->name) + " has no programming switch");
        return false;
    }
    if (d->switchOn != on) {
        d->switchOn = on;
        ++d->version;
    }
    return true;
}

void Simulator::setPlugObserver(PlugObserver observer) {
    std::lock_guard lock(mutex_);
    // Stored under the lock. setPlugged copies it under the lock but calls it after the lock is
    // released, so the observer runs without mutex_ held.
    plugObserver_ = std::move(observer);
}

bool Simulator::setPlugged(int index, bool plugged, std::string* error) {
    PlugObserver observer;
    std::uint32_t pid = 0;
    {
        std::lock_guard lock(mutex_);
        Device* d = device(index, error);
        if (!d)
            return false;
        // Setting the same state again succeeds without bumping counters or notifying.
        if (d->plugged == plugged)
            return true;
        d->plugged = plugged;
        // Only an unplug bumps the generation. Handles opened before it fail in live until the
        // device is opened again, even after it is plugged back in.
        if (!plugged)
            ++d->generation;
        ++d->version;
        ++d->analogVersion;
        observer = plugObserver_;
        pid = d->spec.pid;
    }
    if (observer)
        observer(index, pid, plugged);
    return true;
}

bool Simulator::setShuttle(int index, int position, std::string* error) {
    std::lock_guard lock(mutex_);
    Device* d = device(index, error);
    if (!d)
        return false;
    if (d->spec.type->type != 4) {
        fail(error, "only the jogpad has a shuttle ring");
        return false;
    }
    if (position < -7 || position > 7) {
        fail(error, "the shuttle ring goes from -7 to 7");
        return false;
    }
    // inputReportLocked stores the position as a signed byte, so -3 appears as 0xFD.
    if (d->shuttle != position) {
        d->shuttle = position;
        ++d->version;
    }
    return true;
}

bool Simulator::turnJog(int index, int steps, std::string* error) {
    std::lock_guard lock(mutex_);
    Device* d = device(index, error);
    if (!d)
        return false;
    if (d->spec.type->type != 4) {
        fail(error, "only the jogpad has a jog wheel");
        return false;
    }
    if (steps < -127 || steps > 127) {
        fail(error, "the jog turns at most 127 steps between two reads");
        return false;
    }
    if (steps != 0) {
        // The counter wraps modulo 256: 250 plus 10 gives 4. The 127-step limit keeps the change
        // readable as a signed difference between two reads.
        d->jog = static_cast<std::uint8_t>(d->jog + steps);
        // The wheel also sends an input report, so the reader looks at the counter.
        ++d->version;
        ++d->analogVersion;
    }
    return true;
}

bool Simulator::turnTwist(int index, int steps, std::string* error) {
    std::lock_guard lock(mutex_);
    Device* d = device(index, error);
    if (!d)
        return false;
    if (d->spec.type->type != 3) {
        fail(error, "only the joypad has a twist");
        return false;
    }
    if (steps < -127 || steps > 127) {
        fail(error, "the twist turns at most 127 steps between two reads");
        return false;
    }
    if (steps != 0) {
        // Wraps modulo 256 like the jog counter.
        d->twist = static_cast<std::uint8_t>(d->twist + steps);
        ++d->version;
        ++d->analogVersion;
    }
    return true;
}

bool Simulator::setJoystick(int index, int x, int y, std::string* error) {
    std::lock_guard lock(mutex_);
    Device* d = device(index, error);
    if (!d)
        return false;
    if (d->spec.type->type != 3) {
        fail(error, "only the joypad has a joystick");
        return false;
    }
    if (x < 0 || x > 255 || y < 0 || y > 255) {
        fail(error, "joystick X and Y go from 0 to 255 (128 is the centre)");
        return false;
    }
    // Both axes are checked together, so a move on either axis counts as one change.
    if (d->joyX != x || d->joyY != y) {
        d->joyX = static_cast<std::uint8_t>(x);
        d->joyY = static_cast<std::uint8_t>(y);
        ++d->version;
        ++d->analogVersion;
    }
    return true;
}

std::vector<OutputReport> Simulator::outputs(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return {};
    const auto& o = devices_[static_cast<std::size_t>(index)].outputs;
    // Copies the recorded reports, oldest first.
    return {o.begin(), o.end()};
}

std::optional<std::string> Simulator::display(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return std::nullopt;
    const Device& d = devices_[static_cast<std::size_t>(index)];
    if (d.spec.type->type != LcdType)
        return std::nullopt;
    return d.lcd.text();
}

// Returns -1 for an index that names no device.
int Simulator::unitId(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return -1;
    return devices_[static_cast<std::size_t>(index)].unit;
}

HidReportBuffer Simulator::inputReport(int index) const {
    std::lock_guard lock(mutex_);
    // An index that names no device yields an all-zero buffer, and analogReport behaves the same
    // way.
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return {};
    return inputReportLocked(devices_[static_cast<std::size_t>(index)]);
}

HidReportBuffer Simulator::analogReport(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return {};
    return analogReportLocked(devices_[static_cast<std::size_t>(index)]);
}

// Sets one bit per pressed key, then writes the unit byte. The switch is ORed in as bit 4 of its
// byte so that other bits in that byte survive. The jogpad's shuttle goes to byte 1 and the
// joypad's twist to byte 3. The caller holds mutex_.
HidReportBuffer Simulator::inputReportLocked(const Device& d) const {
    HidReportBuffer r{};
    const DeviceType& t = *d.spec.type;
    forEachKeyBit(t.type, [&](int byte, int bit, int key) {
        if (d.keys[static_cast<std::size_t>(key)])
            r.bytes[byte] |= static_cast<std::uint8_t>(1u << bit);
    });
    r.bytes[t.unitByte] = static_cast<std::uint8_t>(d.unit);
    if (t.switchByte != 0 && d.switchOn)
        r.bytes[t.switchByte] |= 0x10;
    if (t.type == 4)
        r.bytes[1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(d.shuttle));
    if (t.type == 3)
        r.bytes[3] = d.twist;
    return r;
}

// The joypad's report holds X, Y and the twist; the jogpad's holds only the jog counter in byte 2.
// Every other type gets zeros.
HidReportBuffer Simulator::analogReportLocked(const Device& d) const {
    HidReportBuffer r{};
    if (d.spec.type->type == 3) {
        r.bytes[1] = d.joyX;
        r.bytes[2] = d.joyY;
        r.bytes[3] = d.twist;
    } else if (d.spec.type->type == 4) {
        r.bytes[2] = d.jog;
    }
    return r;
}

// --- the reader's side ---

Simulator::Device* Session::live(std::uint32_t deviceIndex, Handle*& handle) {
    // Reads, writes and clearInput go through this check. It fails for an index beyond the table,
    // a handle that is not open, an unplugged device, or a handle from an earlier generation. The
    // caller holds mutex_.
    if (deviceIndex >= sim_.devices_.size())
        return nullptr;
    auto it = handles_.find(deviceIndex);
    if (it == handles_.end() || !it->second.open)
        return nullptr;
    Simulator::Device& d = sim_.devices_[deviceIndex];
    if (!d.plugged || d.generation != it->second.generation)
        return nullptr;
    handle = &it->second;
    return &d;
}

// Any other vendor id yields a count of 0 while still returning 0. Only plugged devices that are
// not legacy types are listed, so DeviceIndex values can skip positions.
std::int32_t Session::enumerate(std::uint32_t vendorId, qvehid::HidDeviceRecord* records,
                                std::uint32_t* count) {
    std::lock_guard lock(sim_.mutex_);
    std::uint32_t n = 0;
    if (vendorId == qvehid::VendorId) {
        for (std::size_t i = 0; i < sim_.devices_.size() && n < qvehid::MaxRecords; ++i) {
            const auto& d = sim_.devices_[i];
            // A keypad in the older configuration is no device of this library.
            if (d.plugged && d.spec.type->convertsTo == 0)
                records[n++] = {d.spec.pid, 0, KeypadUsagePage, static_cast<std::uint32_t>(i)};
        }
    }
    *count = n;
    return 0;
}

// Opening again replaces the handle, adopting the current generation and resetting what it has
// seen. recover relies on this.
std::int32_t Session::open(std::uint32_t deviceIndex) {
    std::lock_guard lock(sim_.mutex_);
    if (deviceIndex >= sim_.devices_.size() || !sim_.devices_[deviceIndex].plugged ||
        sim_.devices_[deviceIndex].spec.type->convertsTo != 0)
        return DeviceError;
    // A fresh handle: its first read gets the device's current report.
    handles_[deviceIndex] = Handle{true, sim_.devices_[deviceIndex].generation, 0, 0};
    return 0;
}

std::int32_t Session::recover(std::uint32_t deviceIndex) {
    return open(deviceIndex);
}

// Returns 0 even when no handle was open.
std::int32_t Session::close(std::uint32_t deviceIndex) {
    std::lock_guard lock(sim_.mutex_);
    handles_.erase(deviceIndex);
    return 0;
}

std::int32_t Session::readNew(std::uint32_t deviceIndex, HidReportBuffer* report) {
    std::lock_guard lock(sim_.mutex_);
    Handle* h = nullptr;
    Simulator::Device* d = live(deviceIndex, h);
    if (!d)
        return DeviceError;
    // Equality with the handle's last version is tested, not each change. A key pressed and
    // released between two reads gives one report, showing the key up.
    if (h->lastRead == d->version)
        return NoNewData;
    h->lastRead = d->version;
    *report = sim_.inputReportLocked(*d);
    return 0;
}

std::int32_t Session::readAnalog(std::uint32_t deviceIndex, HidReportBuffer* report) {
    std::lock_guard lock(sim_.mutex_);
    Handle* h = nullptr;
    Simulator::Device* d = live(deviceIndex, h);
    if (!d)
        return DeviceError;
    // A type without analog controls always answers NoNewData.
    if (!d->spec.type->hasAnalog || h->lastAnalog == d->analogVersion)
        return NoNewData;
    h->lastAnalog = d->analogVersion;
    *report = sim_.analogReportLocked(*d);
    return 0;
}

std::int32_t Session::write(std::uint32_t deviceIndex, const HidReportBuffer* report) {
    std::lock_guard lock(sim_.mutex_);
    Handle* h = nullptr;
    Simulator::Device* d = live(deviceIndex, h);
    if (!d)
        return DeviceError;
    // The first out.size() bytes are recorded. Only the newest MaxRecordedOutputs reports are
    // kept.
    OutputReport out{};
    std::copy_n(report->bytes, out.size(), out.begin());
    d->outputs.push_back(out);
    if (d->outputs.size() > Simulator::MaxRecordedOutputs)
        d->outputs.pop_front();
    if (d->spec.type->type == LcdType)
        d->lcd.write(out);
    // Unit-ID programming: 00 89 89 00 00 00 00 ID 10. The device keeps IDs the manager can
    // store (0..127) and ignores others.
    if (out[1] == 0x89 && out[2] == 0x89 && out[8] == 0x10 && out[7] <= 127 && out[7] != d->unit) {
        d->unit = out[7];
        ++d->version;
    }
    return 0;
}

std::int32_t Session::clearInput(std::uint32_t deviceIndex) {
    std::lock_guard lock(sim_.mutex_);
    Handle* h = nullptr;
    Simulator::Device* d = live(deviceIndex, h);
    if (!d)
        return DeviceError;
    // Marks the current state as read, so reads return NoNewData until something changes.
    h->lastRead = d->version;
    h->lastAnalog = d->analogVersion;
    return 0;
}

} // namespace keypadsim
