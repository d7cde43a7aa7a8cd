#pragma once
// Scope guards over a session's state, the one owner of every change of it.
//
// What a span of work changes of its session (errors reported or not, settings
// such as the SQL mode, the isolation or the lock mode, the database, "none"
// included) it changes through a TSessionKeep and comes back when the span is
// left, by a return or an exception, so that no path leaves the session quiet,
// under another mode or in another database. Each engine's session derives from
// TVNTSessionState and builds the statements itself; no other code writes them.
//
// A span never crosses a renewed session: while one is open (a TSessionSpan, a
// TSessionKeep is one too) the engine refuses every statement that would run in
// another session than the one the span began in, and a session found lost is
// not made anew until the span has ended. What the span changed of the lost
// session went with it: nothing is put back into the new one.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vnt {

// One named setting of a session and its value; no value: the setting has none
// (NULL).
struct TVNTSessionSetting {
    std::string name;
    std::optional<std::string> value;
};

// What a begin hook hands its caller to hold for a span (IVNTConnectionMeta::
// BeginChangeSend, IVNTUserRights::BeginUserScript, IVNTConnection::
// BeginSessionSpan): the span ends when it goes.
class TVNTSessionSpan {
public:
    virtual ~TVNTSessionSpan() = default;
};

class TVNTSessionState {
public:
    // Whether the errors of the session's statements are reported now (no
    // TErrorsQuiet of the session lives).
    bool ErrorsReported() const { return m_errorsOff == 0; }

    // The session's generation: a session made anew (after a loss) has another.
    virtual int SessionGeneration() const { return 0; }
    // The session is known to be gone and not made anew yet.
    virtual bool SessionKnownLost() const { return false; }
    // Whether a span is open on the session.
    bool InSpan() const { return m_spans.load() > 0; }
    // Whether a span is open whose session is gone (lost, or made anew since it
    // began): a statement now would run in another session and must not.
    bool SpanSessionGone() const
    {
        return InSpan() && (SessionKnownLost() || SessionGeneration() != m_spanGeneration.load());
    }

    // Reads the value of each setting named in `settings` and, with `database`,
    // the session's database ("" for none). false when they could not be read.
    // The engine's own names: MySQL's session variables; Informix's "isolation"
    // and "exclusive".
    virtual bool ReadSessionSettings(std::vector<TVNTSessionSetting> &settings, std::string *database) = 0;
    // Puts settings read before back, the database (when given; "" for none)
    // first. Quiet and best effort: it runs while a scope is left.
    virtual void PutSessionSettings(const std::vector<TVNTSessionSetting> &settings,
                                    const std::string *database) = 0;

protected:
    TVNTSessionState() = default;
    ~TVNTSessionState() = default;
    TVNTSessionState(const TVNTSessionState &) = delete;
    TVNTSessionState &operator=(const TVNTSessionState &) = delete;

    // Gives the session `settings` and, when given, the database ("" for none),
    // the database first; 0 or the engine's code, with its errors reported as the
    // session reports them. Only the guards call it.
    virtual int WriteSessionSettings(const std::vector<TVNTSessionSetting> &settings, const std::string *database)
    {
        PutSessionSettings(settings, database);
        return 0;
    }
    // Before a span begins: a session found gone is made anew here, between spans.
    virtual void CheckBeforeSpan() {}
    // A span whose session was lost ends: a new session is made in `database`
    // (the one the span found), not in the one the span had moved to.
    virtual void SpanLostIn(const std::string &database) { (void)database; }
    // Why the last read of settings failed (it ran quiet), reported now; the code.
    virtual int ReadFailure() { return kSettingsNotRead; }
    static constexpr int kSettingsNotRead = -41;

private:
    friend class TErrorsQuiet;
    friend class TSessionSpan;
    friend class TSessionKeep;
    friend int GiveOwnSession(TVNTSessionState &session, const std::vector<TVNTSessionSetting> &settings);
    void DisableErrors() { ++m_errorsOff; }
    void EnableErrors() { --m_errorsOff; }
    int m_errorsOff = 0;
    // Spans open now and the generation the outermost began in; read by any
    // thread that asks the session (the connection's lock is not always held
    // where a span is made or ends).
    std::atomic<int> m_spans{0};
    std::atomic<int> m_spanGeneration{0};
};

// The errors of the session's statements are not reported while it lives; the
// caller reads them (code, last error text) where it wants them. Nests.
class TErrorsQuiet {
public:
    explicit TErrorsQuiet(TVNTSessionState &session) : m_session(session) { m_session.DisableErrors(); }
    ~TErrorsQuiet() { m_session.EnableErrors(); }
    TErrorsQuiet(const TErrorsQuiet &) = delete;
    TErrorsQuiet &operator=(const TErrorsQuiet &) = delete;

private:
    TVNTSessionState &m_session;
};

// Runs `work` with the session's errors quiet and answers what it answers.
template <class F>
decltype(auto) Quietly(TVNTSessionState &session, F &&work)
{
    TErrorsQuiet quiet(session);
    return std::forward<F>(work)();
}

