/*
 * Gives the calling thread's kernel id, kept after its first system call, and turns kind bits into
 * small type numbers.
 */
#include "core/interfaces/VNTIntfDB.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vnt {

// Asked on every state report of a statement thread: the kernel is asked once per thread.
TVNTThreadId VNTCurrentThreadId()
{
    static thread_local const TVNTThreadId id = static_cast<TVNTThreadId>(::syscall(SYS_gettid));
    return id;
}

// The whole value must equal a case: 0x100000 gives 1, with the top bit set as well it gives 2,
// and 0x100800, which joins two listed values, gives 0.
int ObjArt2ObjType(std::uint32_t kindBits)
{
    switch (kindBits) {
    case 0x100000:
        return 1;
    case 0x80100000:
        return 2;
    case 0x1000000:
        return 3;
    case 0x81000000:
        return 4;
    case 0x400000:
        return 5;
    case 0x80400000:
        return 6;
    case 0x4000000:
        return 7;
    case 0x10000000:
        return 9;
    case 0x40000000:
        return 11;
    case 0xC0000000:
        return 12;
    case 0x800:
        return 13;
    case 0x1000:
    case 0x80000:
    case 0x200000:
    case 0x800000:
    case 0x2000000:
    case 0x8000000:
    case 0x20000000:
    case 0x80080000:
    case 0x80200000:
    case 0x80800000:
    case 0xA0000000:
        return 16;
    default:
        return 0;
    }
}

} // namespace vnt
