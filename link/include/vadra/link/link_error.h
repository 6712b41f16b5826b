#pragma once
// How an operation on a port fails, whatever driver runs it. The code says
// what happened; the failure's reason says it in words the user reads
// ("port /dev/ttyUSB0 is in use").
#include "vadra/base/result.h"

namespace vadra {

enum class LinkError {
  kUnknownPortName,   // a name that resolves to no device path
  kNoSuchDevice,      // the device is not there
  kInUse,             // another opener holds the port
  kPermissionDenied,  // the system refuses this user the device
  kNotSerialPort,     // the device opened, but is no serial line
  kOpenFailed,        // the open failed for any other reason
  kNoDriver,          // no driver opens this name (in this build)
  kNotOpen,           // no port open: not yet, closed, or its open failed
  kSettingRefused,    // a rate or character format the port does not take
  kInvalidArgument,   // nothing to write
  kWriteFailed,       // the system refused the write
  kTimedOut,          // the line did not take the bytes within the bound
  kStopped,           // a stop request ended the operation
  kLineLost,          // the device went away; nothing succeeds on it again
  kIoFailed,          // a call on the open port failed (settings, purge, close)
  kBadRemoteName,     // a malformed rfc2217://HOST:PORT name
  kUnreachableHost,   // the serial server's host cannot be reached
  kServerRefused,     // the serial server would not serve the port
};

}  // namespace vadra
