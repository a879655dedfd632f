#pragma once

#include <string>

// Where the container's own HTTP server listens on this machine. The port is a setting
// (58888 unless told otherwise) so that tests can run the server on a free port; every
// address of the local server is built from here.
int localServerPort();
void setLocalServerPort(int port);

// "http://localhost:<port>", without a trailing "/".
std::string localRoot();

// An application's web root on the local server: "http://localhost:<port>/<app>/<release>",
// without a trailing "/".
std::string webRootOf(const std::string& appName, const std::string& relName);
