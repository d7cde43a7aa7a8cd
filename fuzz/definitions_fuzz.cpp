// Stored definitions blocks (server definitions, selection sections with their
// columns, a columns block alone): a failed load leaves the collection as it
// was; a loaded block saved and loaded again saves to the same bytes; no two
// loaded definitions share a name (trimmed, without regard to case).
#include "fuzz/fuzz_check.h"

#include "core/VNTDef.h"
#include "core/interfaces/IVNTSelSection.h"

#include <QBuffer>


using namespace vnt;

namespace {

enum class Block { Servers, Sections, Columns };

Ref<IVNTDefinitions> NewCollection(Block block)
{
    switch (block) {
    case Block::Servers:
        return Ref<IVNTDefinitions>(TVNTObject::Create<TVNTDefinitions>());
    case Block::Sections:
        return Ref<IVNTDefinitions>(TVNTObject::Create<TVNTSelSections>());
    case Block::Columns:
        return Ref<IVNTDefinitions>(TVNTObject::Create<TVNTSelColumns>());
    }
    return {};
}

// Everything a collection holds, for "left as it was".
std::string Snapshot(const Ref<IVNTDefinitions> &defs)
{
    std::string out;
    for (int i = 0; i < defs->GetCount(); ++i) {
        auto d = defs->GetItems(i);
        out += d->GetParams().Text() + "#" + std::to_string(d->GetState()) + std::to_string(d->GetStyle()) + "\n";
        if (Ref<IVNTSelSection> sec = d.query<IVNTSelSection>())
            out += "{" + Snapshot(Ref<IVNTDefinitions>(sec->GetColumns())) + "}";
    }
    return out;
}

bool Load(const Ref<IVNTDefinitions> &defs, const QByteArray &bytes)
{
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    return defs->Load(b);
}

QByteArray Save(const Ref<IVNTDefinitions> &defs)
{
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    VNT_FUZZ_CHECK(defs->Save(b));
    return b.data();
}

// Names compared as the collection compares them (trimmed, without regard to case).
void CheckNamesDistinct(const Ref<IVNTDefinitions> &defs)
{
    for (int i = 0; i < defs->GetCount(); ++i) {
        auto d = defs->GetItems(i);
        for (int j = 0; j < i; ++j)
            VNT_FUZZ_CHECK(!SameDefinitionName(defs->GetItems(j)->GetName(), d->GetName()));
        if (Ref<IVNTSelSection> sec = d.query<IVNTSelSection>())
            CheckNamesDistinct(Ref<IVNTDefinitions>(sec->GetColumns()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Block block = static_cast<Block>(data[0] % 3);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // A collection that already holds a stored definition.
    auto held = NewCollection(block);
    auto keep = held->AddLoaded();
    keep->SetName("Keep");
    keep->SetAsString("HOSTNAME", "db1");
    const std::string before = Snapshot(held);
    if (!Load(held, bytes)) {
        VNT_FUZZ_CHECK(Snapshot(held) == before);
        return 0;
    }
    CheckNamesDistinct(held);

    // The block alone, saved and loaded again.
    auto fresh = NewCollection(block);
    VNT_FUZZ_CHECK(Load(fresh, bytes));
    const QByteArray saved = Save(fresh);
    auto again = NewCollection(block);
    VNT_FUZZ_CHECK(Load(again, saved));
    VNT_FUZZ_CHECK(Snapshot(again) == Snapshot(fresh));
    VNT_FUZZ_CHECK(Save(again) == saved);
    return 0;
}
