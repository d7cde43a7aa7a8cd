// The compare window's lean record copies: a copy answers like its source in
// every attribute, value, state and child, copies of one kind share one set of
// attributes, and a change to one copy never shows in another.
#include "core/VNTDetailData.h"
#include "core/VNTObject.h"
#include "core/VNTStringList.h"
#include "tools/VNTCompareRecord.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vnt;

namespace {

// The explicit cast selects the IVNTDetailData interface of the new object, so the Ref holds that
// interface and not the concrete class.
Ref<IVNTDetailData> NewPlainRecord()
{
    return Ref<IVNTDetailData>(static_cast<IVNTDetailData *>(TVNTObject::Create<TVNTDetailData>()));
}

// A column-like record: entries with differing attributes, some values set.
Ref<IVNTDetailData> ColumnRecord(const std::string &name, const std::string &type)
{
    Ref<IVNTDetailData> r = NewPlainRecord();
    r->SetName0("Feld");
    struct Entry {
        const char *items, *caption, *values, *hint, *alias;
        int typ, lengths;
        bool optional;
    };
    // The four entries get the indexes 0 to 3 and between them vary type, length, hint, alias and
    // optional flag. Tests rely on the count and on the names: the next entry added must land at
    // index 4.
    const Entry entries[] = {
        {"ColName", "Name", "", "The column's name", "", 1, 64, false},
        {"Typ", "Typ", "VARCHAR", "", "", 2, 30, false},
        {"CanNull", "NULL erlaubt", "1", "", "Ja,Nein", 3, 0, true},
        {"Comment", "Kommentar", "", "A note of some length beyond the inline buffer", "", 1, 255, true},
    };
    int index = 0;
    for (const Entry &e : entries) {
        TVNTDetailParam p;
        p.Items = e.items;
        p.ItemNames = e.caption;
        p.Values = e.values;
        p.Hint = e.hint;
        p.Alias = e.alias;
        // Only types 2 and 3 get a value list. The entry "Typ" has type 2 and so receives
        // "INT,BIGINT,VARCHAR", while "ColName" and "Comment" stay empty.
        p.Wertevorrat = e.typ == 2 ? "INT,BIGINT,VARCHAR" : e.typ == 3 ? "1,0" : "";
        p.Typ = e.typ;
        p.Lengths = e.lengths;
        p.Optional = e.optional;
        p.Index = index++;
        p.Max_Int = e.typ == 3 ? 1 : -1;
        r->AddParam(p);
    }
    r->SetNameField("ColName");
    r->SetIDField("ColName");
    // These values replace the ones from the table, so records built with other arguments differ
    // in values but not in attributes.
    r->SetValueByName("ColName", name);
    r->SetValueByName("Typ", type);
    r->SetStorageSize(4);
    r->SetOptStorageSize(8);
    // Setting a value moves a loaded record to vdzChanged and flags the entry, so state and flags
    // are put right only after the values are in. Done earlier, each record would start out as
    // changed.
    r->SetZustand(vdzLoaded);
    r->NotModified();
    return r;
}

// Everything a reader of a record can see, children included.
std::string Describe(IVNTDetailData *r)
{
    std::ostringstream out;
    out << r->GetName0() << "|" << r->GetNameField() << "|" << r->GetIDField() << "=" << r->GetIDValue() << "|"
        << r->GetNameValue() << "|" << r->GetOldName() << "|" << r->GetZustand() << "|" << r->GetStorageSize() << "/"
        << r->GetOptStorageSize() << "\n";
    for (int i = 0; i < r->GetCount(); ++i)
        out << r->GetItems(i) << ":" << r->GetItemNames(i) << ":" << r->GetValues(i) << ":" << r->GetAlias(i) << ":"
            << r->GetHint(i) << ":" << r->GetWertevorrat(i) << ":" << r->GetFremdfeldName(i) << ":" << r->GetMask(i)
            << ":" << r->GetStandard(i) << ":" << r->GetTyp(i) << ":" << r->GetLengths(i) << ":" << r->GetIndex(i)
            << ":" << r->GetBorder(i) << ":" << r->GetMax_Int(i) << ":" << r->GetMin_Int(i) << ":"
            << r->GetMax_Datum(i) << ":" << r->GetMin_Datum(i) << ":" << r->GetOptional(i)
            << r->GetPruefrelevant(i) << r->GetNeueWerte(i) << r->GetCheckValues(i) << r->IsModified(i)
            << r->GetModified(r->GetItems(i)) << "\n";
    // Children are described by recursion, so a difference at any depth changes the text of the
    // top record.
    for (int i = 0; i < r->GetChildCount(); ++i)
        out << "child " << r->ChildName(i) << " {" << Describe(r->GetChilds(i).get()) << "}\n";
    return out.str();
}

} // namespace

