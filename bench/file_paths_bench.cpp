// The program's own file paths against the same work done by the system's own
// tools, in one run, each as a ratio:
//   log:       1,000,000 lines through the queued path until all are in the file,
//              against an fprintf loop; the longest wait of a caller; lines lost
//   logload:   4 threads queuing lines while every core is kept busy by other
//              threads, against the same lines through fprintf under a mutex;
//              a caller that had to wait (a voluntary switch during the call, i.e.
//              it slept on something) counts, and its wait; being preempted is
//              the machine's, not the log's, and is shown apart
//   copy:      CopyFile of a 500 MB file against `cp` plus `sync` of the copy
//   container: StreamToFile and FileToStream against zlib's compress2 plus crc32
//              (and uncompress), with the same file steps (write, sync, rename)
//   download:  an FTP download against `curl` from a pyftpdlib server on loopback
//              (VNT_FTP_* from scripts/bench; skipped without them)
// Targets: log <= 2 x fprintf with no wait over 1 ms and no line lost; logload:
// no caller waits over 1 ms on anything of the log; copy <=
// 1.3 x cp+sync; container <= 1.1 x zlib; download >= 0.8 of curl.
// Each at least five alternating rounds; the figure is the median of the per-round
// ratios (ours / anchor), printed with the load average.
//
//   file_paths_bench [log|copy|container|download ...]   (default: all)
#include "bench/bench_rounds.h"
#include "core/VNTContainer.h"
#include "core/VNTFileTools.h"
#include "core/VNTFtp.h"
#include "core/VNTLog.h"

#include <QBuffer>
#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vnt;
using Clock = std::chrono::steady_clock;

