// Banks for the tests, as the editor writes them.
#pragma once

#include "bank/bank_file.h"
#include "test_support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The bytes of a bank of `questions` questions (unit "u"), written by
// SaveBankFile through a scratch file in the working directory.
inline std::string BankImage(int questions) {
    std::vector<BankRow> rows;
    for (int id = 1; id <= questions; ++id) rows.push_back({id, u"u", u"题", 2, u"", u""});
    EXPECT_TRUE(SaveBankFile(u"scratch.tiku", u"u", rows).ok);
    std::string bytes = ReadBytes("scratch.tiku");
    std::filesystem::remove("scratch.tiku");
    return bytes;
}

}  // namespace testing_support
