/*
 * Makes the property records of database objects and fills and captions them by kind. One table
 * pairs each kind key with a data and a language operation: creating a record runs the first, and
 * InitLanguage later finds the second by the key stored in the record. Records are listed by plain
 * pointer, so they must leave the list when they die, and the destructor cuts the link of those
 * that outlive the factory. The record list and the text cache have a lock each.
 */
#include "core/VNTDBDetailFactory.h"

#include "core/VNTDetailData.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTLanguage.h"

#include <algorithm>

namespace vnt {

// The operations are virtual, so a call through these pointers reaches the engine's override. The
// search runs from the top and the first equal key wins.
const TVNTDBDetailFactory::Kind TVNTDBDetailFactory::kKinds[] = {
    {kind::Eigenschaft, &TVNTDBDetailFactory::InitObiData, &TVNTDBDetailFactory::InitObiLanguage},
    {kind::IndexCol, &TVNTDBDetailFactory::InitIndexColData, &TVNTDBDetailFactory::InitIndexColLanguage},
    {kind::Index, &TVNTDBDetailFactory::InitIndexData, &TVNTDBDetailFactory::InitIndexLanguage},
    {kind::Feld, &TVNTDBDetailFactory::InitFieldData, &TVNTDBDetailFactory::InitFieldLanguage},
    {kind::Tabelle, &TVNTDBDetailFactory::InitTableData, &TVNTDBDetailFactory::InitTableLanguage},
    {kind::FuncProc, &TVNTDBDetailFactory::InitFuncData, &TVNTDBDetailFactory::InitFuncLanguage},
    {kind::ProcProc, &TVNTDBDetailFactory::InitProcData, &TVNTDBDetailFactory::InitProcLanguage},
    {kind::Sequence, &TVNTDBDetailFactory::InitSeqData, &TVNTDBDetailFactory::InitSeqLanguage},
    {kind::Trigger, &TVNTDBDetailFactory::InitTrigData, &TVNTDBDetailFactory::InitTrigLanguage},
    {kind::Synonym, &TVNTDBDetailFactory::InitSynData, &TVNTDBDetailFactory::InitSynLanguage},
    {kind::Einstellungen, &TVNTDBDetailFactory::InitSettingsData, &TVNTDBDetailFactory::InitSettingsLanguage},
    {kind::User, &TVNTDBDetailFactory::InitUserData, &TVNTDBDetailFactory::InitUserLanguage},
    {kind::View, &TVNTDBDetailFactory::InitViewData, &TVNTDBDetailFactory::InitViewLanguage},
    {kind::DBEngine, &TVNTDBDetailFactory::InitEngineData, &TVNTDBDetailFactory::InitEngineLanguage},
    {kind::DBEvent, &TVNTDBDetailFactory::InitEventData, &TVNTDBDetailFactory::InitEventLanguage},
    {kind::DBPlugIn, &TVNTDBDetailFactory::InitPluginData, &TVNTDBDetailFactory::InitPluginLanguage},
    {kind::Constraint, &TVNTDBDetailFactory::InitConstrData, &TVNTDBDetailFactory::InitConstrLanguage},
};

// Built from kKinds on the first call, so the keys follow the routing table by themselves.
const std::vector<std::string> &TVNTDBDetailFactory::KindKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const Kind &kind : kKinds)
            k.emplace_back(kind.key);
        return k;
    }();
    return keys;
}

TVNTDBDetailFactory::~TVNTDBDetailFactory()
{
    {
        std::lock_guard g(m_recordsLock);
        for (TVNTDetailData *r : m_records)
            r->SetFactory(nullptr);
        m_records.clear();
    }
    // The list lock is released by now. The DB manager's handler takes the manager's lock, and
    // TVNTDBManager::InitLanguage takes that lock before this one, so calling the handler earlier
    // could deadlock.
    m_connection = nullptr;
    // The engine's part of the object is already destroyed, so the handler may use the pointer to
    // identify the factory but not to ask for its driver id.
    if (m_onDestroy)
        m_onDestroy(this);
}

void *TVNTDBDetailFactory::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTDBDetailFactory>(this, iid))
        return p;
    return TVNTObject::GetInterface(iid);
}

int TVNTDBDetailFactory::CmpDetail(IVNTDetailData *, IVNTDetailData *) { return 0; }

// Runs the data operation of the matching kind. An unknown kind returns false and leaves the
// record untouched.
bool TVNTDBDetailFactory::InitDetailData(IVNTDetailData *r, const std::string &kind)
{
    Ref<IVNTDetailData> hold(r);
    for (const Kind &k : kKinds)
        if (kind == k.key) {
            (this->*k.data)(r);
            return true;
        }
    return false;
}

TVNTClassRef TVNTDBDetailFactory::GetDetailClass() { return TVNTClassRef::Of<TVNTDetailData>(); }

Ref<IVNTDetailData> TVNTDBDetailFactory::CreateDetailData(const std::string &kind)
{
    TVNTObject *o = GetDetailClass().Create();
    auto *record = dynamic_cast<TVNTDetailData *>(o);
    if (!record) {
        Ref<TVNTObject> drop(o);
        return {};
    }
    // The reference is taken before anything else uses the record: InitDetailData takes and drops
    // one of its own, which must not be the last.
    Ref<IVNTDetailData> r(static_cast<IVNTDetailData *>(record));
    record->SetFactory(this);
    // An unknown kind still yields a record, marked vdzNew and listed like the others.
    if (!InitDetailData(r.get(), kind))
        r->SetZustand(vdzNew);
    // Listed once its entries are made, so a caption pass on another thread never
    // meets a half-built record.
    {
        std::lock_guard g(m_recordsLock);
        m_records.push_back(record);
    }
    return r;
}

