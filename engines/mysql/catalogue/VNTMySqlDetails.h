#pragma once
// The MySQL engine's detail factory: the property records of every MySQL object
// kind with their entries, captions, types, defaults and value lists.
#include "core/VNTDBDetailFactory.h"
#include "core/VNTDBManager.h"

namespace vnt {

class TVNTMySqlDBDetailFactory : public TVNTDBDetailFactory {
public:
    int CmpDetail(IVNTDetailData *a, IVNTDetailData *b) override;

    void InitConstrData(IVNTDetailData *r) override;
    void InitConstrLanguage(IVNTDetailData *r) override;
    void InitEngineData(IVNTDetailData *r) override;
    void InitEngineLanguage(IVNTDetailData *r) override;
    void InitEventData(IVNTDetailData *r) override;
    void InitEventLanguage(IVNTDetailData *r) override;
    void InitFieldData(IVNTDetailData *r) override;
    void InitFieldLanguage(IVNTDetailData *r) override;
    void InitFuncData(IVNTDetailData *r) override;
    void InitFuncLanguage(IVNTDetailData *r) override;
    void InitIndexColData(IVNTDetailData *r) override;
    void InitIndexColLanguage(IVNTDetailData *r) override;
    void InitIndexData(IVNTDetailData *r) override;
    void InitIndexLanguage(IVNTDetailData *r) override;
    void InitPluginData(IVNTDetailData *r) override;
    void InitPluginLanguage(IVNTDetailData *r) override;
    void InitProcData(IVNTDetailData *r) override;
    void InitProcLanguage(IVNTDetailData *r) override;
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

    std::string GetConnID() override { return "MYSQL_DRIVER"; }
    static const TVNTDetFactoryClass &Class();

    // The driver ids offered in the settings record (the manager's list without the null driver).
    std::string DriverList();
    // A text in the current language, else its built-in default.
    std::string Text(int id);

    // The entry and kind tables the records are made from.
    struct EntryDef;
    struct KindDef;

private:
    void fill(IVNTDetailData *r, const KindDef &kind);
    void language(IVNTDetailData *r, const KindDef &kind, bool aliases);
};

} // namespace vnt
