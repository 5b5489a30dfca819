#pragma once
// Free TCP ports chosen by the operating system.

namespace quorvex::utils {

// Asks the operating system for a free TCP port: opens a listener on port 0 of "localhost", reads the
// port it received and closes the listener again. Throws std::system_error when no listener can be
// opened. The port may be taken by another program before the caller binds it.
unsigned short RandomPort();

}  // namespace quorvex::utils
