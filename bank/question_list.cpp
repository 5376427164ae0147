#include "bank/question_list.h"

#include "platform/text_codec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

StoredQuestion StoredQuestionOf(const TK_RECORD& record) {
    StoredQuestion q;
    q.id = record.id;
    q.answer = record.answer;
    q.unit = FieldBytes(record.unit);
    q.content = FieldBytes(record.content);
    q.picture = FieldBytes(record.picture);
    q.explanation = FieldBytes(record.explanation);
    return q;
}

BankRow RowOf(const StoredQuestion& question) {
    BankRow row;
    row.id = question.id;
    row.unit = platform::FromGbk(question.unit);
    row.content = platform::FromGbk(question.content);
    row.answer = question.answer;
    row.explanation = platform::FromGbk(question.explanation);
    row.picture = platform::FromGbk(question.picture);
    return row;
}

std::string EncodeField(std::u16string_view text, std::size_t capacity, bool* cut, bool* lossy) {
    std::string gbk(capacity, '\0');
    gbk.resize(platform::EncodeGbkBounded(text, gbk.data(), capacity, cut, lossy));
    return gbk;
}

StoredQuestion StoredQuestionOf(const BankRow& row) {
    StoredQuestion q;
    q.id = row.id;
    q.answer = row.answer;
    q.unit = EncodeField(row.unit, kUnitCapacity);
    bool cut[3] = {};
    bool lossy[4] = {};
    q.content = EncodeField(row.content, kContentCapacity, &cut[0], &lossy[0]);
    q.explanation = EncodeField(row.explanation, kExplanationCapacity, &cut[1], &lossy[1]);
    q.picture = EncodeField(row.picture, kPictureCapacity, &cut[2], &lossy[2]);
    q.cut = cut[0] || cut[1] || cut[2];
    q.lossy = lossy[0] || lossy[1] || lossy[2];
    return q;
}

void QuestionList::clear() {
    questions_.clear();
    lastId_ = 0;
}

void QuestionList::append(StoredQuestion question) {
    lastId_ = std::max(lastId_, question.id);
    questions_.push_back(std::move(question));
}

void QuestionList::insert(std::size_t row, StoredQuestion question) {
    row = std::min(row, questions_.size());
    questions_.insert(questions_.begin() + static_cast<std::ptrdiff_t>(row), std::move(question));
}

StoredQuestion QuestionList::take(std::size_t row) {
    StoredQuestion q = std::move(questions_[row]);
    questions_.erase(questions_.begin() + static_cast<std::ptrdiff_t>(row));
    return q;
}

void QuestionList::replace(std::size_t row, StoredQuestion question) { questions_[row] = std::move(question); }

std::optional<std::int32_t> QuestionList::takeNextId() {
    if (lastId_ == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return ++lastId_;
}

std::ptrdiff_t QuestionList::rowOfId(std::int32_t id) const {
    const auto it = std::find_if(questions_.begin(), questions_.end(),
                                 [id](const StoredQuestion& q) { return q.id == id; });
    return it == questions_.end() ? -1 : it - questions_.begin();
}

LoadResult LoadBankQuestions(std::u16string_view fileName, QuestionList& questions,
                             const std::function<void(std::string_view record)>& eachRecord) {
    questions.clear();
    TK_RECORD header;
    const auto seen = [&](const TK_RECORD& r) {
        if (eachRecord) eachRecord(std::string_view(reinterpret_cast<const char*>(&r), kRecordSize));
    };
    return ReadBankFile(fileName, header, [&](std::span<const TK_RECORD> records) {
        // Room for the questions the header counts at once: grown by
        // doubling, the list would hold two arrays at its peak.
        if (questions.empty()) {
            questions.reserve(static_cast<std::size_t>(std::clamp<std::int32_t>(header.answer, 0, kMaxBankQuestions)));
            seen(header);  // as read: the count is set to the records taken only at the end
        }
        for (const TK_RECORD& r : records) {
            questions.append(StoredQuestionOf(r));
            seen(r);
        }
    });
}

namespace {

void PutBytes(char* field, std::size_t size, std::string_view bytes) {
    // The list holds fields within their capacity; never write past one.
    // A field read whole from a record without its NUL is one byte too long:
    // it is cut before a character, never inside one.
    const std::size_t n = bytes.size() < size ? bytes.size() : platform::GbkPrefixLength(bytes, size - 1);
    std::memcpy(field, bytes.data(), n);
    std::memset(field + n, 0, size - n);
}

template <std::size_t N>
void PutBytes(char (&field)[N], std::string_view bytes) {
    PutBytes(field, N, bytes);
}

}  // namespace

std::unique_ptr<TK_RECORD[]> StoredQuestionsImage(std::u16string_view unitDir, std::span<const StoredQuestion> questions,
                                                  SaveResult& result,
                                                  const std::function<void(std::string_view record)>& eachRecord) {
    const std::size_t n = questions.size();
    std::unique_ptr<TK_RECORD[]> image = NewBankImage(unitDir, n);
    const auto seen = [&](const TK_RECORD& r) {
        if (eachRecord) eachRecord(std::string_view(reinterpret_cast<const char*>(&r), kRecordSize));
    };
    seen(image[0]);
    for (std::size_t k = 0; k < n; ++k) {
        const StoredQuestion& q = questions[k];
        TK_RECORD& r = image[k + 1];
        r.id = q.id;
        PutBytes(r.unit, q.unit);
        PutBytes(r.content, q.content);
        // A code the list shows as no answer is written as A, as a text
        // cell that is not an answer would be.
        r.answer = q.answer >= 1 && q.answer <= 6 ? q.answer : 1;
        PutBytes(r.picture, q.picture);
        PutBytes(r.explanation, q.explanation);
        r.reserved[0] = r.reserved[1] = r.reserved[2] = 0;
        // A field read whole from a record without its NUL is one byte too
        // long and is cut here: that is a cut too (the unit cell aside).
        const bool cut = q.cut || q.content.size() > kContentCapacity || q.picture.size() > kPictureCapacity ||
                         q.explanation.size() > kExplanationCapacity;
        if (cut) result.cutIds.push_back(q.id);
        if (q.lossy) result.lossyIds.push_back(q.id);
        seen(r);
    }
    seen(image[n + 1]);
    return image;
}

SaveResult SaveStoredQuestions(std::u16string_view fileName, std::u16string_view unitDir,
                               std::span<const StoredQuestion> questions,
                               const std::function<void(std::string_view record)>& eachRecord) {
    SaveResult result;
    const std::unique_ptr<TK_RECORD[]> image = StoredQuestionsImage(unitDir, questions, result, eachRecord);
    result.ok = WriteBankRecords(fileName, image.get(), static_cast<std::int32_t>(questions.size()), &result.error);
    return result;
}
