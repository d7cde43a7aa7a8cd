#pragma once
// One column of a selection definition: a definition keyed with COL_ names.
#include "core/interfaces/IVNTDefinition.h"

namespace vnt {

class IVNTSelColumn : public virtual IVNTDefinition {
public:
    static constexpr Guid IID = "{5853AB1F-094B-4946-A0BE-566A70EA6106}"_guid;

    virtual std::string GetAlias() = 0; // COL_ALIAS
    virtual int GetBezeichnung() = 0; // COL_BEZEICHNUNG (text id)
    virtual int GetBreite() = 0; // COL_BREITE
    virtual std::string GetFeldName() = 0; // COL_FELDNAME
    virtual std::string GetParameter() = 0; // COL_PARAMETER
    virtual int GetPosition() = 0; // COL_POSITION
    virtual bool GetShowDeleted() = 0; // COL_SHOWDELETED
    virtual char GetSort() = 0; // COL_SORT: first character, '\0' when empty
    virtual std::string GetTabelle() = 0; // COL_TABELLE
    virtual int GetTyp() = 0; // COL_TYP
    virtual void SetAlias(const std::string &v) = 0;
    virtual void SetBezeichnung(int v) = 0;
    virtual void SetBreite(int v) = 0;
    virtual void SetFeldName(const std::string &v) = 0;
    virtual void SetParameter(const std::string &v) = 0;
    virtual void SetPosition(int v) = 0;
    virtual void SetShowDeleted(bool v) = 0;
    virtual void SetSort(char v) = 0;
    virtual void SetTabelle(const std::string &v) = 0;
    virtual void SetTyp(int v) = 0;
};

} // namespace vnt
