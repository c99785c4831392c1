// Helpers shared by the tests of the socket and HTTP layers.
#pragma once

#include <gtest/gtest.h>

#include "common/http_base.h"
#include "common/network.h"
#include "common/prglog.h"

namespace testutil {

// A port on 127.0.0.1 that nothing listens on (just released by a listener).
inline int FreePort() {
    int sock = -1;
    EXPECT_EQ(CreateSrvSocketExt("127.0.0.1", 0, 1, &sock), 0);
    int port = SocketLocalPort(sock);
    CloseSocket(sock);
    return port;
}

// The HTTP layer as a plain server starts it: a quiet log, only GET and POST
// allowed, no credentials asked for.
inline void ResetHttpLayer() {
    SetLogThreshold(LOG_NONE);
    for (int m = 0; m < kHttpMethodCount; ++m)
        SetHttpMethodAllowed(m, 0);
    SetHttpMethodAllowed(int(HttpMethod::GET), 1);
    SetHttpMethodAllowed(int(HttpMethod::POST), 1);
    SetClientAuthAccepted(nullptr);
}

}  // namespace testutil