TEST(CompareRecordTest, ACopyAnswersLikeItsSourceAndAssignsAsIt)
{
    TCompareRecordPool pool;
    Ref<IVNTDetailData> index = ColumnRecord("ix", "INT");
    index->SetName0("Index");
    Ref<IVNTDetailData> key = ColumnRecord("a", "INT");
    // The child gets a Name0 of its own, so a copy that mixed up parent and child would show in
    // the text.
    key->SetName0("Index_Col");
    index->AddChild("a", key.get());
    index->SetZustand(vdzLoaded);
    // A value changed after loading: the flag and the state come along.
    Ref<IVNTDetailData> changed = ColumnRecord("b", "INT");
    changed->SetValueByName("Comment", "edited");

    const Ref<IVNTDetailData> plain = ColumnRecord("a", "INT");
    // The three sources cover a record without children, one with a child, and one with a value
    // changed after loading.
    for (IVNTDetailData *source : {plain.get(), index.get(), changed.get()}) {
        Ref<IVNTDetailData> copy = pool.Copy(source);
        // A null copy has to end the test here, since the following lines dereference it.
        ASSERT_TRUE(copy);
        EXPECT_EQ(Describe(copy.get()), Describe(source));
        // A copied child must point to the copied parent, not to the source's.
        for (int i = 0; i < copy->GetChildCount(); ++i)
            EXPECT_EQ(copy->GetChilds(i)->GetParentData().get(), copy.get());
        // The window hands a copy to its form's record as it would the source.
        Ref<IVNTDetailData> fromCopy = NewPlainRecord(), fromSource = NewPlainRecord();
        fromCopy->Assign(copy.get());
        fromSource->Assign(source);
        // Both sides went through Assign, so the check holds whether or not Assign carries over
        // every property.
        EXPECT_EQ(Describe(fromCopy.get()), Describe(fromSource.get()));
        // The count is one past the last valid index, here 4 for entries 0 to 3.
        EXPECT_THROW(copy->GetAlias(copy->GetCount()), EStringListError);
        FreeData(fromCopy);
        FreeData(fromSource);
        FreeData(copy);
    }
    // A null source gives an empty Ref and no exception.
    EXPECT_FALSE(pool.Copy(nullptr));
    FreeData(index);
}

TEST(CompareRecordTest, CopiesOfOneKindShareAttributesAndChangeAlone)
{
    TCompareRecordPool pool;
    std::vector<Ref<IVNTDetailData>> copies;
    // Even numbers get BIGINT and odd ones INT, so c0 and c1 differ in both name and type. Each
    // source is a temporary that the loop does not keep, so the copy has to stand without it.
    for (int i = 0; i < 50; ++i)
        copies.push_back(pool.Copy(ColumnRecord("c" + std::to_string(i), i % 2 ? "INT" : "BIGINT").get()));
    // Fifty copies with differing values still make one set, because values do not count towards
    // it.
    EXPECT_EQ(pool.LayoutCount(), 1u);
    // Another caption is another set.
    Ref<IVNTDetailData> other = ColumnRecord("x", "INT");
    // The caption has to change before the copy is made, as the pool sees the attributes at that
    // moment.
    other->SetItemNames(0, "Spaltenname");
    copies.push_back(pool.Copy(other.get()));
    EXPECT_EQ(pool.LayoutCount(), 2u);

    // Here a is c0 with type BIGINT and b is c1 with type INT. The vector keeps both alive while
    // the raw pointers are in use.
    IVNTDetailData *a = copies[0].get(), *b = copies[1].get();
    const std::string before = Describe(b);
    a->SetWertevorrat(a->IndexByName("Typ"), "INT");
    a->SetItemNames(a->IndexByName("Comment"), "Bemerkung");
    // This is a real change, from BIGINT to INT, which the state and flag checks below depend on.
    a->SetValueByName("Typ", "INT");
    EXPECT_EQ(a->GetWertevorrat(a->IndexByName("Typ")), "INT");
    EXPECT_EQ(a->GetItemNames(a->IndexByName("Comment")), "Bemerkung");
    EXPECT_EQ(a->GetZustand(), vdzChanged);
    EXPECT_TRUE(a->GetModified("Typ"));
    EXPECT_EQ(Describe(b), before) << "the other copy keeps its attributes";
    // Added entries are the copy's own as well.
    TVNTDetailParam extra;
    extra.Items = "Extra";
    extra.Values = "1";
    EXPECT_EQ(a->AddParam(extra), 4);
    // The entry was added as "Extra", so this also shows that lookup by name ignores case.
    EXPECT_EQ(a->GetValueByName("extra"), "1");
    EXPECT_EQ(b->IndexByName("Extra"), -1);
    for (auto &c : copies)
        FreeData(c);
}

