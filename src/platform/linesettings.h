#pragma once

// How a serial line is set: speed, character frame and flow control.
enum class Parity { None, Odd, Even };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings
{
    int baudRate = 115200;
    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool softwareFlow = false; // XON/XOFF
    bool hardwareFlow = false; // RTS/CTS
};

// The meter's line: 115200 baud, 8 data bits, no parity, one stop bit, no
// flow control of either kind.
inline constexpr LineSettings kMeterLineSettings{};