void TVNTDBDetailFactory::InitLanguage()
{
    // The list stays locked for the whole walk, so no record leaves it meanwhile;
    // one whose last reference already went (it waits in RemoveDetail) is skipped.
    // No reference is taken: a record freed with FreeData on another thread must
    // see only its real holders.
    std::lock_guard g(m_recordsLock);
    for (TVNTDetailData *r : m_records) {
        if (r->GetRefCount() <= 0)
            continue;
        // Name0 holds the key that the data operation stored. A record whose name matches no row
        // is passed over.
        const std::string kind = r->GetName0();
        for (const Kind &k : kKinds)
            if (kind == k.key) {
                (this->*k.language)(r);
                break;
            }
    }
}

// Answers from the cache or asks the language service on a miss. The cache belongs to one
// generation of texts: when the number goes from 7 to 8, the next call empties it and notes 8.
std::string TVNTDBDetailFactory::LocText(int id) const
{
    // Read before the lookup. If the texts change from 7 to 8 while the service is being asked,
    // the final check compares 7 with 8 and the text is returned but not kept.
    const std::uint64_t generation = LocTextGeneration();
    {
        std::lock_guard g(m_textsLock);
        if (m_textsGeneration != generation) {
            m_texts.clear();
            m_textsGeneration = generation;
        } else if (auto it = m_texts.find(id); it != m_texts.end()) {
            return it->second;
        }
    }
    // Asked without the lock, so a slow lookup does not hold up other threads. Two threads may
    // look up the same id; emplace then keeps the first text.
    std::string text = vnt::LocText(id);
    std::lock_guard g(m_textsLock);
    // Kept only when no change came in between: it may be of the old texts.
    if (m_textsGeneration == generation && LocTextGeneration() == generation)
        m_texts.emplace(id, text);
    return text;
}

std::string TVNTDBDetailFactory::DriverIds()
{
    Ref<IVNTDBManager> manager;
    // A manager that cannot be had is no error here: the list stays empty and so does the result.
    try {
        manager = VNTGetInterface<IVNTDBManager>(false);
    } catch (...) {
    }
    TStringList drivers;
    if (manager)
        manager->ListDrivers(drivers);
    // Drivers X, A and B give "A,B": the loop starts at index 1, and the comma comes in from index
    // 2 on.
    std::string joined;
    // The first registered driver is the null driver.
    for (int i = 1; i < drivers.Count(); ++i)
        joined += (i > 1 ? "," : "") + drivers[i];
    return joined;
}

// Compares addresses only, as the record is already being destroyed. It searches from the end,
// where the newest records stand, and a record that was not listed yet is simply not found.
void TVNTDBDetailFactory::RemoveDetail(TVNTDetailData *record)
{
    std::lock_guard g(m_recordsLock);
    for (auto i = m_records.size(); i-- > 0;)
        if (m_records[i] == record) {
            m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// Includes a record whose last reference is gone but which still waits to leave the list.
int TVNTDBDetailFactory::LiveRecordCount()
{
    std::lock_guard g(m_recordsLock);
    return static_cast<int>(m_records.size());
}

// The key set here is what InitLanguage matches later. An engine's own data operation has to set
// it too, or its records get no captions.
#define VNT_KIND_PAIR(Name, Key)                                                                                      \
    void TVNTDBDetailFactory::Init##Name##Data(IVNTDetailData *r)                                                    \
    {                                                                                                                 \
        if (r)                                                                                                        \
            r->SetName0(Key);                                                                                         \
    }                                                                                                                 \
    void TVNTDBDetailFactory::Init##Name##Language(IVNTDetailData *) {}

// The first argument forms the method names, here InitConstrData and InitConstrLanguage; the
// second must be the key that kKinds pairs with them.
VNT_KIND_PAIR(Constr, kind::Constraint)
VNT_KIND_PAIR(Engine, kind::DBEngine)
VNT_KIND_PAIR(Event, kind::DBEvent)
VNT_KIND_PAIR(Field, kind::Feld)
VNT_KIND_PAIR(Func, kind::FuncProc)
VNT_KIND_PAIR(IndexCol, kind::IndexCol)
VNT_KIND_PAIR(Index, kind::Index)
VNT_KIND_PAIR(Obi, kind::Eigenschaft)
VNT_KIND_PAIR(Plugin, kind::DBPlugIn)
VNT_KIND_PAIR(Proc, kind::ProcProc)
VNT_KIND_PAIR(Seq, kind::Sequence)
VNT_KIND_PAIR(Syn, kind::Synonym)
VNT_KIND_PAIR(Settings, kind::Einstellungen)
VNT_KIND_PAIR(Table, kind::Tabelle)
VNT_KIND_PAIR(Trig, kind::Trigger)
VNT_KIND_PAIR(User, kind::User)
VNT_KIND_PAIR(View, kind::View)

#undef VNT_KIND_PAIR

} // namespace vnt
