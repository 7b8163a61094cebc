#include "receiver_model.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

struct FaultName {
    const char* name;
    bool ReceiverFaults::*flag;
};

const FaultName kFaults[] = {
    {"open", &ReceiverFaults::openFails},
    {"set-mode", &ReceiverFaults::setModeFails},
    {"set-ratio", &ReceiverFaults::setRatioFails},
    {"read-back", &ReceiverFaults::readBackFails},
    {"wrong-mode", &ReceiverFaults::wrongMode},
    {"wrong-width", &ReceiverFaults::wrongWidth},
    {"wrong-height", &ReceiverFaults::wrongHeight},
};

}  // namespace

bool receiverAcceptReport(ReceiverState& state, const uint8_t* report, size_t length)
{
    if (length != kReportLength || report == nullptr)
        return false;
    ReportBytes copy;
    std::memcpy(copy.data(), report, kReportLength);
    state.received.push_back(copy);
    if (report[0] != kReportId)
        return false;
    switch (report[1]) {
    case kCommandSetOutputMode:
        if (state.faults.setModeFails)
            return false;
        state.mode = report[2];
        return true;
    case kCommandSetAspectRatio:
        if (state.faults.setRatioFails)
            return false;
        state.width = report[2];
        state.height = report[3];
        return true;
    default:
        return false;
    }
}

bool receiverReadBack(ReceiverState& state, uint8_t* buffer, size_t length)
{
    ++state.readBacks;
    if (length != kReportLength || buffer == nullptr || state.faults.readBackFails)
        return false;
    std::memset(buffer, 0, kReportLength);
    buffer[0] = kReportId;
    // A wrong value is one the agent cannot have sent along with the right one.
    buffer[kReadBackMode] = state.faults.wrongMode ? static_cast<uint8_t>(state.mode ^ 0x03) : state.mode;
    buffer[kReadBackWidth] = state.faults.wrongWidth ? static_cast<uint8_t>(state.width + 1) : state.width;
    buffer[kReadBackHeight] = state.faults.wrongHeight ? static_cast<uint8_t>(state.height + 1) : state.height;
    return true;
}

std::string receiverToText(const ReceiverState& state)
{
    std::ostringstream out;
    out << "mode " << unsigned(state.mode) << "\n";
    out << "width " << unsigned(state.width) << "\n";
    out << "height " << unsigned(state.height) << "\n";
    out << "read-backs " << state.readBacks << "\n";
    for (const FaultName& f : kFaults) {
        if (state.faults.*(f.flag))
            out << "fault " << f.name << "\n";
    }
    for (const ReportBytes& r : state.received) {
        out << "report";
        char hex[4];
        for (uint8_t b : r) {
            std::snprintf(hex, sizeof hex, " %02x", unsigned(b));
            out << hex;
        }
        out << "\n";
    }
    return out.str();
}

static bool readByte(std::istringstream& line, uint8_t& value)
{
    unsigned v = 0;
    if (!(line >> v) || v > 255)
        return false;
    value = static_cast<uint8_t>(v);
    return true;
}

bool receiverFromText(const std::string& text, ReceiverState& state)
{
    ReceiverState parsed;
    std::istringstream in(text);
    std::string lineText;
    while (std::getline(in, lineText)) {
        if (!lineText.empty() && lineText.back() == '\r')
            lineText.pop_back();
        if (lineText.empty())
            continue;
        std::istringstream line(lineText);
        std::string key;
        line >> key;
        bool ok = true;
        if (key == "mode") {
            ok = readByte(line, parsed.mode);
        } else if (key == "width") {
            ok = readByte(line, parsed.width);
        } else if (key == "height") {
            ok = readByte(line, parsed.height);
        } else if (key == "read-backs") {
            ok = static_cast<bool>(line >> parsed.readBacks);
        } else if (key == "fault") {
            std::string name;
            ok = (line >> name) && receiverSetFault(parsed.faults, name, true);
        } else if (key == "report") {
            ReportBytes r;
            for (uint8_t& b : r) {
                unsigned v = 0;
                if (!(line >> std::hex >> v) || v > 255) {
                    ok = false;
                    break;
                }
                b = static_cast<uint8_t>(v);
            }
            if (ok)
                parsed.received.push_back(r);
        } else {
            ok = false;
        }
        std::string rest;
        if (!ok || (line >> rest))
            return false;
    }
    state = parsed;
    return true;
}

bool receiverSetFault(ReceiverFaults& faults, const std::string& name, bool on)
{
    for (const FaultName& f : kFaults) {
        if (name == f.name) {
            faults.*(f.flag) = on;
            return true;
        }
    }
    return false;
}

const std::vector<std::string>& receiverFaultNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const FaultName& f : kFaults)
            n.push_back(f.name);
        return n;
    }();
    return names;
}

// Digitizers/Pen, report 0x01: tip switch and in range (2 bits, 6 of
// padding), then X and Y from 0 to 32767 over 8 inches each.
const uint8_t kPenDescriptor[] = {
    0x05, 0x0D,              // usage page: digitizers
    0x09, 0x02,              // usage: pen
    0xA1, 0x01,              // collection: application
    0x85, kPenReportId,      //   report ID
    0x09, 0x20,              //   usage: stylus
    0xA1, 0x00,              //   collection: physical
    0x09, 0x42,              //     usage: tip switch
    0x09, 0x32,              //     usage: in range
    0x15, 0x00, 0x25, 0x01,  //     logical 0 to 1
    0x75, 0x01, 0x95, 0x02,  //     2 fields of 1 bit
    0x81, 0x02,              //     input: data, variable, absolute
    0x95, 0x06, 0x81, 0x03,  //     6 bits of padding
    0x05, 0x01,              //     usage page: generic desktop
    0x09, 0x30, 0x09, 0x31,  //     usages: X, Y
    0x15, 0x00, 0x26, 0xFF, 0x7F,  // logical 0 to 32767
    0x35, 0x00, 0x46, 0x20, 0x03,  // physical 0 to 800
    0x65, 0x13, 0x55, 0x0E,  //     unit: inch, exponent -2
    0x75, 0x10, 0x95, 0x02,  //     2 fields of 16 bits
    0x81, 0x02,              //     input: data, variable, absolute
    0xC0,                    //   end collection
    0xC0,                    // end collection
};
const size_t kPenDescriptorLength = sizeof kPenDescriptor;

void receiverPenReport(uint8_t (&report)[kPenReportLength], uint16_t x, uint16_t y, PenContact contact)
{
    if (x > kPenMaximum)
        x = kPenMaximum;
    if (y > kPenMaximum)
        y = kPenMaximum;
    report[0] = kPenReportId;
    report[1] = static_cast<uint8_t>((contact == PenContact::kTip ? 0x01 : 0) | (contact != PenContact::kOut ? 0x02 : 0));
    report[2] = static_cast<uint8_t>(x & 0xFF);
    report[3] = static_cast<uint8_t>(x >> 8);
    report[4] = static_cast<uint8_t>(y & 0xFF);
    report[5] = static_cast<uint8_t>(y >> 8);
}
