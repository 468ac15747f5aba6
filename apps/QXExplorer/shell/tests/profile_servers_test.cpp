#include "profile_server_table.h"

#include <gtest/gtest.h>

namespace {

TEST(ProfileServers, ThirteenRowsInCreationOrderWithTheirStrings)
{
    const int32_t kTypes[] = {12, 13, 6, 14, 1, 1, 4, 5, 9, 10, 8, 15, 22};
    const uint32_t kIds[] = {61330, 61331, 61332, 61333, 61338, 61339, 61328, 61329, 61334, 61335, 61336, 61337, 50068};
    for (int i = 0; i < kProfileServerCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_ProfileServers[i].type, kTypes[i]);
        EXPECT_EQ(g_ProfileServers[i].nameId, kIds[i]);
        // the English string table holds the built-in names under the same ids
        CString loaded;
        EXPECT_TRUE(loaded.LoadString(g_ProfileServers[i].nameId));
        EXPECT_EQ(loaded, g_ProfileServers[i].name);
    }
}

} // namespace
