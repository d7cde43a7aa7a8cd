#pragma once
// The client library's LOAD DATA LOCAL handler. A session answers the server's
// request for a client file only while a load of that very file runs; any other
// name the server asks for is refused.
#include "engines/mysql/connection/VNTMySqlDll.h"

#include <cstdio>
#include <functional>
#include <string>

namespace vnt {

class TMySqlInfileGuard {
public:
    // The one file a load may send; empty refuses every name.
    std::string Allowed;
    // The name of the last refused request.
    std::string Refused;
    std::string Message;
    std::FILE *File = nullptr;
    // Asked as the file is sent, with the percent sent; false stops the load.
    std::function<bool(int)> Progress;
    bool Cancelled = false;
    long long Size = 0;
    long long Sent = 0;
    int LastPercent = -1;

    // The library's callbacks; `userdata` is a guard or null (refuse all).
    static int Init(void **ptr, const char *filename, void *userdata);
    static int Read(void *ptr, char *buf, unsigned int length);
    static void End(void *ptr);
    static int Error(void *ptr, char *message, unsigned int length);

    // Installs the handler on a session: with a guard for one load, or refusing.
    static void Install(const TMySqlEntries &api, MYSQL *session, TMySqlInfileGuard *guard);
};

} // namespace vnt
