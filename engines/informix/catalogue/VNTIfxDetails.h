#pragma once
// The Informix engine's detail factory: the property records of every Informix
// object kind and of an Informix server definition, with their entries, captions,
// types, lengths, defaults and value lists.
#include "core/VNTDBDetailFactory.h"
#include "core/VNTDBManager.h"

#include <span>
#include <string>

namespace vnt {

class TVNTIfxDBDetailFactory : public TVNTDBDetailFactory {
public:
    int CmpDetail(IVNTDetailData *a, IVNTDetailData *b) override;

    void InitConstrData(IVNTDetailData *r) override;
    void InitConstrLanguage(IVNTDetailData *r) override;
    void InitFieldData(IVNTDetailData *r) override;
    void InitFieldLanguage(IVNTDetailData *r) override;
    void InitFuncData(IVNTDetailData *r) override;
    void InitFuncLanguage(IVNTDetailData *r) override;
    void InitIndexColData(IVNTDetailData *r) override;
    void InitIndexColLanguage(IVNTDetailData *r) override;
    void InitIndexData(IVNTDetailData *r) override;
    void InitIndexLanguage(IVNTDetailData *r) override;
    void InitObiData(IVNTDetailData *r) override;
    void InitProcData(IVNTDetailData *r) override;
    void InitProcLanguage(IVNTDetailData *r) override;
    void InitSeqData(IVNTDetailData *r) override;
    void InitSeqLanguage(IVNTDetailData *r) override;
    void InitSynData(IVNTDetailData *r) override;
    void InitSynLanguage(IVNTDetailData *r) override;
    void InitSettingsData(IVNTDetailData *r) override;
    void InitSettingsLanguage(IVNTDetailData *r) override;
    void InitTableData(IVNTDetailData *r) override;
    void InitTableLanguage(IVNTDetailData *r) override;
    void InitTrigData(IVNTDetailData *r) override;
    void InitTrigLanguage(IVNTDetailData *r) override;
    void InitUserData(IVNTDetailData *r) override;
    void InitUserLanguage(IVNTDetailData *r) override;
    void InitViewData(IVNTDetailData *r) override;
    void InitViewLanguage(IVNTDetailData *r) override;

    std::string GetConnID() override { return "INFORMIX_DRIVER"; }
    static const TVNTDetFactoryClass &Class();

    // The version the lengths follow: the bound connection's, or the one set here
    // when the factory has no connection.
    void SetServerVersion(int version) { m_version = version; }
    int ServerVersion();
    // A text in the current language, else its built-in default.
    std::string Text(int id);

    struct EntryDef;
    struct KindDef;

private:
    void fill(IVNTDetailData *r, const KindDef &kind);
    void language(IVNTDetailData *r, const KindDef &kind);

    int m_version = -1;
};

// The 67 qualifier texts ("YEAR TO FRACTION(5)" .. "FRACTION(5) TO FRACTION(5)", " "), joined by ",".
std::string IfxQualifierList();

} // namespace vnt
