#pragma once
// How the protocol's waits spend an empty turn: asleep on the port, never
// spinning, and never past the deadline being waited for.
#include <chrono>

#include "vadra/link/serial_io.h"
#include "vadra/link/deadline.h"

namespace vadra {

// What is left of `timer`'s deadline on the timer's own clock; zero once
// it has passed.
std::chrono::microseconds TimeLeft(const Deadline& timer);

// One empty turn of a wait against `timer`: sleeps until a byte can be read
// on the link's port, the deadline passes or a stop is requested.
void SleepOnPortUntil(SerialIO& link, const Deadline& timer);

// Whether a wait against `timer` is over: its deadline passed, a stop was
// requested, or the port's device has gone, after which nothing can answer.
bool WaitIsOver(SerialIO& link, const Deadline& timer);

}  // namespace vadra
