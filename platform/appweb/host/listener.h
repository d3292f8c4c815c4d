// The HTTP listener: libmicrohttpd's thread pool (epoll) feeding the server core.
#ifndef PLATFORM_APPWEB_HOST_LISTENER_H_
#define PLATFORM_APPWEB_HOST_LISTENER_H_

#include <string>

#include "host.h"

namespace zhost {

/// Starts listening (port 0: a free port the system picks); false with a message on failure.
bool startListener(const appweb::host::ListenerSettings& settings, std::string* error,
                   int* boundPort);
/// Stops accepting connections, lets the requests in flight finish (up to a bound), then stops.
void stopListener();

/// Makes the session manager's login visible to the core (see qvsessmgr.h).
void installSessionUserLookup();

}  // namespace zhost

#endif  // PLATFORM_APPWEB_HOST_LISTENER_H_
