#pragma once
// Lean copies of property records for the compare window, which keeps both
// sides' records of every object it has shown for its whole life. The entries'
// attributes (captions, value lists, hints, sizes) are the same for every record
// of one kind; a pool keeps each distinct set once and its copies share it, so a
// copy holds little more than its values. A copy is a full record: changing an
// attribute gives it its own set first.
#include "core/interfaces/IVNTDetailData.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vnt {

struct TCompareLayout;

class TCompareRecordPool {
public:
    TCompareRecordPool();
    ~TCompareRecordPool();
    TCompareRecordPool(const TCompareRecordPool &) = delete;
    TCompareRecordPool &operator=(const TCompareRecordPool &) = delete;

    // A copy of `source` with its entries, values, state, children and links; null for null.
    Ref<IVNTDetailData> Copy(IVNTDetailData *source);
    // Distinct attribute sets kept.
    std::size_t LayoutCount() const;

private:
    std::shared_ptr<const TCompareLayout> Intern(std::shared_ptr<TCompareLayout> layout);
    std::unordered_map<std::size_t, std::vector<std::shared_ptr<const TCompareLayout>>> m_layouts;
};

} // namespace vnt
