#pragma once
// An engine's maker of property records for its object kinds.
#include "core/interfaces/VNTIntfFwd.h"

#include <string>

namespace vnt {

class IVNTDBDetailFactory : public virtual IUnknown {
public:
    static constexpr Guid IID = "{A57CF565-0129-447A-9BCE-77D84274D82F}"_guid;

    // Order of children: negative when a sorts before b.
    virtual int CmpDetail(IVNTDetailData *a, IVNTDetailData *b) = 0;
    virtual void InitConstrData(IVNTDetailData *r) = 0;
    virtual void InitConstrLanguage(IVNTDetailData *r) = 0;
    // True when the kind key is one of the known kinds (exact comparison).
    virtual bool InitDetailData(IVNTDetailData *r, const std::string &kind) = 0;
    virtual void InitEngineData(IVNTDetailData *r) = 0;
    virtual void InitEngineLanguage(IVNTDetailData *r) = 0;
    virtual void InitIndexColData(IVNTDetailData *r) = 0;
    virtual void InitIndexColLanguage(IVNTDetailData *r) = 0;
    virtual void InitIndexData(IVNTDetailData *r) = 0;
    virtual void InitIndexLanguage(IVNTDetailData *r) = 0;
    virtual void InitFieldData(IVNTDetailData *r) = 0;
    virtual void InitFieldLanguage(IVNTDetailData *r) = 0;
    virtual void InitTableData(IVNTDetailData *r) = 0;
    virtual void InitTableLanguage(IVNTDetailData *r) = 0;
    virtual void InitFuncData(IVNTDetailData *r) = 0;
    virtual void InitFuncLanguage(IVNTDetailData *r) = 0;
    virtual void InitProcData(IVNTDetailData *r) = 0;
    virtual void InitProcLanguage(IVNTDetailData *r) = 0;
    virtual void InitSeqData(IVNTDetailData *r) = 0;
    virtual void InitSeqLanguage(IVNTDetailData *r) = 0;
    virtual void InitSettingsData(IVNTDetailData *r) = 0;
    virtual void InitSettingsLanguage(IVNTDetailData *r) = 0;
    virtual void InitTrigData(IVNTDetailData *r) = 0;
    virtual void InitTrigLanguage(IVNTDetailData *r) = 0;
    virtual void InitSynData(IVNTDetailData *r) = 0;
    virtual void InitSynLanguage(IVNTDetailData *r) = 0;
    virtual void InitObiData(IVNTDetailData *r) = 0;
    virtual void InitObiLanguage(IVNTDetailData *r) = 0;
    virtual void InitUserData(IVNTDetailData *r) = 0;
    virtual void InitUserLanguage(IVNTDetailData *r) = 0;
    virtual void InitViewData(IVNTDetailData *r) = 0;
    virtual void InitViewLanguage(IVNTDetailData *r) = 0;
    // Always a record; for an unknown kind key one without kind name and entries.
    virtual Ref<IVNTDetailData> CreateDetailData(const std::string &kind) = 0;
    // Re-reads the captions of every live record after a language change.
    virtual void InitLanguage() = 0;
};

} // namespace vnt