// A span of several statements that belong together in one session. Nests: the
// outermost span's session counts.
class TSessionSpan : public TVNTSessionSpan {
public:
    explicit TSessionSpan(TVNTSessionState &session) : m_session(session)
    {
        if (m_session.m_spans.load() == 0)
            m_session.CheckBeforeSpan();
        m_generation = m_session.SessionGeneration();
        if (m_session.m_spans.fetch_add(1) == 0)
            m_session.m_spanGeneration = m_generation;
    }
    ~TSessionSpan() override { m_session.m_spans.fetch_sub(1); }
    TSessionSpan(const TSessionSpan &) = delete;
    TSessionSpan &operator=(const TSessionSpan &) = delete;

    // Whether the session is still the one the span began in.
    bool SessionKept() const { return !m_session.SpanSessionGone() && m_session.SessionGeneration() == m_generation; }

protected:
    TVNTSessionState &m_session;

private:
    int m_generation = 0;
};

// A session the program made for itself and ends itself (a worker's): it gets
// settings for good, without a way back.
inline int GiveOwnSession(TVNTSessionState &session, const std::vector<TVNTSessionSetting> &settings)
{
    return session.WriteSessionSettings(settings, nullptr);
}

// Named settings (and with `database` the session's database) read when it is
// made and put back as they were when it goes, the database first; what the span
// gives the session goes through Set and UseDatabase. A span of its own: after a
// loss nothing runs in the new session, and nothing is put back there.
class TSessionKeep : public TSessionSpan {
public:
    TSessionKeep(TVNTSessionState &session, const std::vector<std::string> &names, bool database = false);
    // A keep of settings the caller read already (no second read).
    static std::unique_ptr<TSessionKeep> AsRead(TVNTSessionState &session, std::vector<TVNTSessionSetting> read);
    ~TSessionKeep() override;
    TSessionKeep(const TSessionKeep &) = delete;
    TSessionKeep &operator=(const TSessionKeep &) = delete;

    // Whether the values were read (else nothing is put back).
    bool Read() const { return m_read; }
    // The value read of `name`; none when it was not read or has none.
    std::optional<std::string> Value(const std::string &name) const;
    // Gives the session these values for the span; a name not kept yet is read
    // first. 0 or the engine's code; where the values before could not be read,
    // the read's failure, and nothing is changed that could not come back.
    int Set(const std::vector<TVNTSessionSetting> &settings);
    int Set(const std::string &name, std::optional<std::string> value) { return Set({{name, std::move(value)}}); }
    // Makes `database` the session's for the span ("" for none); the keep must
    // have been made with `database`.
    int UseDatabase(const std::string &database);

private:
    struct TAsRead {};
    TSessionKeep(TAsRead, TVNTSessionState &session, std::vector<TVNTSessionSetting> read);

    std::vector<TVNTSessionSetting> m_settings;
    std::string m_database;
    bool m_withDatabase = false;
    bool m_read = false;
};

inline TSessionKeep::TSessionKeep(TVNTSessionState &session, const std::vector<std::string> &names, bool database)
    : TSessionSpan(session), m_withDatabase(database)
{
    for (const auto &n : names)
        m_settings.push_back({n, std::nullopt});
    TErrorsQuiet quiet(m_session);
    m_read = m_session.ReadSessionSettings(m_settings, m_withDatabase ? &m_database : nullptr);
}

inline TSessionKeep::TSessionKeep(TAsRead, TVNTSessionState &session, std::vector<TVNTSessionSetting> read)
    : TSessionSpan(session), m_settings(std::move(read)), m_read(true)
{
}

inline std::unique_ptr<TSessionKeep> TSessionKeep::AsRead(TVNTSessionState &session, std::vector<TVNTSessionSetting> read)
{
    return std::unique_ptr<TSessionKeep>(new TSessionKeep(TAsRead{}, session, std::move(read)));
}

inline TSessionKeep::~TSessionKeep()
{
    // A session lost meanwhile took the span's changes with it; the new one
    // never had them, and is made in the database the span found.
    if (!m_read)
        return;
    if (!SessionKept()) {
        if (m_withDatabase)
            m_session.SpanLostIn(m_database);
        return;
    }
    TErrorsQuiet quiet(m_session);
    try {
        m_session.PutSessionSettings(m_settings, m_withDatabase ? &m_database : nullptr);
    } catch (...) {
        // Putting back is the last thing a scope does; a log write that throws
        // must not end the program while it unwinds.
    }
}

inline std::optional<std::string> TSessionKeep::Value(const std::string &name) const
{
    if (m_read)
        for (const auto &s : m_settings)
            if (s.name == name)
                return s.value;
    return std::nullopt;
}

inline int TSessionKeep::Set(const std::vector<TVNTSessionSetting> &settings)
{
    if (!m_read)
        return m_session.ReadFailure();
    std::vector<TVNTSessionSetting> missing;
    for (const auto &s : settings) {
        bool kept = false;
        for (const auto &k : m_settings)
            kept = kept || k.name == s.name;
        if (!kept)
            missing.push_back({s.name, std::nullopt});
    }
    if (!missing.empty()) {
        TErrorsQuiet quiet(m_session);
        if (!m_session.ReadSessionSettings(missing, nullptr))
            return m_session.ReadFailure();
        m_settings.insert(m_settings.end(), missing.begin(), missing.end());
    }
    return m_session.WriteSessionSettings(settings, nullptr);
}

inline int TSessionKeep::UseDatabase(const std::string &database)
{
    if (!m_read || !m_withDatabase)
        return m_session.ReadFailure();
    return m_session.WriteSessionSettings({}, &database);
}

} // namespace vnt
