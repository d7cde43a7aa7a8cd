/*
 * Answers the client library's requests for a local file during a load. Install registers either a
 * guard's callbacks or a set that refuses each request. The library then calls Init, Read until it
 * returns 0 or less, and End, and asks Error for the text after a failure. The guard carries the
 * load's state through these calls, and a failing step leaves its reason in Message.
 */
#include "engines/mysql/connection/VNTMySqlInfile.h"

#include "core/VNTBuiltinTexts.h"

#include <algorithm>
#include <cstring>

namespace vnt {

namespace {

// The state of a request made while no load runs.
struct TRefusal {
    std::string message;
};

constexpr int kClientError = 2000; // CR_UNKNOWN_ERROR

// Texts of the text table.
constexpr int kOtherFileAsked = 61610, kFileNotOpened = 61611, kFileNotRead = 61612, kNoLoadChose = 61613,
              kLocalRefused = 61614;

} // namespace

int TMySqlInfileGuard::Init(void **ptr, const char *filename, void *userdata)
{
    auto *guard = static_cast<TMySqlInfileGuard *>(userdata);
    const std::string name = filename ? filename : "";
    *ptr = guard;
    if (!guard)
        return 1;
    guard->Message.clear();
    // The names must match character for character, and the file is opened after this test, so a
    // request for another name opens nothing.
    if (guard->Allowed.empty() || name != guard->Allowed) {
        guard->Refused = name;
        guard->Message = FillText(ProgramText(kOtherFileAsked), name);
        return 1;
    }
    guard->File = std::fopen(filename, "rb");
    if (!guard->File) {
        guard->Message = FillText(ProgramText(kFileNotOpened), name);
        return 1;
    }
    return 0;
}

int TMySqlInfileGuard::Read(void *ptr, char *buf, unsigned int length)
{
    auto *guard = static_cast<TMySqlInfileGuard *>(ptr);
    if (!guard || !guard->File)
        return -1;
    const size_t n = std::fread(buf, 1, length, guard->File);
    // fread returns 0 both at the end and on a failure; ferror tells them apart. At the end 0 is
    // returned, which tells the library that the file is complete.
    if (n == 0 && std::ferror(guard->File)) {
        guard->Message = FillText(ProgramText(kFileNotRead), guard->Allowed);
        return -1;
    }
    guard->Sent += static_cast<long long>(n);
    if (guard->Progress) {
        // A size of 0 counts as 100 percent. Otherwise 50 of 200 bytes give 25, capped at 100 in
        // case more is sent than Size says.
        const int percent =
            guard->Size > 0 ? static_cast<int>(std::min<long long>(100, guard->Sent * 100 / guard->Size)) : 100;
        // Asked when the percent moves, and at the file's end, which the load
        // reports as its last step itself.
        if (percent != guard->LastPercent && n > 0) {
            guard->LastPercent = percent;
            if (!guard->Progress(percent)) {
                guard->Cancelled = true;
                guard->Message = "User break";
                return -1;
            }
        }
    }
    return static_cast<int>(n);
}

void TMySqlInfileGuard::End(void *ptr)
{
    // The guard is owned by its load; only the file is closed here.
    auto *guard = static_cast<TMySqlInfileGuard *>(ptr);
    if (guard && guard->File) {
        std::fclose(guard->File);
        guard->File = nullptr;
    }
}

int TMySqlInfileGuard::Error(void *ptr, char *message, unsigned int length)
{
    std::string text = ProgramText(kLocalRefused);
    if (ptr)
        text = static_cast<TMySqlInfileGuard *>(ptr)->Message;
    if (length > 0) {
        // strncpy writes no terminator when the text fills the space, so the last byte is set
        // separately.
        std::strncpy(message, text.c_str(), length - 1);
        message[length - 1] = '\0';
    }
    return kClientError;
}

namespace {

// Callbacks for a session without a running load: every request is refused and
// the refusal frees its own state.
int refuseInit(void **ptr, const char *filename, void *)
{
    *ptr = new TRefusal{FillText(ProgramText(kNoLoadChose), filename ? filename : "")};
    // A nonzero result makes the library ask refuseError for the text and then call refuseEnd,
    // which deletes this state.
    return 1;
}
int refuseRead(void *, char *, unsigned int) { return -1; }
void refuseEnd(void *ptr) { delete static_cast<TRefusal *>(ptr); }
int refuseError(void *ptr, char *message, unsigned int length)
{
    const std::string text = ptr ? static_cast<TRefusal *>(ptr)->message : ProgramText(kLocalRefused);
    if (length > 0) {
        std::strncpy(message, text.c_str(), length - 1);
        message[length - 1] = '\0';
    }
    return kClientError;
}

} // namespace

void TMySqlInfileGuard::Install(const TMySqlEntries &api, MYSQL *session, TMySqlInfileGuard *guard)
{
    if (!session || !api.mysql_set_local_infile_handler)
        return;
    if (guard)
        api.mysql_set_local_infile_handler(session, &Init, &Read, &End, &Error, guard);
    else
        api.mysql_set_local_infile_handler(session, &refuseInit, &refuseRead, &refuseEnd, &refuseError, nullptr);
    // Without a guard the option is switched off too, so the refusal does not rest on the handler
    // alone.
    unsigned int on = guard ? 1 : 0;
    api.mysql_options(session, MYSQL_OPT_LOCAL_INFILE, &on);
}

} // namespace vnt
