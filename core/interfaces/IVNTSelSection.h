#pragma once
// One section of a selection definition: tables, criteria, WHERE clause or a
// whole SQL text, and its columns. A definition keyed with SEC_ names.
#include "core/interfaces/IVNTDefinition.h"

namespace vnt {

class IVNTSelColumns;

class IVNTSelSection : public virtual IVNTDefinition {
public:
    static constexpr Guid IID = "{5853AB1F-094B-4946-A0BE-566A70EA6108}"_guid;

    virtual int GetBezeichnung() = 0; // SEC_BEZEICHNUNG (text id)
    // Made on first request, the same collection afterwards.
    virtual Ref<IVNTSelColumns> GetColumns() = 0;
    virtual bool GetDistinct() = 0; // SEC_DISTINCT
    virtual std::string GetKriterien1() = 0; // SEC_KRITERIEN1
    virtual std::string GetKriterien2() = 0; // SEC_KRITERIEN2
    virtual int GetOptions() = 0; // SEC_OPTIONS
    virtual std::string GetTabellen() = 0; // SEC_TABELLEN
    virtual bool GetShowDeleted() = 0; // SEC_SHOWDELETED
    virtual std::string GetSQL() = 0; // SEC_SQL
    virtual int GetUebernahmeHint() = 0; // SEC_UEBERNAHMEHINT (text id)
    virtual int GetUebernahmeText() = 0; // SEC_UEBERNAHMETEXT (text id)
    virtual std::string GetWhereKlausel() = 0; // SEC_WHEREKLAUSEL
    virtual void SetBezeichnung(int v) = 0;
    virtual void SetDistinct(bool v) = 0;
    virtual void SetKriterien1(const std::string &v) = 0;
    virtual void SetKriterien2(const std::string &v) = 0;
    virtual void SetOptions(int v) = 0;
    virtual void SetTabellen(const std::string &v) = 0;
    virtual void SetShowDeleted(bool v) = 0;
    virtual void SetSQL(const std::string &v) = 0;
    virtual void SetUebernahmeHint(int v) = 0;
    virtual void SetUebernahmeText(int v) = 0;
    virtual void SetWhereKlausel(const std::string &v) = 0;
};

} // namespace vnt
