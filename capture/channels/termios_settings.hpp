// Line settings text ("9600,N,8,1") and handshaking as a termios
// configuration: raw character transfer with the model's line parameters.
#pragma once

#include "serial_port.hpp"

#include <string_view>
#include <termios.h>

namespace calvetor::capture {

enum class Parity { None, Even, Odd, Mark, Space };

struct LineParameters {
    unsigned long baudRate = 9600;
    speed_t speed = B9600;
    tcflag_t characterSize = CS8;
    Parity parity = Parity::None;
    // 1.5 stop bits, which a termios line cannot do, are sent as 2.
    bool twoStopBits = false;
};

// Baud rate, parity (N, E, O, M, S; case ignored), data bits (5 to 8) and
// stop bits (1, 1.5, 2), separated by ","; blanks around a value are allowed.
// Throws Error 380 (invalid property value) for any other text, and for a
// rate the termios interface has no constant for.
LineParameters parseLineSettings(std::string_view settings);

// `attributes` made raw (no character translation, no echo, no signals; a
// read returns as soon as one character is there) with `line` and
// `handshaking`, ignoring the modem lines (CLOCAL).
void configureRawLine(termios& attributes, const LineParameters& line, Handshake handshaking);

// Gives the terminal `fd` the attributes `wanted`. A device that cannot hold
// the character size or parity (a pseudo-terminal) keeps its own, as long as
// it takes the rest: the kernel refuses a change it can make nothing of, so a
// pseudo-terminal set up once would refuse every later open.
bool applyLine(int fd, const termios& wanted);

} // namespace calvetor::capture
