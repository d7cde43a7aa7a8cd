/*
 * Takes reported SQL statements from a queue and, in a thread of its own, turns each into records
 * of the objects it names. AddStmt queues a job and wakes run, which lets parse analyse the text
 * on a new connection and send look up ids and call the receiver. The mutex guards the queue,
 * while the kill, busy and state flags are atomic and can be read without it. Callbacks run with
 * the mutex released, so they may call AddStmt or Idle. The callbacks and the pause are read
 * without a lock and have to be set before Start.
 */
#include "workbench/VNTParseThread.h"

#include "core/VNTAnalyser.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vnt {

// Named, not anonymous: the records of the class below hold these types.
namespace parsethread {

constexpr std::size_t kDatabaseChars = 64;
constexpr std::size_t kNameChars = 255;
constexpr std::size_t kSecondChars = 64;

// Statement kinds (shared by the engines' parsers).
enum : int {
    kCreateDatabase = 1, kDropDatabase = 2, kRenameDatabase = 3,
    kCreateFunction = 4, kDropFunction = 5,
    kCreateProcedure = 7, kDropProcedure = 8,
    kCreateSequence = 10, kDropSequence = 11, kAlterSequence = 12,
    kCreateSynonym = 13, kDropSynonym = 14,
    kCreateTable = 16, kDropTable = 17, kRenameTable = 18,
    kCreateTrigger = 19, kDropTrigger = 20,
    kCreateView = 22, kDropView = 23, kTrackedLast = 24,
    kInsert = 28, kDatabase = 35,
    kCreateEvent = 36, kDropEvent = 37,
};

// Says how the analyser's name lists map to the fields of a record; None means that the statement
// yields no record.
enum class Layout { Plain, Rename, Trigger, Database, None };

Layout layoutOf(int kind)
{
    switch (kind) {
    case kCreateDatabase: case kDropDatabase: case kCreateFunction: case kDropFunction: case kCreateProcedure:
    case kDropProcedure: case kCreateSequence: case kDropSequence: case kAlterSequence: case kCreateSynonym:
    case kDropSynonym: case kCreateTable: case kDropTable: case kCreateView: case kDropView: case kCreateEvent:
    case kDropEvent:
        return Layout::Plain;
    case kRenameDatabase: case kRenameTable:
        return Layout::Rename;
    case kCreateTrigger: case kDropTrigger:
        return Layout::Trigger;
    case kInsert: case kDatabase:
        return Layout::Database;
    default:
        return Layout::None;
    }
}

// The default connection source: clones the connection the manager holds under the definition's
// name. The result is null without a manager, a definition or such a connection, and callers must
// test for that.
Ref<IVNTConnection> parseCloneFromManager(IVNTDefinition *def)
{
    Ref<IVNTDBManager> mgr;
    VNTDBManager(mgr);
    Ref<IVNTConnection> base, clone;
    if (mgr && def) {
        mgr->GetConnectionByID(def->GetName(), base);
        if (base)
            base->CloneConnection(clone);
    }
    return clone;
}

struct ParseJob {
    Ref<IVNTDefinition> def;
    std::string text;
    std::string database;
    int extra = 0;
    int kind = 0;
};

} // namespace parsethread
using namespace parsethread;

std::string CutUtf8(const std::string &text, std::size_t chars)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only the others are counted. Cutting
        // "aäb" to 2 stops at the b, the third character, and keeps 3 bytes; a character is never
        // split.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (n == chars)
                return text.substr(0, i);
            ++n;
        }
    }
    return text;
}

// Altering a sequence and inserting give None: they may yield records, but lookUpId does no lookup
// for them.
TTreeChange TreeChangeOf(int kind)
{
    switch (kind) {
    case kCreateDatabase: case kCreateFunction: case kCreateProcedure: case kCreateSequence: case kCreateSynonym:
    case kCreateTable: case kCreateTrigger: case kCreateView: case kCreateEvent:
        return TTreeChange::AddNode;
    case kDropDatabase: case kDropFunction: case kDropProcedure: case kDropSequence: case kDropSynonym:
    case kDropTable: case kDropTrigger: case kDropView: case kDropEvent:
        return TTreeChange::DropNode;
    case kRenameDatabase: case kRenameTable:
        return TTreeChange::RenameNode;
    case kDatabase:
        return TTreeChange::SwitchDatabase;
    default:
        return TTreeChange::None;
    }
}