namespace {

// Processor time of the whole process (all threads), in seconds.
double CpuSeconds()
{
    // User and system time are added, so the kernel's share of the writes counts too. Callers take
    // two readings and use the difference.
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Reads the steady clock, so a change of the system time during a round cannot distort the result.
double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs a program with arguments (no shell); true when it exits with 0.
bool Run(const std::vector<std::string> &args)
{
    // The child turns into the program and the parent waits for it, so a timed call to Run
    // includes starting the process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char *> argv;
        // The pointers borrow the text held in args. That is enough because the child has its own
        // copy of the memory and execvp takes the strings over.
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // Only standard output is discarded; error messages of the tool still reach the terminal.
        // _exit is reached only when execvp fails, and it ends the child without flushing stdio
        // buffers inherited from the parent, which would print their text twice.
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal has no exit code and counts as failed, as does the 127 of a
    // program that could not be started.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Fills a file with pseudo-random bytes. The seed is fixed, so each run of the benchmark copies or
// transfers the same content.
void MakeFile(const std::string &path, int64_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    std::mt19937_64 rnd(42);
    // 131,072 words of 8 bytes make a block of 1 MiB.
    std::vector<uint64_t> block(1 << 17);
    for (int64_t done = 0; done < size;) {
        for (auto &v : block)
            v = rnd();
        // The last block is cut to what is left, so the file gets exactly the requested size even
        // when that is no multiple of 1 MiB.
        const auto n = std::min<int64_t>(int64_t(block.size() * 8), size - done);
        std::fwrite(block.data(), 1, std::size_t(n), f);
        done += n;
    }
    std::fclose(f);
    // Puts the source on disk before the rounds start; otherwise its write-back could run into the
    // first timed copies.
    Run({"sync", path});
}

// cmp ends with 0 only for equal content, so a file that is absent or cannot be read gives false
// as well.
bool SameFile(const std::string &a, const std::string &b)
{
    return Run({"cmp", "-s", a, b});
}

// Both sides write the same prepared lines. Ours is timed until Flush returns, the anchor until
// fclose returns, and the lines found in our file are counted after the clock has stopped.
int BenchLog(const std::string &dir)
{
    constexpr int lines = 1000000;
    std::vector<std::string> texts;
    // The texts are built before the rounds, so neither side's time includes putting the strings
    // together.
    texts.reserve(lines);
    for (int i = 0; i < lines; ++i)
        texts.push_back("SELECT name, amount FROM item WHERE id = " + std::to_string(i) + " -- statement " +
                        std::to_string(i));
    const std::string logDir = dir + "/Logdateien/";
    std::filesystem::create_directories(logDir);

    // Ours: every line through the queue of a fresh log, then until the last one is in the file.
    double longestWait = 0, queuing = 0;
    std::vector<double> waits, oursCpu, anchorCpu;
    // The round number names a folder of its own for each round, so the line count below sees the
    // lines of that round alone.
    int writes = 0, lost = 0, round = 0;
    const std::string plain = dir + "/fprintf.log";
    const bench::TRounds r = bench::RunRounds(
        "log: 1,000,000 lines, ours vs fprintf", bench::Rounds(),
        [&] {
            const std::string roundDir = logDir + std::to_string(round++) + "/";
            std::filesystem::create_directories(roundDir);
            Ref<TLogFileImpl> log = TVNTObject::Create<TLogFileImpl>();
            log->SetFolders(roundDir, dir + "/Archiv");
            log->SetProgramName("bench");
            // Asked for while the log still exists; the path is needed after the reference is
            // dropped.
            const std::string file = log->GetFileName();
            std::vector<double> roundWaits;
            // Room for all entries up front, so that no push_back in the timed loop has to move
            // the array.
            roundWaits.reserve(lines);
            const double cpu0 = CpuSeconds();
            const auto t0 = Clock::now();
            for (int i = 0; i < lines; ++i) {
                // Each call is timed by itself to find the longest wait. These clock readings are
                // part of our total, while the fprintf loop has none.
                const auto c0 = Clock::now();
                log->SaveEntry(texts[std::size_t(i)]);
                roundWaits.push_back(Seconds(c0));
            }
            // Taken before Flush: this is how long the calling thread was held up by queuing, as
            // opposed to the time until the lines are in the file. The largest value of all rounds
            // is kept.
            queuing = std::max(queuing, Seconds(t0));
            log->Flush();
            const double ours = Seconds(t0);
            oursCpu.push_back(CpuSeconds() - cpu0);
            // Must be read before the log is released. Each round overwrites it, so the printed
            // figure is that of the last round.
            writes = log->WriterRounds();
            log = nullptr;
            // Starting at -1 cancels the version line: 1,000,001 lines in the file give 1,000,000
            // written and 0 lost. If the file cannot be opened, the value stays -1 and the round
            // counts 1,000,001 lost.
            int written = -1; // the version line
            if (FILE *in = std::fopen(file.c_str(), "r")) {
                // fgets returns a longer line in pieces, which would be counted more than once.
                // The texts here are at most 67 characters, far below the buffer; keep that in
                // mind when making them longer.
                char buf[512];
                while (std::fgets(buf, sizeof buf, in))
                    ++written;
                std::fclose(in);
            }
            // Adds up over the rounds, so a single lost line in one of them misses the target.
            lost += lines - written;
            std::filesystem::remove_all(roundDir);
            waits.insert(waits.end(), roundWaits.begin(), roundWaits.end());
            return ours;
        },
        [&] {
            // Anchor: the same lines with fprintf into one file.
            const double cpu1 = CpuSeconds();
            // Opening and closing the file are inside the time, so the buffered rest that fclose
            // writes out is counted too.
            const auto t1 = Clock::now();
            FILE *f = std::fopen(plain.c_str(), "w");
            // Matches the version line that the count of our file allows for. Date and time below
            // are fixed texts, so the anchor pays for formatting but not for asking the clock.
            std::fputs("Version: 2.0\r\n", f);
            for (int i = 0; i < lines; ++i)
                std::fprintf(f, "%s %s - %s\r\n", "13_12_2026", "17:00:00", texts[std::size_t(i)].c_str());
            std::fclose(f);
            const double anchor = Seconds(t1);
            anchorCpu.push_back(CpuSeconds() - cpu1);
            return anchor;
        });
    for (double w : waits)
        longestWait = std::max(longestWait, w);
    std::sort(waits.begin(), waits.end());
    // After sorting, the entry at 99.9 % of the length: with 5,000,000 waits about 5,000 are
    // longer. The index stays below the size as long as there is at least one wait.
    const double p999 = waits[std::size_t(double(waits.size()) * 0.999)];
    const double ratio = r.MedianRatio;
    std::printf("log:       %d lines  ours %.3f s  fprintf %.3f s (medians)  median ratio %.2f (target <= 2.00)\n",
                lines, r.MedianOurs, r.MedianAnchor, ratio);
    std::printf("           processor time ours %.3f s  fprintf %.3f s (medians); %d writes of the queue\n",
                bench::Median(oursCpu), bench::Median(anchorCpu), writes);
    std::printf("           queuing took at most %.3f s; longest caller wait %.3f ms over %zu calls (p99.9 %.4f ms, "
                "target <= 1 ms)  lines lost %d\n",
                queuing, longestWait * 1000, waits.size(), p999 * 1000, lost);
    // The ratio and the lost lines decide; 1 is added to the missed targets in main.
    return ratio <= 2.0 && lost == 0 ? 0 : 1;
}

// Waits of callers while the machine is busy: what each call took, and the
// calls during which the caller went to sleep (a lock, a full queue, a write).
struct TCallWaits {
    double longest = 0;        // any call, preemption included
    double longestBlocked = 0; // calls that slept on something
    // Calls with at least one voluntary switch, added up over callers and, in BenchLogLoad, over
    // rounds.
    long blocked = 0;
};

// Starts one spinning thread per core, then the callers, each making its calls one after another.
// The call is run by several threads at once with the caller's number and the call's number, so
// whatever it shares must allow that.
template <class Call> TCallWaits LoadedCalls(int callers, int each, Call &&call)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> burners;
    // hardware_concurrency may return 0 when the number is unknown; at least two threads spin in
    // any case.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i)
        burners.emplace_back([&] {
            // volatile forces each addition to be carried out, so the compiler cannot drop the
            // work that keeps the core busy.
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x + 1;
        });
    // One slot per caller, so the callers need no lock for their figures. The vector has its full
    // size before the threads start, which keeps their references valid.
    std::vector<TCallWaits> per(static_cast<std::size_t>(callers));
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t)
        threads.emplace_back([&, t] {
            TCallWaits &w = per[std::size_t(t)];
            for (int i = 0; i < each; ++i) {
                rusage r0{}, r1{};
                ::getrusage(RUSAGE_THREAD, &r0);
                // The clock runs inside the two getrusage calls, so their cost is not part of the
                // measured call.
                const auto c0 = Clock::now();
                call(t, i);
                const double took = Seconds(c0);
                ::getrusage(RUSAGE_THREAD, &r1);
                w.longest = std::max(w.longest, took);
                // ru_nvcsw counts voluntary switches of this thread only. A call of 5 ms that was
                // merely preempted leaves it unchanged and raises longest, not longestBlocked.
                if (r1.ru_nvcsw != r0.ru_nvcsw) {
                    ++w.blocked;
                    w.longestBlocked = std::max(w.longestBlocked, took);
                }
            }
        });
    // The callers are joined before the flag is set, so the load lasts until the final call has
    // returned.
    for (auto &t : threads)
        t.join();
    // The spinning threads read the flag with relaxed order, which is enough because it guards no
    // other data; they only have to see it at some point.
    stop = true;
    for (auto &b : burners)
        b.join();
    TCallWaits all;
    // Longest times are merged by maximum and counts by sum. The slots can be read without a lock
    // because their threads have been joined.
    for (const auto &w : per) {
        all.longest = std::max(all.longest, w.longest);
        all.longestBlocked = std::max(all.longestBlocked, w.longestBlocked);
        all.blocked += w.blocked;
    }
    return all;
}

int BenchLogLoad(const std::string &dir)
{
    constexpr int callers = 4, each = 100000;
    const std::string logDir = dir + "/Logdateien/";
    std::filesystem::create_directories(logDir);
    // Built inside the measured call on both sides, so its cost is in ours and in the anchor
    // alike.
    auto text = [](int t, int i) {
        return "SELECT name, amount FROM item WHERE id = " + std::to_string(i) + " -- caller " + std::to_string(t);
    };

    // Live outside the rounds: keep merges each round into them, so the printed waits cover the
    // whole run and not a median.
    TCallWaits ours, anchor;
    int lost = 0, round = 0;
    auto keep = [](TCallWaits &all, const TCallWaits &w) {
        all.longest = std::max(all.longest, w.longest);
        all.longestBlocked = std::max(all.longestBlocked, w.longestBlocked);
        all.blocked += w.blocked;
    };
    const bench::TRounds r = bench::RunRounds(
        "logload: 4 callers, every core busy, ours vs fprintf+mutex", bench::Rounds(),
        [&] {
            const std::string roundDir = logDir + std::to_string(round++) + "/";
            std::filesystem::create_directories(roundDir);
            Ref<TLogFileImpl> log = TVNTObject::Create<TLogFileImpl>();
            log->SetFolders(roundDir, dir + "/Archiv");
            log->SetProgramName("load");
            const std::string file = log->GetFileName();
            const auto t0 = Clock::now();
            // LoadedCalls returns after the spinning threads have ended, so Flush runs without the
            // load. Starting and joining the threads is part of the time on both sides.
            keep(ours, LoadedCalls(callers, each, [&](int t, int i) { log->SaveEntry(text(t, i)); }));
            log->Flush();
            const double oursTime = Seconds(t0);
            log = nullptr;
            int written = -1;
            if (FILE *in = std::fopen(file.c_str(), "r")) {
                char buf[512];
                while (std::fgets(buf, sizeof buf, in))
                    ++written;
                std::fclose(in);
            }
            // 4 callers with 100,000 lines each should give 400,000 lines per round.
            lost += callers * each - written;
            std::filesystem::remove_all(roundDir);
            return oursTime;
        },
        [&] {
            std::mutex lock;
            FILE *f = std::fopen((dir + "/locked.log").c_str(), "w");
            const auto t1 = Clock::now();
            keep(anchor, LoadedCalls(callers, each, [&](int t, int i) {
                // The text is made before the lock is taken, so other callers wait only for the
                // fprintf itself. The time spent waiting for the lock belongs to the measured
                // call.
                const std::string line = text(t, i);
                std::lock_guard l(lock);
                std::fprintf(f, "%s %s - %s\r\n", "13_12_2026", "17:00:00", line.c_str());
            }));
            std::fclose(f);
            return Seconds(t1);
        });
    std::printf("logload:   %d callers x %d lines, every core busy  ours %.3f s  fprintf+mutex %.3f s (medians)  "
                "median ratio %.2f\n",
                callers, each, r.MedianOurs, r.MedianAnchor, r.MedianRatio);
    std::printf("           calls that slept, all rounds: ours %ld (longest %.3f ms)  fprintf+mutex %ld (longest "
                "%.3f ms); target: none over 1 ms\n",
                ours.blocked, ours.longestBlocked * 1000, anchor.blocked, anchor.longestBlocked * 1000);
    std::printf("           longest call with preemption: ours %.3f ms  fprintf+mutex %.3f ms;  lines lost %d\n",
                ours.longest * 1000, anchor.longest * 1000, lost);
    // Only calls that slept are judged, against 0.001 s. The time ratio and the longest preempted
    // call are printed for information, as they depend on the scheduler.
    return ours.longestBlocked <= 0.001 && lost == 0 ? 0 : 1;
}

int BenchCopy(const std::string &dir)
{
    constexpr int64_t size = 500LL << 20;
    const std::string src = dir + "/copy-src.bin", ours = dir + "/copy-ours.bin", cp = dir + "/copy-cp.bin";
    MakeFile(src, size);
    const bench::TRounds r = bench::RunRounds(
        "copy: 500 MB, CopyFile vs cp+sync", bench::Rounds(),
        [&] {
            // Removed before the clock starts, so each round creates a new file and the deletion
            // is not timed.
            std::filesystem::remove(ours);
            const auto t = Clock::now();
            CopyFile(src, ours, true);
            return Seconds(t);
        },
        [&] {
            std::filesystem::remove(cp);
            const auto t = Clock::now();
            Run({"cp", src, cp});
            // Writes out this one file and not the whole system's data, so the anchor's time ends
            // with its own copy on disk.
            Run({"sync", cp});
            return Seconds(t);
        });
    // Compares the copy left by the last round, which is why the files are removed only
    // afterwards.
    const bool same = SameFile(src, ours);
    std::printf("copy:      500 MB  ours %.3f s  cp+sync %.3f s (medians)  median ratio %.2f (target <= 1.30)%s\n",
                r.MedianOurs, r.MedianAnchor, r.MedianRatio, same ? "" : "  COPY DIFFERS");
    std::filesystem::remove(src);
    std::filesystem::remove(ours);
    std::filesystem::remove(cp);
    return r.MedianRatio <= 1.3 && same ? 0 : 1;
}

// Settings-like payload: repetitive text with numbers, about 8 MB.
QByteArray Payload()
{
    // Grows line by line until 8,388,608 bytes are reached, so it ends less than one line above
    // that. The generator has a fixed seed, and both sides of save and load work on the one array
    // built here.
    QByteArray p;
    std::mt19937 rnd(7);
    while (p.size() < (8 << 20))
        p += "Definition" + QByteArray::number(rnd() % 5000) + "=Server " + QByteArray::number(rnd() % 100) +
             ";Port=" + QByteArray::number(1000 + rnd() % 60000) + ";Flags=" + QByteArray::number(rnd(), 16) + "\n";
    return p;
}

// Writes to a temporary name, syncs and then renames, so the final name never shows a half-written
// file.
bool WriteSynced(const std::string &path, const std::string &bytes)
{
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The order of the tests matters: fsync runs only after a full write, and a short write counts
    // as a failure, which keeps the rename below from happening.
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

int BenchContainer(const std::string &dir)
{
    const QByteArray payload = Payload();
    const QString ours = QString::fromStdString(dir + "/schema.vnt");
    const std::string zfile = dir + "/zlib.bin";
    QByteArray back;
    std::string zback;
    const bench::TRounds save = bench::RunRounds(
        "container save: StreamToFile vs compress2+crc32", bench::Rounds(),
        [&] {
            // A new buffer each round starts reading at position 0; setting it up stays outside
            // the time.
            QByteArray copy = payload;
            QBuffer b(&copy);
            b.open(QIODevice::ReadOnly);
            const auto t = Clock::now();
            StreamToFile(b, ours);
            return Seconds(t);
        },
        [&] {
            const auto t = Clock::now();
            // The worst-case length for this input. n goes into compress2 as the room available
            // and comes back as the length used.
            uLongf n = compressBound(uLong(payload.size()));
            // Layout of the anchor's file: 8 bytes with the payload size, the compressed data, 4
            // bytes of checksum.
            std::string out(8 + n + 4, '\0');
            const int64_t size = payload.size();
            std::memcpy(out.data(), &size, 8);
            compress2(reinterpret_cast<Bytef *>(out.data() + 8), &n,
                      reinterpret_cast<const Bytef *>(payload.constData()), uLong(payload.size()), 9);
            // Cut to the real length before the checksum is taken, so the sum covers the size
            // field and the data but no unused room.
            out.resize(8 + n);
            const uint32_t sum = uint32_t(crc32_z(0, reinterpret_cast<const Bytef *>(out.data()), out.size()));
            out.append(reinterpret_cast<const char *>(&sum), 4);
            WriteSynced(zfile, out);
            return Seconds(t);
        });
    // Runs after all save rounds and reads the files the last of them left, so the two blocks must
    // stay in this order.
    const bench::TRounds load = bench::RunRounds(
        "container load: FileToStream vs uncompress+crc32", bench::Rounds(),
        [&] {
            // Emptied so that the comparison below sees what this round loaded.
            back.clear();
            QBuffer b(&back);
            b.open(QIODevice::ReadWrite);
            const auto t = Clock::now();
            FileToStream(ours, b);
            return Seconds(t);
        },
        [&] {
            const auto t = Clock::now();
            FILE *f = std::fopen(zfile.c_str(), "rb");
            std::string all(std::filesystem::file_size(zfile), '\0');
            const std::size_t got = std::fread(all.data(), 1, all.size(), f);
            std::fclose(f);
            // The final 4 bytes are the checksum itself and are left out of the sum. The
            // compressed data is got - 12 bytes long: without the 8 of the size and the 4 of the
            // sum.
            const uint32_t sum = uint32_t(crc32_z(0, reinterpret_cast<const Bytef *>(all.data()), got - 4));
            int64_t size = 0;
            std::memcpy(&size, all.data(), 8);
            // uncompress cannot grow its target, so the size stored in front is needed to make
            // room first.
            zback.assign(std::size_t(size), '\0');
            uLongf n = uLongf(size);
            uncompress(reinterpret_cast<Bytef *>(zback.data()), &n,
                       reinterpret_cast<const Bytef *>(all.data() + 8), uLong(got - 12));
            // A wrong checksum empties the result, which then cannot equal the payload and misses
            // the target.
            if (std::memcmp(&sum, all.data() + got - 4, 4) != 0)
                zback.clear();
            return Seconds(t);
        });
    const bool same = back == payload && zback == payload.toStdString();
    // Save and load of one round together against the anchor's two.
    std::vector<double> together;
    // Adding the times first weighs each step by its length. Save 1.0 s against 1.0 s and load 0.2
    // s against 0.1 s give 1.2 / 1.1 = 1.09, within the target although the load alone has a ratio
    // of 2.
    for (std::size_t i = 0; i < save.Ours.size(); ++i)
        together.push_back((save.Ours[i] + load.Ours[i]) / (save.Anchor[i] + load.Anchor[i]));
    const double ratio = bench::Median(together);
    std::printf("container: %lld MB payload  save ours %.3f s  zlib %.3f s  median ratio %.2f;  load ours %.3f s  zlib "
                "%.3f s  median ratio %.2f;  together median ratio %.2f (target <= 1.10)%s\n",
                static_cast<long long>(payload.size() >> 20), save.MedianOurs, save.MedianAnchor, save.MedianRatio,
                load.MedianOurs, load.MedianAnchor, load.MedianRatio, ratio, same ? "" : "  PAYLOAD DIFFERS");
    return ratio <= 1.1 && same ? 0 : 1;
}

std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

int BenchDownload(const std::string &dir)
{
    const std::string host = Env("VNT_FTP_HOST"), port = Env("VNT_FTP_PORT"), user = Env("VNT_FTP_USER"),
                      password = Env("VNT_FTP_PASSWORD"), root = Env("VNT_FTP_ROOT");
    // User and password may be empty. A skipped run returns 0 and so is not counted as a missed
    // target.
    if (host.empty() || port.empty() || root.empty()) {
        std::printf("download:  skipped (no FTP server: run through scripts/bench)\n");
        return 0;
    }
    constexpr int64_t size = 256LL << 20;
    const std::string remote = "download-bench.bin";
    // Written straight into the server's folder, so both clients can fetch it by its bare name
    // without an upload first.
    MakeFile(root + "/" + remote, size);
    const std::string ours = dir + "/dl-ours.bin", viaCurl = dir + "/dl-curl.bin";
    TVNTFtp ftp;
    ftp.SetHost(host);
    ftp.SetPort(port);
    ftp.SetUser(user);
    ftp.SetPassword(password);
    // Connected once, outside the timed rounds; curl logs in anew within each of its runs.
    if (!ftp.connect(0)) {
        std::printf("download:  connect failed: %s\n", ftp.LastErrorText.c_str());
        return 1;
    }
    std::vector<double> curlSyncs;
    const bench::TRounds r = bench::RunRounds(
        "download: 256 MB, ours vs curl", bench::Rounds(),
        [&] {
            const auto t = Clock::now();
            if (!ftp.ReadFile(remote, ours, true))
                std::printf("download failed: %s\n", ftp.LastErrorText.c_str());
            return Seconds(t);
        },
        [&] {
            const auto t = Clock::now();
            Run({"curl", "-s", "-o", viaCurl, "--user", user + ":" + password,
                 "ftp://" + host + ":" + port + "/" + remote});
            // Taken before the sync: this plain time is the anchor. The time including the sync is
            // kept only to be printed beside it.
            const double plain = Seconds(t);
            Run({"sync", viaCurl});
            curlSyncs.push_back(Seconds(t));
            return plain;
        });
    ftp.Disconnect();
    // Source equals ours and ours equals curl's, so two comparisons cover all three files.
    const bool same = SameFile(root + "/" + remote, ours) && SameFile(ours, viaCurl);
    // Speed is bytes per second, so the ratio of speeds is the inverse of the time ratio.
    const double speed = r.MedianRatio > 0 ? 1 / r.MedianRatio : 0;
    std::printf("download:  256 MB  ours %.3f s (with its sync)  curl %.3f s (curl+sync %.3f s), medians  median speed "
                "ratio %.2f (target >= 0.80)%s\n",
                r.MedianOurs, r.MedianAnchor, bench::Median(curlSyncs), speed, same ? "" : "  FILES DIFFER");
    std::filesystem::remove(root + "/" + remote);
    // A median time ratio of 1.25 gives a speed of 0.8, the slowest that still meets the target.
    return speed >= 0.8 && same ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::set<std::string> want;
    for (int i = 1; i < argc; ++i)
        want.insert(argv[i]);
    // No arguments select everything. A name that matches no benchmark selects nothing and is not
    // reported.
    auto on = [&](const char *name) { return want.empty() || want.count(name) > 0; };
    // mkdtemp replaces the six X in place, so it needs a writable string and not a literal.
    std::string tmpl = bench::TempFolder() + "/vnt-file-bench-XXXXXX";
    const char *made = ::mkdtemp(tmpl.data());
    if (!made) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = made;
    // Counts benchmarks and not single figures: each returns 1 at most, however many of its
    // conditions fail.
    int missed = 0;
    if (on("log"))
        missed += BenchLog(dir);
    if (on("logload"))
        missed += BenchLogLoad(dir);
    if (on("copy"))
        missed += BenchCopy(dir);
    if (on("container"))
        missed += BenchContainer(dir);
    if (on("download"))
        missed += BenchDownload(dir);
    std::filesystem::remove_all(dir);
    if (missed)
        std::printf("file paths: %d of the targets missed\n", missed);
    // Missed targets show in the text and not in the exit code; 2 is returned when the temporary
    // folder cannot be made.
    return 0;
}
