#pragma once
// Scope guards over a session's state. What a span of work changes of its
// session (errors reported or not, settings such as the SQL mode, the
// database) comes back when the span is left, by a return or an exception, so
// that no path leaves the session quiet or under another mode. Each engine's
// session derives from TVNTSessionState.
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

// A span over which a session holds settings it was given for it; they go back
// when the span goes. A begin hook hands one to the caller, who holds it for the
// span.
class TVNTSessionSpan {
public:
    virtual ~TVNTSessionSpan() = default;
};

class TVNTSessionState {
public:
    // Whether the errors of the session's statements are reported now (no
    // TErrorsQuiet of the session lives).
    bool ErrorsReported() const { return m_errorsOff == 0; }

    // Reads the value of each setting named in `settings` and, with `database`,
    // the session's database ("" for none). false when they could not be read.
    // The engine's own names: MySQL's session variables; Informix's "isolation".
    virtual bool ReadSessionSettings(std::vector<TVNTSessionSetting> &settings, std::string *database) = 0;
    // Puts settings read before back, the database (when given and not empty)
    // first. Quiet and best effort: it runs while a scope is left.
    virtual void PutSessionSettings(const std::vector<TVNTSessionSetting> &settings,
                                    const std::string *database) = 0;

protected:
    TVNTSessionState() = default;
    ~TVNTSessionState() = default;
    TVNTSessionState(const TVNTSessionState &) = delete;
    TVNTSessionState &operator=(const TVNTSessionState &) = delete;

private:
    friend class TErrorsQuiet;
    void DisableErrors() { ++m_errorsOff; }
    void EnableErrors() { --m_errorsOff; }
    int m_errorsOff = 0;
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

// Named settings (and with `database` the session's database) read when it is
// made and put back as they were when it goes, the database first.
class TSessionKeep : public TVNTSessionSpan {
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

private:
    struct TAsRead {};
    TSessionKeep(TAsRead, TVNTSessionState &session, std::vector<TVNTSessionSetting> read);

    TVNTSessionState &m_session;
    std::vector<TVNTSessionSetting> m_settings;
    std::string m_database;
    bool m_withDatabase = false;
    bool m_read = false;
};

inline TSessionKeep::TSessionKeep(TVNTSessionState &session, const std::vector<std::string> &names, bool database)
    : m_session(session), m_withDatabase(database)
{
    for (const auto &n : names)
        m_settings.push_back({n, std::nullopt});
    TErrorsQuiet quiet(m_session);
    m_read = m_session.ReadSessionSettings(m_settings, m_withDatabase ? &m_database : nullptr);
}

inline TSessionKeep::TSessionKeep(TAsRead, TVNTSessionState &session, std::vector<TVNTSessionSetting> read)
    : m_session(session), m_settings(std::move(read)), m_read(true)
{
}

inline std::unique_ptr<TSessionKeep> TSessionKeep::AsRead(TVNTSessionState &session, std::vector<TVNTSessionSetting> read)
{
    return std::unique_ptr<TSessionKeep>(new TSessionKeep(TAsRead{}, session, std::move(read)));
}

inline TSessionKeep::~TSessionKeep()
{
    if (!m_read)
        return;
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

} // namespace vnt