const char *ObjectKindOf(int kind)
{
    switch (kind) {
    case kCreateFunction: case kDropFunction:
        // The parameter does not hide the other `kind`, because a name before :: is looked up only
        // among namespaces and types.
        return kind::FuncProc;
    case kCreateProcedure: case kDropProcedure:
        return kind::ProcProc;
    case kCreateSequence: case kDropSequence: case kAlterSequence:
        return kind::Sequence;
    case kCreateSynonym: case kDropSynonym:
        return kind::Synonym;
    case kCreateTable: case kDropTable: case kRenameTable:
        return kind::Tabelle;
    case kCreateTrigger: case kDropTrigger:
        return kind::Trigger;
    case kCreateView: case kDropView:
        return kind::View;
    case kCreateEvent: case kDropEvent:
        return kind::DBEvent;
    default:
        return "";
    }
}

// The ranges are wider than the listed kinds: 6 passes here, for example, but layoutOf gives it
// None and parse returns no record. kInsert lies outside both ranges.
bool IsTrackedKind(int kind) { return (kind >= kCreateDatabase && kind <= kTrackedLast) || (kind >= kDatabase && kind <= kDropEvent); }

// The state shared by the owner and the tracker's thread. Both hold it through a shared_ptr, so it
// lives as long as either needs it.
struct TParseThread::Impl {
    TEvent event;
    TConnectionSource source;
    std::function<void(State)> onState;
    int pauseMs = 100;

    mutable std::mutex lock;
    std::condition_variable cv;
    std::deque<ParseJob> input;
    std::atomic<bool> kill{false};
    std::atomic<bool> busy{false};
    std::atomic<std::uint8_t> state{psCreated};

    void setState(State s)
    {
        // exchange returns the previous state, so setting the same state again does not call
        // onState.
        if (state.exchange(s) == s)
            return;
        if (onState)
            onState(s);
    }

    Ref<IVNTConnection> newConnection(IVNTDefinition *def)
    {
        return source ? source(def) : parseCloneFromManager(def);
    }

    std::string namePart(IVNTConnection &c, const std::string &qualified)
    {
        std::string server, database, owner, name;
        // A name that cannot be taken apart is kept as written rather than lost.
        if (c.UnquoteQualifier(qualified, server, database, owner, name) && !name.empty())
            return name;
        return qualified;
    }

    // The records of one statement; empty when the analyser cannot name its objects.
    std::vector<TParseRec> parse(const ParseJob &job)
    {
        std::vector<TParseRec> out;
        const Layout layout = layoutOf(job.kind);
        if (layout == Layout::None)
            return out;
        Ref<IVNTConnection> c = newConnection(job.def.get());
        if (!c)
            return out;
        TAnalyser *a = c->GetAnalyser();
        // The kill flag is read after the analysis, so a result that arrives after Kill is
        // dropped.
        if (!a || !a->Analyse(job.text, job.kind) || kill)
            return out;
        const TStringList &first = a->Tables, &second = a->OldNames, &third = a->Names;
        // Each entry of Names gives one record; the other two lists only add to it by position.
        for (int i = 0; i < third.Count(); ++i) {
            TParseRec r;
            r.Definition = job.def;
            r.Kind = job.kind;
            r.ObjectId = job.extra;
            r.Database = job.database;
            switch (layout) {
            case Layout::Plain:
                r.ObjectName = namePart(*c, third[i]);
                break;
            case Layout::Rename:
                // ObjectName takes the old name and SecondName the new one. If the analyser gave
                // fewer old names than new ones, the old name stays empty.
                r.ObjectName = i < second.Count() ? namePart(*c, second[i]) : std::string();
                r.SecondName = namePart(*c, third[i]);
                break;
            case Layout::Trigger:
                r.ObjectName = namePart(*c, third[i]);
                // The database named with the trigger or its table; unnamed: the statement's own.
                if (second.Count() == i + 1 && !second[i].empty())
                    r.Database = namePart(*c, second[i]);
                // The table is used only when the list ends at this entry, as with one trigger and
                // one table. Its name is kept as the analyser gave it, qualifier included.
                if (first.Count() == i + 1)
                    r.SecondName = first[i];
                break;
            case Layout::Database:
                r.ObjectName = namePart(*c, third[i]);
                // Here the named object is the database itself, so it replaces the one the
                // statement ran in, and the reported id is cleared.
                r.Database = r.ObjectName;
                r.ObjectId = 0;
                break;
            case Layout::None:
                break;
            }
            r.Database = CutUtf8(r.Database, kDatabaseChars);
            r.ObjectName = CutUtf8(r.ObjectName, kNameChars);
            r.SecondName = CutUtf8(r.SecondName, kSecondChars);
            out.push_back(std::move(r));
        }
        return out;
    }

