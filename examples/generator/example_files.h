// The example files a newcomer starts with (examples/): a small bank of one
// unit with two pictures, and a text file ready for "导入题库". Written by the
// project's own code, so that they are what the editor itself would write.
#pragma once

#include "bank/bank_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace examples {

inline constexpr std::u16string_view kUnit = u"示例单元";
inline constexpr std::u16string_view kBankFile = u"示例单元.tiku";
inline constexpr std::u16string_view kImportFile = u"单选题练习.txt";
inline constexpr std::u16string_view kWordFile = u"几何练习.docx";

// The questions of the example bank, in file order.
std::vector<BankRow> ExampleRows();

// The example pictures: file name in the unit folder, and the BMP bytes.
struct ExamplePicture {
    std::u16string name;
    std::string bytes;
};
std::vector<ExamplePicture> ExamplePictures();

// The import file's bytes: GBK, CR LF, a title line, then the questions,
// each closed by "正确答案：X；".
std::string ExampleImportText();

// The answer letters of the import file's questions, in order.
std::string ExampleImportAnswers();

// A Word document of two questions for "导入题库": a title, a question with
// a picture and its options in a table, one whose options are lines of one
// paragraph. Its answers, in order.
std::string ExampleWordAnswers();

// Writes the bank, the unit folder with its pictures, the import file and
// the Word document into `folder` (which must exist); false with `error` on the first failure.
bool WriteExampleFiles(std::u16string_view folder, std::string& error);

}  // namespace examples
