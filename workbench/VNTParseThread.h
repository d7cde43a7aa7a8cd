#pragma once
// The DDL tracker of an editor frame: statements that create, drop or rename
// objects are analysed again in a thread of its own, each named object becomes a
// TParseRec (with the id of a created object looked up on a fresh connection),
// and the receiver is told. One job at a time, with a pause after each, so a
// burst of DDL does not flood the tree with refreshes.
#include "workbench/VNTTreeChanges.h"

#include <functional>
#include <memory>
#include <thread>

namespace vnt {

class TParseThread {
public:
    // A new, unconnected connection of the definition's engine.
    using TConnectionSource = std::function<Ref<IVNTConnection>(IVNTDefinition *definition)>;
    using TEvent = std::function<void(const TParseRec &record)>;

    enum State : std::uint8_t { psCreated = 0, psIdle = 1, psTaken = 2, psSending = 4, psEnding = 5 };

    // `event` runs in the tracker's thread.
    explicit TParseThread(TEvent event, TConnectionSource source = {});
    ~TParseThread();
    TParseThread(const TParseThread &) = delete;
    TParseThread &operator=(const TParseThread &) = delete;

    // Pause after each job in milliseconds (100 unless changed before Start).
    void SetPause(int ms);
    // Called with every change of the state, in the tracker's thread.
    void SetOnState(std::function<void(State)> f);
    void Start();
    // Any thread (the SQL thread's statement report): queues one statement.
    void AddStmt(Ref<IVNTDefinition> definition, const std::string &database, const std::string &text, int kind,
                 int extra);
    void Kill();
    State GetState() const;
    // No job queued or running.
    bool Idle() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m;
    std::thread m_thread;
};

// Cuts a UTF-8 text to at most `chars` characters.
std::string CutUtf8(const std::string &text, std::size_t chars);

} // namespace vnt