    void lookUpId(TParseRec &r)
    {
        // Only created objects need an id lookup, and a created database is left with the id it
        // was reported with.
        if (TreeChangeOf(r.Kind) != TTreeChange::AddNode || r.Kind == kCreateDatabase)
            return;
        Ref<IVNTConnection> c = newConnection(r.Definition.get());
        if (!c)
            return;
        if (!c->GetConnected() && c->connect("", 0) != 0)
            return; // the record keeps the engine's value
        if (c->SelectDB(r.Database) == 0) {
            // The id starts with the value from the statement report, so that value stays if the
            // lookup sets nothing.
            int id = r.ObjectId;
            c->GetObjID(ObjectKindOf(r.Kind), r.ObjectName, id);
            r.ObjectId = id;
        }
        c->Disconnect();
    }

    void send(std::vector<TParseRec> &records)
    {
        setState(psSending);
        for (TParseRec &r : records) {
            // Tested before every record, since each lookup may have to open a connection of its
            // own.
            if (kill)
                break;
            if (!event)
                continue;
            try {
                lookUpId(r);
            } catch (...) {
                // the record is delivered with the engine's value
            }
            r.ServerName = CutUtf8(r.Definition ? r.Definition->GetName() : std::string(), kNameChars);
            // An exception thrown by the receiver ends this job with its remaining records; run
            // catches it and carries on.
            event(r);
        }
    }

    void run()
    {
        busy = false;
        setState(psIdle);
        for (;;) {
            ParseJob job;
            {
                std::unique_lock l(lock);
                // The predicate covers jobs queued before the thread started as well as spurious
                // wakeups.
                cv.wait(l, [&] { return kill.load() || !input.empty(); });
                // Kill wins over waiting jobs: whatever is still queued is not processed.
                if (kill)
                    break;
                job = std::move(input.front());
                input.pop_front();
                // Set under the same lock as the pop, so Idle never sees an empty queue while the
                // job just taken looks finished.
                busy = true;
            }
            setState(psTaken);
            try {
                std::vector<TParseRec> records = parse(job);
                if (!records.empty())
                    send(records);
            } catch (...) {
                // A failing analysis ends this job only; the tracker goes on.
            }
            {
                std::unique_lock l(lock);
                // Only Kill shortens the pause. A new job also wakes the wait, but the predicate
                // stays false and the rest of the time is waited out. busy stays set meanwhile, so
                // Idle turns true only after the pause.
                cv.wait_for(l, std::chrono::milliseconds(pauseMs), [&] { return kill.load(); });
                busy = false;
            }
            setState(psIdle);
        }
        setState(psEnding);
    }
};

TParseThread::TParseThread(TEvent event, TConnectionSource source) : m(std::make_shared<Impl>())
{
    m->event = std::move(event);
    m->source = std::move(source);
}

TParseThread::~TParseThread()
{
    // Kill has to come first, or join would wait forever on an idle thread. A running analysis or
    // connection attempt is not interrupted, so join can take as long as that does. The object
    // must not be destroyed from one of its own callbacks, as a thread cannot join itself.
    Kill();
    if (m_thread.joinable())
        m_thread.join();
}

void TParseThread::SetPause(int ms) { m->pauseMs = ms; }
void TParseThread::SetOnState(std::function<void(State)> f) { m->onState = std::move(f); }

void TParseThread::Start()
{
    // A second call does nothing, even after Kill, because the ended thread stays joinable until
    // the destructor joins it.
    if (m_thread.joinable())
        return;
    auto impl = m;
    m_thread = std::thread([impl] { impl->run(); });
}

void TParseThread::AddStmt(Ref<IVNTDefinition> definition, const std::string &database, const std::string &text,
                           int kind, int extra)
{
    ParseJob j;
    j.def = std::move(definition);
    j.database = database;
    // Removes leading blanks. For a blank text the search gives npos, which min turns into the
    // size, so substr returns an empty string instead of throwing.
    j.text = text.substr(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    j.kind = kind;
    j.extra = extra;
    std::lock_guard g(m->lock);
    m->input.push_back(std::move(j));
    m->cv.notify_all();
}

void TParseThread::Kill()
{
    std::lock_guard g(m->lock);
    // Set under the lock so that the change cannot fall between the thread's test of the predicate
    // and its sleep, where the wakeup would be lost.
    m->kill = true;
    m->cv.notify_all();
}

TParseThread::State TParseThread::GetState() const { return static_cast<State>(m->state.load()); }

bool TParseThread::Idle() const
{
    // Queue and busy are read under one lock, matching run, which changes them together when it
    // takes a job. Jobs left behind by Kill keep this false.
    std::lock_guard g(m->lock);
    return m->input.empty() && !m->busy;
}

} // namespace vnt
