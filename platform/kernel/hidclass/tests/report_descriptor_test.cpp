/*
 * Tests the report descriptor parser against the virtual device descriptors, descriptors using
 * Report IDs, Push and Pop and long items, and a table of malformed descriptors that must each be
 * refused with a non-empty reason.
 */
#include "hidclass/report_descriptor.h"
#include "hidmini/descriptors.h"

#include <gtest/gtest.h>

#include <vector>

using hidclass::ParseReportDescriptor;

namespace {

// One virtual device: its descriptor, the input report length it must parse to, and the kind name
// it must map to.
struct DeviceCase {
    const char* name;
    std::vector<std::uint8_t> descriptor;
    std::uint32_t inputLength;
    const char* kind;
};

class VirtualDeviceDescriptors : public testing::TestWithParam<DeviceCase> {};

// The class sizes its reads from these lengths; they must equal the reports the bus child
// hands over, or reads would be cut short or overrun.
TEST_P(VirtualDeviceDescriptors, ParseToTheReportLengthsOfTheChildren) {
    const auto& c = GetParam();
    std::string error;
    auto info = ParseReportDescriptor(c.descriptor, &error);
    ASSERT_TRUE(info) << error;
    EXPECT_FALSE(info->usesReportIds);
    EXPECT_EQ(info->inputReportLength(), c.inputLength);
    EXPECT_EQ(info->maxInputReportLength(), c.inputLength);
    EXPECT_EQ(info->topUsagePage, 0x01);
    EXPECT_STREQ(hidclass::DeviceKindName(*info), c.kind);
}

// Turns a fixed-size descriptor array into the vector a test case holds.
template <std::size_t N> std::vector<std::uint8_t> bytes(const std::array<std::uint8_t, N>& a) {
    return {a.begin(), a.end()};
}

// Each case is named by its name field, so a failure points at the device.
INSTANTIATE_TEST_SUITE_P(
    All, VirtualDeviceDescriptors,
    testing::Values(DeviceCase{"joystick", bytes(hidmini::JoystickReportDescriptor), 8, "joystick"},
                    DeviceCase{"mouse", bytes(hidmini::MouseReportDescriptor), 4, "mouse"},
                    DeviceCase{"keyboard", bytes(hidmini::KeyboardReportDescriptor), 8,
                               "keyboard"}),
    [](const auto& info) { return std::string(info.param.name); });

// Traces to ID 1 with 8 x 3 = 24 bits, 3 bytes plus the ID byte = 4; ID 2 with 1 x 5 = 5 bits, 1
// byte plus 1 = 2; and ID 3, never declared, with 0.
TEST(ReportDescriptor, ReportIdsAddTheirByteAndKeepReportsApart) {
    const std::vector<std::uint8_t> d = {
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,             // Generic Desktop, Mouse, Application
        0x85, 0x01, 0x75, 0x08, 0x95, 0x03, 0x81, 0x02, // ID 1: 24 bits
        0x85, 0x02, 0x75, 0x01, 0x95, 0x05, 0x81, 0x02, // ID 2: 5 bits
        0x91, 0x02,                                     // an output does not count
        0xC0};
    auto info = ParseReportDescriptor(d);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->usesReportIds);
    EXPECT_EQ(info->inputReportLength(1), 4u);
    EXPECT_EQ(info->inputReportLength(2), 2u);
    EXPECT_EQ(info->inputReportLength(3), 0u);
    EXPECT_EQ(info->maxInputReportLength(), 4u);
}

// Push saves size 8 and count 2, the inner Input adds 1 x 3 = 3 bits, and Pop restores 8 x 2 so
// the next Input adds 16. The long item with two data bytes is skipped whole, and the four-byte
// global item changes nothing.
TEST(ReportDescriptor, PushAndPopRestoreSizesAndLongItemsAreSkipped) {
    const std::vector<std::uint8_t> d = {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x02, //
        0xA4,                                                       // Push (8 x 2)
        0x75, 0x01, 0x95, 0x03, 0x81, 0x02,                         // 3 bits
        0xB4,                                                       // Pop
        0xFE, 0x02, 0x10, 0xAA, 0xBB,                               // long item with two data bytes
        0x81, 0x02,                                                 // 16 bits
        0x27, 0xFF, 0xFF, 0x00, 0x00,                               // four-byte Logical Maximum
        0xC0};
    auto info = ParseReportDescriptor(d);
    ASSERT_TRUE(info);
    // 3 + 16 = 19 bits under ID 0, which round up to 3 bytes with no ID byte.
    EXPECT_EQ(info->inputBits.at(0), 19u);
    EXPECT_EQ(info->inputReportLength(), 3u);
    EXPECT_STREQ(hidclass::DeviceKindName(*info), "keyboard");
}

struct BadCase {
    const char* name;
    std::vector<std::uint8_t> descriptor;
};

class MalformedDescriptors : public testing::TestWithParam<BadCase> {};

// Every case must fail and also leave a reason, so no refusal is silent.
TEST_P(MalformedDescriptors, AreRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(ParseReportDescriptor(GetParam().descriptor, &error));
    EXPECT_FALSE(error.empty());
}

// Empty has no input; the truncated item declares two data bytes but has one; the long item
// declares five but has one; huge_report sets size and count to 65536, 2^32 bits; input_of_no_bits
// never sets size or count; ID 2 inherits size 8 but count 0; mixed_ids has an input with no ID
// followed by one under ID 1.
INSTANTIATE_TEST_SUITE_P(
    All, MalformedDescriptors,
    testing::Values(
        BadCase{"empty", {}},
        BadCase{"truncated_item", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x26, 0xFF}},
        BadCase{"truncated_long_item", {0x05, 0x01, 0xFE, 0x05, 0x10, 0x01}},
        BadCase{"unclosed_collection",
                {0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
        BadCase{"end_without_collection", {0xC0}},
        BadCase{"pop_without_push", {0xA1, 0x01, 0xB4, 0xC0}},
        BadCase{"report_id_zero",
                {0xA1, 0x01, 0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}},
        BadCase{"no_input", {0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02, 0xC0}},
        BadCase{"input_outside_collection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
        BadCase{"huge_report",
                {0xA1, 0x01, 0x77, 0x00, 0x00, 0x01, 0x00, 0x97, 0x00, 0x00, 0x01, 0x00, 0x81, 0x02,
                 0xC0}},
        BadCase{"input_of_no_bits", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x81, 0x02, 0xC0}},
        BadCase{"one_report_id_of_no_bits",
                {0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x02, 0x95, 0x00,
                 0x81, 0x02, 0xC0}},
        BadCase{"mixed_ids",
                {0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02, 0xC0}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
