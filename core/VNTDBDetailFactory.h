#pragma once
// Base of every engine's detail factory: knows the object-kind keys, routes each
// to its pair of operations (entries, captions) and keeps the list of the
// records it made. Engines override the pairs they offer.
#include "core/VNTObjFactory.h"
#include "core/VNTObject.h"
#include "core/interfaces/IVNTDBDetailFactory.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vnt {

class TVNTConnection;
class TVNTDetailData;
class TVNTDBDetailFactory;

using TVNTFactoryEvent = std::function<void(TVNTDBDetailFactory *sender)>;

class TVNTDBDetailFactory : public TVNTObject, public virtual IVNTDBDetailFactory {
public:
    // The kind keys, in the order InitDetailData tests them.
    static const std::vector<std::string> &KindKeys();

    int CmpDetail(IVNTDetailData *a, IVNTDetailData *b) override;
    bool InitDetailData(IVNTDetailData *r, const std::string &kind) override;
    Ref<IVNTDetailData> CreateDetailData(const std::string &kind) override;
    void InitLanguage() override;

    // Each data operation sets the kind name; each language operation does nothing.
    void InitConstrData(IVNTDetailData *r) override;
    void InitConstrLanguage(IVNTDetailData *r) override;
    void InitEngineData(IVNTDetailData *r) override;
    void InitEngineLanguage(IVNTDetailData *r) override;
    virtual void InitEventData(IVNTDetailData *r);
    virtual void InitEventLanguage(IVNTDetailData *r);
    void InitFieldData(IVNTDetailData *r) override;
    void InitFieldLanguage(IVNTDetailData *r) override;
    void InitFuncData(IVNTDetailData *r) override;
    void InitFuncLanguage(IVNTDetailData *r) override;
    void InitIndexColData(IVNTDetailData *r) override;
    void InitIndexColLanguage(IVNTDetailData *r) override;
    void InitIndexData(IVNTDetailData *r) override;
    void InitIndexLanguage(IVNTDetailData *r) override;
    void InitObiData(IVNTDetailData *r) override;
    void InitObiLanguage(IVNTDetailData *r) override;
    virtual void InitPluginData(IVNTDetailData *r);
    virtual void InitPluginLanguage(IVNTDetailData *r);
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

    // The record class to make (the generic record here).
    virtual TVNTClassRef GetDetailClass();
    // The engine's driver id ("INFORMIX_DRIVER", "MYSQL_DRIVER", "DUMMY_DRIVER").
    virtual std::string GetConnID() = 0;

    // The connection the DB manager gave the factory; not counted.
    TVNTConnection *GetConnection() const { return m_connection; }
    void SetConnection(TVNTConnection *connection) { m_connection = connection; }
    // The driver ids of the registered engines without the null driver, joined by
    // "," (the value list of a settings record's DRIVERNAME).
    static std::string DriverIds();
    // The text of an id from the language service; each is looked up once while
    // the service's texts stay the same (a record asks for every caption it has).
    std::string LocText(int id) const;
    // Records call this when they are destroyed.
    void RemoveDetail(TVNTDetailData *record);
    // Called with the factory when it is destroyed.
    void SetOnDestroy(TVNTFactoryEvent e) { m_onDestroy = std::move(e); }
    int LiveRecordCount();

protected:
    ~TVNTDBDetailFactory() override;
    void *GetInterface(const Guid &iid) override;

private:
    using DataOp = void (TVNTDBDetailFactory::*)(IVNTDetailData *);
    struct Kind {
        const char *key;
        DataOp data;
        DataOp language;
    };
    static const Kind kKinds[];

    TVNTConnection *m_connection = nullptr;
    mutable std::mutex m_textsLock;
    mutable std::uint64_t m_textsGeneration = ~std::uint64_t(0);
    mutable std::unordered_map<int, std::string> m_texts;
    // Records are made and freed from worker threads as well.
    std::recursive_mutex m_recordsLock;
    std::vector<TVNTDetailData *> m_records;
    TVNTFactoryEvent m_onDestroy;
};

} // namespace vnt
