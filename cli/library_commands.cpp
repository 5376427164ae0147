// The commands over several banks: `tiku merge`, `tiku diff` and the
// duplicates of `tiku check --duplicates` across banks.
#include "cli/tiku_commands.h"

#include "bank/answer_codes.h"
#include "bank/question_list.h"
#include "import/bank_merge.h"
#include "import/duplicates.h"
#include "platform/text_codec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace cli {
namespace {

// Two decimals are enough for a report: 0.8567 becomes "0.86". snprintf never writes past the 16
// bytes and ends the text with a null.
std::string Similarity(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A field's text between double quotes, line breaks and quotes escaped as
// in JSON, the rest as UTF-8: one line whatever the text holds.
std::string Quoted(std::u16string_view text) {
    return nlohmann::json(platform::ToUtf8(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A code that AnswerTextOf has no text for is shown as its number, such as "code 97", so that a
// change of answer never prints as a blank.
std::string AnswerShown(std::int32_t code) {
    const std::u16string text = AnswerTextOf(code);
    return text.empty() ? "code " + std::to_string(code) : platform::ToUtf8(text);
}

}  // namespace

// Puts the contents of all the banks into one flat list, lets FindDuplicates compare it, and
// translates the positions it returns back into bank and id. Bank boundaries play no part in the
// comparison.
std::vector<std::string> CrossBankDuplicates(std::span<const std::u16string> bankPaths) {
    std::vector<std::u16string> contents;
    std::vector<std::pair<std::size_t, std::int32_t>> origin;  // position -> (bank, id)
    for (std::size_t b = 0; b < bankPaths.size(); ++b) {
        TK_RECORD header;
        ReadBankFile(bankPaths[b], header, [&](std::span<const TK_RECORD> records) {
            for (const TK_RECORD& r : records) {
                // `contents` and `origin` must grow together: a position in one is used as the
                // index into the other, so a record skipped in only one of them would shift every
                // name after it.
                contents.push_back(FieldText(r.content));
                origin.emplace_back(b, r.id);
            }
        });
    }
    auto name = [&](std::size_t position) {
        return ShownName(bankPaths[origin[position].first]) + " id " + std::to_string(origin[position].second);
    };
    std::vector<std::string> lines;
    for (const DuplicatePair& pair : FindDuplicates(contents)) {
        std::string line = name(pair.later) + ": ";
        if (pair.match.kind == DuplicateKind::Same)
            line += "same as " + name(pair.match.index);
        else
            line += "similar to " + name(pair.match.index) + ", 3-gram Jaccard " + Similarity(pair.match.similarity);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Reports what MergeBanks did and turns it into an exit status. The failures are tested first and
// return early; below them the merged bank has been written and only notices remain.
int MergeCommand(std::span<const std::u16string> banks, std::u16string_view outPath, bool skipDuplicates,
                 CommandOutput& output, bool force) {
    const MergeResult merged = MergeBanks(banks, outPath, skipDuplicates, force);
    // `unreadable` is the index of the bank that could not be opened. A value of banks.size() or
    // more means there was none, so the comparison also guards the lookup
    // banks[merged.unreadable].
    if (merged.unreadable < banks.size()) {
        output.err += "tiku: cannot open " + ShownName(banks[merged.unreadable]) + ": " + merged.error +
                      "\ntiku: nothing was written\n";
        return kExitFailed;
    }
    if (merged.openElsewhere) {
        output.err += OpenElsewhereText(outPath, merged.holders);
        return kExitOpenElsewhere;
    }
    if (!merged.ok) {
        output.err += "tiku: " + ShownName(outPath) + " was not written: " + merged.error + "\n";
        return kExitFailed;
    }
    // Each line names the question left out and the one kept in its place, both by bank and id,
    // since the same id can occur in several banks. The similarity is added only for questions
    // that are not identical.
    for (const MergeSkipped& s : merged.skipped) {
        output.out += "left out " + ShownName(banks[s.bank]) + " id " + std::to_string(s.id) + ": ";
        output.out += s.kind == DuplicateKind::Same ? "same as " : "similar to ";
        output.out += ShownName(banks[s.takenBank]) + " id " + std::to_string(s.takenId);
        if (s.kind == DuplicateKind::Similar) output.out += ", 3-gram Jaccard " + Similarity(s.similarity);
        output.out += "\n";
    }
    output.out += ShownName(outPath) + ": " + std::to_string(merged.written) + " questions" +
                  (merged.skipped.empty() ? "" : ", " + std::to_string(merged.skipped.size()) + " left out") + "\n";
    if (!merged.pictureNotCopied.empty())
        output.err += "tiku: the pictures of the questions with ids " + JoinNumbers(merged.pictureNotCopied) +
                      " could not be copied (their picture paths are kept)\n";
    if (!merged.cutIds.empty())
        output.err += "tiku: texts too long for the bank file were cut in the questions with ids " +
                      JoinNumbers(merged.cutIds) + "\n";
    for (std::size_t b : merged.damaged)
        output.err += "tiku: " + ShownName(banks[b]) + " is damaged: only the questions that could be read were merged\n";
    // The merged bank exists in both cases; kExitDamaged tells a script that some source gave only
    // part of its questions.
    return merged.damaged.empty() ? kExitOk : kExitDamaged;
}

// Compares two banks question by question. The status is kExitOk without differences and
// kExitFailed with some, so a bank that can't be opened returns kExitUsage to stay distinct from
// "they differ".
int DiffCommand(std::u16string_view oldPath, std::u16string_view newPath, CommandOutput& output) {
    QuestionList lists[2];
    LoadResult loaded[2];
    const std::u16string_view paths[2] = {oldPath, newPath};
    for (int k = 0; k < 2; ++k) {
        loaded[k] = LoadBankQuestions(paths[k], lists[k]);
        if (loaded[k].status == LoadStatus::CannotOpen) {
            output.err += NotReadText(paths[k], loaded[k].readStatus, loaded[k].error,
                                      "a bank file is read up to " + std::to_string(kMaxBankFileSize) + " bytes");
            return kExitUsage;
        }
    }
    // Questions by id; an id that repeats in a bank counts its occurrences apart.
    using Key = std::pair<std::int32_t, int>;
    // The pointers refer to elements of `lists`, so the lists must not change once these maps are
    // filled.
    std::map<Key, const StoredQuestion*> byKey[2];
    for (int k = 0; k < 2; ++k) {
        std::map<std::int32_t, int> seen;
        // The post-increment numbers the occurrences from 0: id 5 found twice becomes (5,0) and
        // (5,1). If the other bank holds id 5 once, the first ones are compared and (5,1) is
        // reported as added or removed.
        for (const StoredQuestion& q : lists[k].all()) byKey[k][{q.id, seen[q.id]++}] = &q;
    }
    std::map<Key, int> keys;  // every key, ascending
    // Bit 0 stands for the old bank and bit 1 for the new one: 1 is only in the old, 2 only in the
    // new, and 3 in both, which is what the loop below tests.
    for (int k = 0; k < 2; ++k)
        for (const auto& [key, q] : byKey[k]) keys[key] |= 1 << k;

    auto gbk = [](const std::string& bytes) { return platform::FromGbk(bytes); };
    bool differ = false;
    for (const auto& [key, where] : keys) {
        const std::string id = "id " + std::to_string(key.first);
        if (where == 1) {
            output.out += "removed " + id + ": " + Quoted(gbk(byKey[0][key]->content)) + "\n";
            differ = true;
            continue;
        }
        if (where == 2) {
            output.out += "added " + id + ": " + Quoted(gbk(byKey[1][key]->content)) + "\n";
            differ = true;
            continue;
        }
        const StoredQuestion& a = *byKey[0][key];
        const StoredQuestion& b = *byKey[1][key];
        std::string changes;
        // The stored bytes are compared as they are, and decoded from GBK only for printing. The
        // lambda appends to `changes`, so the order of the calls below is the order of the lines.
        auto text = [&](const char* field, const std::string& before, const std::string& after) {
            if (before != after) changes += std::string("  ") + field + ": " + Quoted(gbk(before)) + " → " + Quoted(gbk(after)) + "\n";
        };
        text("unit", a.unit, b.unit);
        text("content", a.content, b.content);
        // The codes are compared, not their texts, so two codes that happen to read alike still
        // count as a change.
        if (a.answer != b.answer) changes += "  answer: " + AnswerShown(a.answer) + " → " + AnswerShown(b.answer) + "\n";
        text("picture", a.picture, b.picture);
        text("explanation", a.explanation, b.explanation);
        if (changes.empty()) continue;
        output.out += "changed " + id + ":\n" + changes;
        differ = true;
        // Sends the text on once 4096 bytes have gathered, so a long comparison need not be held
        // in memory whole. What is left at the end stays in `output` for the caller to flush.
        if (output.out.size() >= 4096) output.FlushOut();
    }
    int status = differ ? kExitFailed : kExitOk;
    for (int k = 0; k < 2; ++k)
        if (loaded[k].status == LoadStatus::Damaged) {
            // Damage outranks the result of the comparison: differences found in a bank read only
            // in part may come from the questions that were lost.
            output.err += DamageText(paths[k], loaded[k]);
            status = kExitDamaged;
        }
    return status;
}

}  // namespace cli
