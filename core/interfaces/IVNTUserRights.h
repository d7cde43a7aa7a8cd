#pragma once
// The rights one account holds on one object, read for the user administration.
// A connection whose engine manages accounts answers this interface.
#include "core/VNTSessionGuard.h"
#include "core/VNTStringList.h"
#include "core/interfaces/VNTUnknown.h"

#include <memory>
#include <string>

namespace vnt {

class IVNTDetailData;

class IVNTUserRights : public virtual IUnknown {
public:
    static constexpr Guid IID = "{3F5B8C21-9D47-4A6E-B1C3-7E2A0D9F4B15}"_guid;

    // Marks in the objects of `rights` (entries as ListDBRights gave them for the
    // kind) which rights `account` (a key of ListAccounts) holds on the object: 0 not held, otherwise the
    // engine's flags of where the right comes from. An object with an id (objId > 0;
    // for a column the column's number and its table's id in parentId) is read by
    // id, others by name (object, and for a column its table in parent).
    // `editable` turns false when the rights shown cannot be changed here.
    // 4 for kinds without rights.
    virtual int ShowAccountRights(const std::string &kind, const std::string &account, const std::string &object,
                                  const std::string &parent, int objId, int parentId, TStringList &rights,
                                  bool &editable) = 0;

    // The accounts of the server: `captions` as ListDBUser names them (with its
    // tags) and, at the same position in `keys`, the text that names that account
    // to this interface, LoadUserData, CreateDetailScript ("User"), CopyUser,
    // UserDBRight and ChangePW. A caption is for the eye only: two accounts may
    // share one (MySQL's host ":" user, when either holds a ":").
    virtual int ListAccounts(const std::string &mask, TStringList &captions, TStringList &keys) = 0;
    // The key of the account a "User" record names by its name fields (an account
    // being made in the window); empty when they name none yet.
    virtual std::string AccountOfRecord(IVNTDetailData *record) = 0;
    // True when ChangePW needs the account's current password (it logs in as it).
    virtual bool ChangePWNeedsOldPassword() = 0;
    // What ChangePW will do for `account`, one statement (or step) a line, the new
    // password masked: shown before anything runs.
    virtual void ChangePWShown(const std::string &account, TStringList &lines) = 0;
    // True when ChangePW makes `account`, new in the script just written: it runs
    // before that script, which gives the account its rights.
    virtual bool ChangePWMakesAccount(const std::string & /*account*/) { return false; }
    // Around the statements of a user script on this session, which run while the
    // caller holds `span`: none of them may make an account (a GRANT to an account
    // dropped meanwhile is refused, never answered with a new, open one). Answers 0
    // or the error that keeps the script from running; the span puts the session's
    // own settings back when it goes (empty where nothing was changed).
    virtual int BeginUserScript(std::unique_ptr<TVNTSessionSpan> &span) = 0;
    // After a user script ran: when `record` chose a database class for `account` and
    // the server holds another (a change made meanwhile by another session, or one the
    // server did not take), that class as the catalogue names it; else empty.
    virtual std::string ClassNotHeld(const std::string &account, IVNTDetailData *record) = 0;
};

} // namespace vnt