// The window hands its forms copies of its kept copies: such a copy answers like
// the kept one, shares its set, and neither sees what is done to the other, also
// when the kept one has a set of its own that it changes afterwards.
TEST(CompareRecordTest, ACopyOfAKeptCopyAnswersAlikeAndLivesApart)
{
    TCompareRecordPool pool;
    Ref<IVNTDetailData> index = ColumnRecord("ix", "INT");
    index->SetName0("Index");
    Ref<IVNTDetailData> key = ColumnRecord("a", "INT");
    key->SetName0("Index_Col");
    index->AddChild("a", key.get());
    index->SetZustand(vdzLoaded);
    Ref<IVNTDetailData> ownSet = pool.Copy(ColumnRecord("o", "INT").get());
    // Changing a caption after copying gives this copy a set of its own, the third case in the
    // list below.
    ownSet->SetItemNames(0, "Spaltenname");
    // The last element refers to the same object as ownSet, so the loop at the end frees it and
    // ownSet needs no call of its own.
    Ref<IVNTDetailData> kept[] = {pool.Copy(index.get()), pool.Copy(ColumnRecord("c", "BIGINT").get()), ownSet};
    for (Ref<IVNTDetailData> &k : kept) {
        const std::size_t sets = pool.LayoutCount();
        const std::string before = Describe(k.get());
        Ref<IVNTDetailData> handed = pool.Copy(k.get());
        ASSERT_TRUE(handed);
        EXPECT_EQ(Describe(handed.get()), before);
        // Copying may add one set at most, which leaves room for a kept copy whose own set the
        // pool has not counted yet.
        EXPECT_LE(pool.LayoutCount(), sets + 1);
        for (int i = 0; i < handed->GetChildCount(); ++i) {
            EXPECT_EQ(handed->GetChilds(i)->GetParentData().get(), handed.get());
            // The child must be a separate object, or the edit to it below would reach the kept
            // copy.
            EXPECT_NE(handed->GetChilds(i).get(), k->GetChilds(i).get());
        }
        // TEXT differs from the INT and BIGINT used above, so a change leaking into the kept copy
        // or its child would alter its text.
        handed->SetValueByName("Typ", "TEXT");
        handed->SetWertevorrat(handed->IndexByName("Typ"), "TEXT");
        handed->SetItemNames(handed->IndexByName("Comment"), "Bemerkung");
        if (handed->GetChildCount() > 0)
            handed->GetChilds(0)->SetValueByName("Typ", "TEXT");
        EXPECT_EQ(Describe(k.get()), before);
        FreeData(handed);
        // Now the other direction: a fresh copy is taken first, then the kept one changes. The
        // text in before still fits, as the kept copy was just shown to be unaltered.
        handed = pool.Copy(k.get());
        k->SetItemNames(k->IndexByName("Comment"), "Notiz");
        k->SetValueByName("Typ", "DATE");
        EXPECT_EQ(Describe(handed.get()), before);
        FreeData(handed);
    }
    for (Ref<IVNTDetailData> &k : kept)
        FreeData(k);
    FreeData(index);
}
