// Port utilities: what the device API and the unit-handling engine call to use
// the one serial port of the device state (daskstate.h) through the serial
// layer (ipserial.h). Results are the device API's codes: 0 success, -2 read
// failed, -3 write failed, -13 nothing received, -22 port not opened,
// configured or closed, -23 bad argument, -27 Dask pin (RTS) and -28 ignition
// pin (DTR) not switched.
#pragma once

#include <string>

// Opens and configures the named port: 38400 baud, 8 data bits, no parity, one
// stop bit, no flow control, RTS and DTR off, read time-out 10 ms, write
// time-out 1000 ms. 0; -23 no name; -22 after logging the failing step.
int PortInitialize(const char* name);

// Sets the port's rate: 115200 or 38400 only (-23); -22 when the library fails.
int PortConfigRate(long rate);

// Writes the data. 0; -23 no data or negative length; -3 write failed.
int PortWrite(const char* data, int length);

// Writes the data in pieces of three bytes, pausing `pause_ms` on the clock
// after each piece. 0; -23; -3.
int PortWritePaced(const char* data, int length, int pause_ms);

// Reads one byte within the read time-out. 0; -23 no buffer; -2 read failed;
// -13 nothing received.
int PortReadByte(char* byte);

// Reads `count` bytes, each within the read time-out, and appends them to
// *text. 0; -23 no text; else the first failing read's code.
int PortReadChars(int count, std::string* text);

// Closes the port. 0, or -22.
int PortClose();

// Switches the Dask pin (RTS) or the ignition pin (DTR): 1 on, 0 off. 0; -23
// any other value (the line is not touched); -27 / -28 not switched.
int SetDaskPin(int on);
int SetIgnitionPin(int on);
