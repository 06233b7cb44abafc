/*
 * Runs the unit-ID dialog. When it is shown, it reads the duplicate device's slot from the shared
 * Runwright tables, lists the IDs that other devices of the same product already use, and proposes
 * a default. A 200 ms timer then blinks the device while the user edits the number. Each edit is
 * parsed, floored and checked against the range and the taken IDs, and falls back to the default
 * on any fault. OK writes the chosen ID, then the layer and backlight state, to the device and
 * records the ID in the tables. Before each write the device is looked up again by index, product
 * and unit ID, because the tables can be rebuilt while the dialog is open.
 */
#include "FrmProgID.h"

#include "vcl/qt_services.h"
#include "vcl/services.h"
#include "vcl/widgets.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace manager {

namespace {

// Builds the report sent after programming. Only byte 8 is set: one value for layer 0 and another
// for any other layer, each with its own variant for backlight on.
qvehid::HidReportBuffer ledReport(int layer, int backlight) {
    qvehid::HidReportBuffer r{};
    if (layer == 0)
        r.bytes[8] = backlight ? 0x60 : 0x40;
    else
        r.bytes[8] = backlight ? 0xA0 : 0x80;
    return r;
}

// The text as a number: a sign, a fraction and an exponent are allowed; blanks are not.
std::optional<double> readNumber(const std::string& text) {
    // Empty text and leading blanks are refused here, because strtod would skip leading whitespace
    // without complaint.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    // strtod also takes hexadecimal and "inf"/"nan" texts, which are no numbers here.
    const std::string point = std::localeconv()->decimal_point;
    // Only digits, signs, exponent letters and the locale's decimal point pass. For example
    // "12.5e1" passes, but "0x10" and "inf" fail before strtod sees them.
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != 'e' &&
            c != 'E' && point.find(c) == std::string::npos)
            return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "12-" fails after strtod reads "12". An overflowing
    // value (ERANGE) also fails.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

TProgIDfrm::TProgIDfrm(Runwright& core, DeviceLibrary& devices,
                       std::function<void(std::string)> status, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), core_(core),
      devices_(devices), status_(std::move(status)) {
    setObjectName("ProgIDfrm");
    setWindowTitle(vcl::qs(Title));
    setFixedSize(322, 221);
    // Fixed pixel positions inside a fixed-size dialog; the first label wraps the notice text.
    Label1 = vcl::makeAt<QLabel>(this, "Label1", {16, 8, 290, 64});
    Label1->setWordWrap(true);
    Label2 =
        vcl::makeAt<QLabel>(this, "Label2", {16, 80, 100, 20}, QStringLiteral("Invalid IDs are :"));
    Label3 = vcl::makeAt<QLabel>(this, "Label3", {120, 80, 190, 20});
    Edit1 = vcl::makeAt<QLineEdit>(this, "Edit1", {120, 112, 80, 24});
    CmdOK = vcl::makeAt<QPushButton>(this, "CmdOK", {123, 160, 75, 25}, QStringLiteral("&OK"));
    CmdOK->setDefault(true);
    Timer1 = vcl::make<QTimer>(this, "Timer1");
    // Each tick alternates between two reports, so the blink pattern repeats every 400 ms.
    Timer1->setInterval(200);

    connect(Edit1, &QLineEdit::textChanged, this,
            [this] { vcl::runHandler([this] { Edit1Change(); }); });
    connect(CmdOK, &QPushButton::clicked, this,
            [this] { vcl::runHandler([this] { CmdOKClick(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { vcl::runHandler([this] { Timer1Timer(); }); });
}

void TProgIDfrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // shown_ limits FormShow to the first show of each use; CmdOKClick clears it so the next
    // showing sets the dialog up again.
    if (!shown_)
        FormShow();
}

void TProgIDfrm::closeEvent(QCloseEvent* event) {
    // No title-bar buttons: the dialog ends with OK only.
    if (Timer1->isActive())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TProgIDfrm::reject() {
    // Escape does not end the dialog either: the device keeps blinking until OK.
}

void TProgIDfrm::FormShow() {
    shown_ = true;
    // The slot's index, product and unit ID are copied now, so currentSlot can later tell whether
    // the tables still hold this device.
    slot_ = core_.ReidentifySlot;
    index_ = static_cast<std::uint32_t>(core_.DeviceIndexes[slot_]);
    productId_ = core_.DeviceProductIds[slot_];
    unitId_ = core_.DeviceUnitIds[slot_];
    Label1->setText(QStringLiteral(
        "Attention:  2 identical devices have been detected.  Please assign a unique ID to the "
        "currently blinking device or chose the default shown."));

    std::string list;
    int largest = 0;
    // The device's own ID counts as invalid along with every listed ID, because keeping it leaves
    // the duplicate in place.
    invalid_ = {unitId_};
    for (int s = 0; s < core_.DeviceCount; ++s) {
        // The device itself is skipped by its index. Its twin has a different index and the same
        // unit ID, so that ID is listed.
        if (core_.DeviceProductIds[s] != productId_ ||
            static_cast<std::uint32_t>(core_.DeviceIndexes[s]) == index_)
            continue;
        list += std::to_string(core_.DeviceUnitIds[s]) + ", ";
        largest = std::max(largest, core_.DeviceUnitIds[s]);
        invalid_.insert(core_.DeviceUnitIds[s]);
    }
    // Drops the trailing ", " separator. With no other device of this product the list stays
    // empty.
    Label3->setText(vcl::qs(list.size() >= 2 ? list.substr(0, list.size() - 2) : list));

    // Largest listed ID + 1; past 127 (which a unit cannot hold) the lowest free ID instead.
    DefaultId = largest + 1;
    // Example: listed IDs 3 and 5 give a default of 6. If the largest listed ID were MaxUnitId,
    // the default would go past it, and the search would start from 0 and take the first ID not in
    // invalid_, stopping at MaxUnitId.
    if (DefaultId > MaxUnitId || invalid_.count(DefaultId)) {
        DefaultId = 0;
        while (DefaultId < MaxUnitId && invalid_.count(DefaultId))
            ++DefaultId;
    }
    // The default goes through setEdit, which triggers Edit1Change, so it is validated like a
    // typed value.
    setEdit(std::to_string(DefaultId));
    BlinkCount = 0;
    Timer1->start();
}

void TProgIDfrm::setEdit(const std::string& text) {
    Edit1->setText(vcl::qs(text)); // fires Edit1Change when the text changes
}

void TProgIDfrm::Edit1Change() {
    const auto number = readNumber(vcl::ansi(Edit1->text()));
    if (!number) {
        vcl::beep();
        setEdit(std::to_string(DefaultId));
        return;
    }
    // Flooring drops the fraction, so "4.9" becomes 4 and "-0.5" becomes -1, which the range check
    // then refuses.
    const double value = std::floor(*number);
    if (value > MaxUnitId || value < 0) {
        vcl::messageBox("ID must be between 0 and 128, please reenter", Title);
        setEdit(std::to_string(DefaultId));
        return;
    }
    const int id = static_cast<int>(value);
    // When the normalized text differs, for example "7.9" turning into "7", writing it starts a
    // nested Edit1Change that checks the value again. The next test stops this outer call once the
    // nested call has replaced the text.
    setEdit(std::to_string(id));
    if (vcl::ansi(Edit1->text()) != std::to_string(id))
        return; // a nested change has put another text there
    // Every listed ID would make a new duplicate, just as the device's own ID keeps one.
    if (invalid_.count(id)) {
        vcl::messageBox("Invalide ID, please reenter", Title);
        setEdit(std::to_string(DefaultId));
    }
}

int TProgIDfrm::currentSlot() const {
    auto same = [&](int s) {
        return s >= 0 && s < core_.DeviceCount &&
               static_cast<std::uint32_t>(core_.DeviceIndexes[s]) == index_ &&
               core_.DeviceProductIds[s] == productId_ && core_.DeviceUnitIds[s] == unitId_;
    };
    // The remembered slot is tried first; otherwise every slot is searched for the same index,
    // product and unit ID.
    if (same(slot_))
        return slot_;
    for (int s = 0; s < core_.DeviceCount; ++s)
        if (same(s))
            return s;
    return -1;
}

void TProgIDfrm::Timer1Timer() {
    if (currentSlot() < 0)
        return; // the device has gone; nothing else may blink in its place
    qvehid::HidReportBuffer r{};
    // Even ticks send a report with byte 8 set and odd ticks an all-zero report.
    if (BlinkCount % 2 == 0)
        r.bytes[8] = 0x40;
    // The write uses the index captured at show time, so it reaches the same device even if its
    // slot has moved.
    devices_.HidWrite(index_, &r);
    ++BlinkCount;
}

void TProgIDfrm::CmdOKClick() {
    // The timer stops first, so closeEvent no longer refuses the close and no blink write lands
    // between the programming writes.
    Timer1->stop();
    const int slot = currentSlot();
    if (slot >= 0) {
        const auto value = readNumber(vcl::ansi(Edit1->text()));
        // If the text no longer parses, for example an empty field, DefaultId is written instead.
        const int id = value ? static_cast<int>(std::floor(*value)) : DefaultId;
        // Bytes 1, 2 and 8 hold fixed values and byte 7 holds the new ID cast to one byte, all
        // sent in one HidWrite.
        qvehid::HidReportBuffer r{};
        r.bytes[1] = 0x89;
        r.bytes[2] = 0x89;
        r.bytes[7] = static_cast<std::uint8_t>(id);
        r.bytes[8] = 0x10;
        // A failed write is only reported in the status line; the tables below are updated
        // regardless.
        if (const std::int32_t result = devices_.HidWrite(index_, &r); result != 0)
            status_("Write failed #9, error: " +
                    std::to_string(static_cast<std::uint32_t>(result)));
        core_.DeviceUnitIds[slot] = id;
        core_.DuplicateMarks[slot] = -1;
        // The second write is built from the slot's current layer and backlight flag by ledReport.
        const auto led = ledReport(core_.CurrentLayer[slot], core_.BackLightOn[slot]);
        if (const std::int32_t result = devices_.HidWrite(index_, &led); result != 0)
            status_("Write failed #10, error: " +
                    std::to_string(static_cast<std::uint32_t>(result)));
    }
    // Cleared so that the next show runs FormShow again.
    shown_ = false;
    accept();
}

} // namespace manager
