#pragma once
// The process-wide port: one open port at a time. Failure flags are a byte,
// 0 success and 1 failure.
#include <chrono>
#include <cstdint>
#include <string>

namespace vadra {

uint8_t OpenPort(const char* name, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
uint8_t SetLineSettings(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
uint8_t WriteBytes(const uint8_t* data, uint16_t n);
uint16_t ReadAvailable(uint8_t* dest, uint16_t n);
uint8_t PurgeInput();
int SendBreak(int16_t ms);
uint8_t ClosePort();

// Sleeps until the port has a byte to read, the bound passes, or a stop is
// requested. True when a byte waits. Returns at once when no port is open
// (after sleeping the bound, so a loop over it never spins).
bool WaitPortReadable(std::chrono::microseconds bound);

// Why the last port operation failed ("port /dev/ttyUSB0 is in use"); empty
// after a success of OpenPort.
std::string LastPortError();

// True while a port is open (after a successful OpenPort, before ClosePort).
bool PortIsOpen();

}  // namespace vadra
