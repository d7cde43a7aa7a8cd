// The engine contract's own headers stand on their own; node-kind mapping and typed flag sets.
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTCreateDBDialog.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDebugProc.h"

#include <gtest/gtest.h>

using namespace vnt;

TEST(ContractTest, ObjArt2ObjTypeTable)
{
    // The match is on the whole value. 0x100000 gives 1, and the same bit together with 0x80000000
    // gives 2, but the high bit alone gives 0, and so does 0x100001 with its one extra bit.
    struct Case {
        std::uint32_t bits;
        int type;
    } cases[] = {
        {0x100000, 1},      {0x80100000, 2},  {0x1000000, 3},   {0x81000000, 4},  {0x400000, 5},
        {0x80400000, 6},    {0x4000000, 7},   {0x10000000, 9},  {0x40000000, 11}, {0xC0000000, 12},
        {0x800, 13},        {0x1000, 16},     {0x80000, 16},    {0x200000, 16},   {0x800000, 16},
        {0x2000000, 16},    {0x8000000, 16},  {0x20000000, 16}, {0x80080000, 16}, {0x80200000, 16},
        {0x80800000, 16},   {0xA0000000, 16}, {0, 0},           {0x80000000, 0},  {0xFFFFFFFF, 0},
        {0x100001, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ObjArt2ObjType(c.bits), c.type) << std::hex << c.bits;
}

TEST(ContractTest, CapabilityFlagsAreTyped)
{
    TVNTObjectKinds k = TVNTObjectKind::Tables | TVNTObjectKind::Views;
    EXPECT_TRUE(k.Has(TVNTObjectKind::Views));
    EXPECT_FALSE(k.Has(TVNTObjectKind::Triggers));
    // Each flag is a single bit, so the set is their sum, 2 + 2048 = 2050.
    EXPECT_EQ(k.ToInt(), 2u + 2048u);
    EXPECT_EQ(TVNTProcFunctions::FromInt(0x20FB).Has(TVNTProcFunction::KillSession), true);
    EXPECT_EQ(TVNTProcFunctions::FromInt(0x20FB).Has(TVNTProcFunction::SingleUserMode), false);
    // Checked at compile time: if one flag set could pass for the other without a cast, this file
    // would no longer build.
    static_assert(!std::is_convertible_v<TVNTObjectKinds, TVNTProcFunctions>);
}
