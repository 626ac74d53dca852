#include "platform/environment.hpp"
#include "tests/unit/platform/scoped_env.hpp"

#include <gtest/gtest.h>

TEST(EnvironmentValue, TellsAnEmptyVariableFromAnUnsetOne)
{
    {
        ScopedEnv set("TALLOWMERE_ENVIRONMENT_TEST", "a value");
        EXPECT_EQ(environment_value("TALLOWMERE_ENVIRONMENT_TEST"), "a value");
    }
    {
        ScopedEnv empty("TALLOWMERE_ENVIRONMENT_TEST", "");
        EXPECT_EQ(environment_value("TALLOWMERE_ENVIRONMENT_TEST"), "");
    }
    ScopedEnv unset("TALLOWMERE_ENVIRONMENT_TEST", std::nullopt);
    EXPECT_EQ(environment_value("TALLOWMERE_ENVIRONMENT_TEST"), std::nullopt);
}

TEST(SearchPathFolders, KeepsEveryPieceInOrderEmptyOnesIncluded)
{
    using Folders = std::vector<std::string_view>;
    EXPECT_EQ(search_path_folders("/usr/bin:/bin"), (Folders { "/usr/bin", "/bin" }));
    EXPECT_EQ(search_path_folders(":/bin::"), (Folders { "", "/bin", "", "" }));
    EXPECT_EQ(search_path_folders(""), (Folders { "" }));
}
