// The example files committed in examples/: they are what make_examples
// writes, the bank reads back as its questions, and the text file imports.
#include "bank/bank_file.h"
#include "examples/generator/example_files.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"
#include "import/file_import.h"
#include "import/text_import.h"

#include "test_support.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;

namespace {

// Checks the committed examples from two sides: against a fresh run of the generator, and by
// reading them with the bank loader and the importers. Expected questions and answers come from
// the generator's own functions, such as ExampleRows, so apart from a few counts written out here,
// a changed example needs its files written again and no edit to these tests. The committed folder
// is only read, while generated files go to a scratch folder. The tests share no changing state
// and can run in any order.
const fs::path kCommitted = EXAMPLES_DIR;

fs::path Native(std::u16string_view name) { return fs::path(platform::NativePath(name)); }

// Files under `folder`, as relative paths.
std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
    return files;
}

}  // namespace

// Files an author adds while trying the editor there (captured pictures, an
// imported bank) don't matter; a changed example does.
TEST(ExamplesTest, CommittedFilesAreWhatTheGeneratorWrites) {
    ScopedWorkDir dir;
    std::string error;
    ASSERT_TRUE(examples::WriteExampleFiles(u".", error)) << error;
    const std::vector<std::string> written = FilesUnder(".");
    ASSERT_EQ(written.size(), 5u);
    for (const std::string& file : written) {
        SCOPED_TRACE(file);
        // Compared as a bool, so a mismatch prints the hint below instead of the bytes of a binary
        // file.
        EXPECT_TRUE(ReadBytes(file) == ReadBytes(kCommitted / file))
            << "examples/ differs from what the generator writes; build/bin/make_examples examples "
               "writes it again";
    }
}

TEST(ExamplesTest, TheBankReadsBackAsItsQuestionsWithTheirPictures) {
    // LoadBankFile gets only a pointer and no size, so the array is made for a full bank.
    auto records = std::make_unique<TK_RECORD[]>(BANK_CAPACITY);
    const LoadResult loaded =
        LoadBankFile(platform::FromUtf8((kCommitted / Native(examples::kBankFile)).string()), records.get());
    ASSERT_EQ(loaded.status, LoadStatus::Ok);
    EXPECT_EQ(loaded.unitDir, examples::kUnit);
    const std::vector<BankRow> rows = examples::ExampleRows();
    ASSERT_EQ(loaded.count, static_cast<std::int32_t>(rows.size()));
    int pictures = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Records count from 1 and rows from 0: the third question is rows[2] and records[3].
        const BankRow read = RowOfRecord(records[i + 1]);
        SCOPED_TRACE(read.id);
        EXPECT_EQ(read.id, rows[i].id);
        EXPECT_TRUE(read.unit == rows[i].unit);
        EXPECT_TRUE(read.content == rows[i].content) << "text GBK can't hold";
        EXPECT_EQ(read.answer, rows[i].answer);
        EXPECT_TRUE(read.explanation == rows[i].explanation) << "text GBK can't hold";
        EXPECT_TRUE(read.picture == rows[i].picture);
        if (read.picture.empty()) continue;
        ++pictures;
        const std::string bmp = ReadBytes(kCommitted / Native(platform::StoredPathToNative(read.picture)));
        // A BMP has a 14-byte file header and a 40-byte info header, 54 bytes in all, so offset 28
        // below is inside the string.
        ASSERT_GT(bmp.size(), 54u);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        // The bit count is a little-endian 16-bit field, and 24 fits in its low byte.
        EXPECT_EQ(bmp[28], 24) << "24 bits per pixel";
    }
    // Rows without a picture skip the checks above, so this count proves that they ran.
    EXPECT_EQ(pictures, 2);
}

TEST(ExamplesTest, TheTextFileImportsEveryQuestion) {
    const std::string bytes = ReadBytes(kCommitted / Native(examples::kImportFile));
    EXPECT_NE(bytes.find("\r\n"), std::string::npos);
    EXPECT_FALSE(platform::IsValidUtf8(bytes)) << "GBK, not UTF-8";
    auto records = std::make_unique<TK_RECORD[]>(BANK_CAPACITY);
    const ImportReport report = ImportQuestions(bytes, true, records.get());
    EXPECT_FALSE(report.convertedFromUtf8);
    EXPECT_TRUE(report.cutNumbers.empty());
    const std::string answers = examples::ExampleImportAnswers();
    ASSERT_EQ(report.count, static_cast<std::int32_t>(answers.size()));
    for (std::int32_t i = 1; i <= report.count; ++i) {
        EXPECT_EQ(records[i].id, i);
        // Answer codes start at 1: 'C' gives 67 - 65 + 1 = 3.
        EXPECT_EQ(records[i].answer, answers[i - 1] - 'A' + 1);
        // Options stay in the content, and finding the full-width mark shows that the GBK bytes
        // were decoded.
        EXPECT_TRUE(FieldText(records[i].content).find(u"A．") != std::u16string::npos);
    }
}

TEST(ExamplesTest, TheWordDocumentImportsWithItsPicture) {
    const fs::path path = kCommitted / Native(examples::kWordFile);
    PreparedImport prepared =
        PrepareImportOf(platform::FromUtf8(path.string()), ReadBytes(path), EncodingChoice::Auto, true);
    ASSERT_TRUE(prepared.readable);
    EXPECT_TRUE(prepared.review.warnings.empty());
    const std::string answers = examples::ExampleWordAnswers();
    // The loop indexes answers by question number, so the counts must agree first.
    ASSERT_EQ(prepared.review.count(), static_cast<std::int32_t>(answers.size()));
    for (std::int32_t i = 1; i <= prepared.review.count(); ++i)
        EXPECT_EQ(prepared.review.question(i).answer, answers[i - 1] - 'A' + 1);
    ASSERT_EQ(prepared.pictures.size(), 1u);
    EXPECT_EQ(prepared.pictures[0].question, 1);
}
