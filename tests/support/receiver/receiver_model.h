// A model of the pen receiver's firmware, for tests and the demo: it keeps the
// last settings it was sent, answers the read-back with them, records every
// report it receives byte for byte, and can be told to fail in each way the
// agents must cope with.
//
// The state can be written to and read from a small text form, so that a
// receiver can live in a file shared between processes: the Windows programs'
// emulated HID interfaces, the Mac stand-in's device interface and the Linux
// uhid device all keep their receiver that way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/reports.h"

struct ReceiverFaults {
    bool openFails = false;      // the interface cannot be opened for reading and writing
    bool setModeFails = false;   // a command-1 report is refused
    bool setRatioFails = false;  // a command-2 report is refused
    bool readBackFails = false;  // the read-back request is refused
    bool wrongMode = false;      // the read-back reports a mode other than the one kept
    bool wrongWidth = false;     // ... a width part other than the one kept
    bool wrongHeight = false;    // ... a height part other than the one kept
};

using ReportBytes = std::array<uint8_t, kReportLength>;

struct ReceiverState {
    uint8_t mode = 0;    // 0 until the first output-mode report
    uint8_t width = 0;   // 0 until the first aspect-ratio report
    uint8_t height = 0;
    ReceiverFaults faults;
    std::vector<ReportBytes> received;  // every report offered, accepted or not
    unsigned readBacks = 0;             // read-back requests answered or refused
};

// The firmware's answer to a report sent to it; false when it refuses it
// (a fault switch, a wrong length or report ID, an unknown command).
bool receiverAcceptReport(ReceiverState& state, const uint8_t* report, size_t length);

// The firmware's read-back: 0x80, mode, width, height, zeros. False when refused.
bool receiverReadBack(ReceiverState& state, uint8_t* buffer, size_t length);

// Text form, one item per line:
//   mode 2 / width 170 / height 96 / read-backs 1
//   fault set-mode   (one line per switch that is on)
//   report 80 01 02 00 ...  (33 hex bytes, in the order received)
std::string receiverToText(const ReceiverState& state);
// False, with the state untouched, on anything that is not that form.
bool receiverFromText(const std::string& text, ReceiverState& state);

// The pen, as the receiver reports it to the computer: input report
// kPenReportId, one byte of switches (bit 0 the tip, bit 1 in range), then X
// and Y, each 16 bits little-endian from 0 to kPenMaximum across the whole
// writing area (which the firmware fits to the proportions it holds). The
// report descriptor's pen collection declares exactly this.
constexpr uint8_t kPenReportId = 0x01;
constexpr uint16_t kPenMaximum = 32767;
constexpr size_t kPenReportLength = 6;
enum class PenContact { kOut, kHover, kTip };
void receiverPenReport(uint8_t (&report)[kPenReportLength], uint16_t x, uint16_t y, PenContact contact);
// The pen's collection in the receiver's report descriptor: Digitizers/Pen,
// a stylus with tip switch and in range, X and Y absolute with a physical
// size, so that the kernel makes an input device (a tablet) of it.
extern const uint8_t kPenDescriptor[];
extern const size_t kPenDescriptorLength;

// The names of the fault switches as the text form and the tools spell them.
// Returns false for an unknown name.
bool receiverSetFault(ReceiverFaults& faults, const std::string& name, bool on);
const std::vector<std::string>& receiverFaultNames();
