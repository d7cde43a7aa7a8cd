#pragma once
// The engine's own change of its session (a drop or an emptying from the tree, a
// load, a backup, a restore), from before its first statement to its end. It
// does not begin where the session holds open work of its caller's
// (TVNTInformix::HoldsOpenWork): its commit or rollback would decide that work
// too. In a MODE ANSI database, where no statement is committed by itself, its
// end commits what it changed (a failure rolls it back), as a logged database
// holds each statement; elsewhere the end changes nothing. Spans nest: only the
// outermost one checks and ends. A span that may join a transaction the
// connection began (StartTransaction, TxStart) runs inside it and leaves its end
// to whoever began it; only the work of the caller's statements refuses it.
#include "engines/informix/VNTInformix.h"

namespace vnt {

class TIfxOwnWork {
public:
    enum TJoin { RefusesOpenWork, JoinsBegunTransaction };
    explicit TIfxOwnWork(TVNTInformix &c, TJoin join = RefusesOpenWork)
        : m_c(c), m_outer(c.m_ownWorkDepth++ == 0)
    {
        if (!m_outer || !c.HoldsOpenWork())
            return;
        if (join == JoinsBegunTransaction && c.m_inTransaction)
            m_joined = true;
        else
            m_refused = c.RefuseOpenWork();
    }
    ~TIfxOwnWork()
    {
        // Left by an exception: what it changed is taken back.
        if (Ends() && !m_ended)
            try {
                m_c.EndOwnWork(false);
            } catch (...) {
            }
        --m_c.m_ownWorkDepth;
    }
    TIfxOwnWork(const TIfxOwnWork &) = delete;
    TIfxOwnWork &operator=(const TIfxOwnWork &) = delete;

    // 0, or the code of the refusal, said already.
    int Refused() const { return m_refused; }
    // What the span changed so far is committed, for other sessions to read:
    // 0 or the commit's failure.
    int Commit() { return Ends() && !m_ended ? m_c.EndOwnWork(true) : 0; }
    // The end with the work's result `code`: committed after a success, rolled
    // back after a failure. The result, or the commit's failure.
    int End(int code)
    {
        if (!Ends() || m_ended)
            return code;
        m_ended = true;
        if (code != 0 && code != ifxrc::NoResultSet && code != rc::NoMoreRows) {
            m_c.EndOwnWork(false);
            return code;
        }
        const int committed = m_c.EndOwnWork(true);
        return committed != 0 ? committed : code;
    }

private:
    // Whether this span ends what it did (else an outer span or the opener of
    // the transaction it joined does).
    bool Ends() const { return m_outer && !m_refused && !m_joined; }

    TVNTInformix &m_c;
    const bool m_outer;
    int m_refused = 0;
    bool m_joined = false, m_ended = false;
};

} // namespace vnt
