/*
 * Reads several banks, decides which questions to keep, and either reports that decision or builds
 * and saves one combined bank. Both public functions go through Merge, where an empty output path
 * stops the work once the decision is made, so a review and a real merge choose alike. Questions
 * are known by one running position across the banks in the order given, and the deciding and
 * copying passes must count it the same way. The save comes last, after ids are given out and
 * pictures copied.
 */
#include "import/bank_merge.h"

#include "bank/bank_writer.h"
#include "bank/bank_copy.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <algorithm>

namespace {

// `outPath` empty: reads and decides only, writes nothing.
MergeResult Merge(std::span<const std::u16string> banks, std::u16string_view outPath, bool skipDuplicates,
                  bool evenIfOpenElsewhere) {
    MergeResult result;
    std::vector<QuestionList> lists(banks.size());
    std::size_t total = 0;
    for (std::size_t b = 0; b < banks.size(); ++b) {
        const LoadResult loaded = LoadBankQuestions(banks[b], lists[b]);
        // One bank that can't be opened ends the merge, while a damaged one is noted and still
        // contributes the rows that were read.
        if (loaded.status == LoadStatus::CannotOpen) {
            result.unreadable = b;
            result.error = loaded.error;
            return result;
        }
        if (loaded.status == LoadStatus::Damaged) result.damaged.push_back(b);
        total += lists[b].size();
    }

    // Which questions are taken: every one of the first bank; of the others,
    // with skipDuplicates, those whose closest earlier question was not taken.
    std::vector<std::u16string> contents;
    // With banks of 3 and 2 rows, positions 0 to 2 are bank 0 and position 4 is (1, 1).
    std::vector<std::pair<std::size_t, std::size_t>> origin;  // position -> (bank, row)
    if (skipDuplicates) {
        contents.reserve(total);
        for (std::size_t b = 0; b < lists.size(); ++b)
            for (std::size_t r = 0; r < lists[b].size(); ++r) {
                contents.push_back(platform::FromGbk(lists[b].at(r).content));
                origin.emplace_back(b, r);
            }
    }
    std::vector<bool> taken(total, true);
    if (skipDuplicates && !lists.empty()) {
        const DuplicateIndex index(contents);
        // Starts past the first bank, so its own repeats stay. Going upwards means `taken` is
        // already settled for each earlier match.
        for (std::size_t p = lists[0].size(); p < total; ++p) {
            const DuplicateMatch match = index.findEarlier(p);
            // A match that was itself left out doesn't count: if B repeats A and is skipped, C
            // whose closest is B is still taken.
            if (match.kind == DuplicateKind::None || !taken[match.index]) continue;
            taken[p] = false;
            MergeSkipped skipped;
            skipped.bank = origin[p].first;
            skipped.id = lists[origin[p].first].at(origin[p].second).id;
            skipped.takenBank = origin[match.index].first;
            skipped.takenId = lists[skipped.takenBank].at(origin[match.index].second).id;
            skipped.kind = match.kind;
            skipped.similarity = match.similarity;
            result.skipped.push_back(skipped);
        }
    }
    const std::size_t keep = static_cast<std::size_t>(std::count(taken.begin(), taken.end(), true));
    result.taken = keep;
    // Checked before the review returns, so a review also reports banks that don't fit; `taken` is
    // already set for the caller to show.
    if (keep > static_cast<std::size_t>(kMaxBankQuestions)) {
        result.error = "the banks hold " + std::to_string(keep) + " questions; a bank holds at most " +
                       std::to_string(kMaxBankQuestions);
        return result;
    }
    if (outPath.empty()) {
        result.ok = true;
        return result;
    }

    const std::u16string outFolder = FolderOfBank(outPath);
    const std::u16string unitDir = UnitNameOfBank(outPath);
    QuestionList out;
    out.reserve(keep);
    std::size_t p = 0;
    for (std::size_t b = 0; b < lists.size(); ++b) {
        const std::u16string sourceFolder = FolderOfBank(banks[b]);
        // `p` advances in the loop header so that skipped rows count too; otherwise `taken` would
        // be read at the wrong position.
        for (std::size_t r = 0; r < lists[b].size(); ++r, ++p) {
            if (!taken[p]) continue;
            StoredQuestion q = lists[b].at(r);
            // Bank 0 is appended whole, ids unchanged, before `out` is asked for a new id.
            if (b > 0) {
                const std::optional<std::int32_t> id = out.takeNextId();
                if (!id) {
                    result.error = "no id is left for the questions of the later banks";
                    return result;
                }
                q.id = *id;
            }
            if (!q.picture.empty()) {
                // Runs after the id is assigned, because a failed copy is recorded under the
                // output id. The question is then kept with its old picture name.
                const PictureCopy picture = CopyPictureInto(sourceFolder, platform::FromGbk(q.picture), outFolder, unitDir);
                if (picture.ok)
                    q.picture = EncodeField(picture.stored, kPictureCapacity);
                else
                    result.pictureNotCopied.push_back(q.id);
            }
            out.append(std::move(q));
        }
    }

    ReplacePolicy policy;
    policy.evenIfOpenElsewhere = evenIfOpenElsewhere;
    const ReplaceResult saved = ReplaceBank(outPath, BankContent::Of(unitDir, out.all()), policy);
    // `written` and `cutIds` are filled in only after a successful save.
    if (!saved.ok()) {
        result.holders = saved.holders;
        result.openElsewhere = saved.status == ReplaceStatus::OpenElsewhere;
        result.error = saved.status == ReplaceStatus::BackupFailed ? "the output could not be backed up first: " + saved.error
                       : saved.status == ReplaceStatus::OpenElsewhere ? "the output is open in an editor"
                                                                      : saved.error;
        return result;
    }
    result.cutIds = saved.cutIds;
    result.written = static_cast<std::int32_t>(out.size());
    result.ok = true;
    return result;
}

}  // namespace

MergeResult MergeBanks(std::span<const std::u16string> banks, std::u16string_view outPath, bool skipDuplicates,
                       bool evenIfOpenElsewhere) {
    // Merge would take an empty path as a review and return ok with nothing saved, so it is
    // refused here.
    if (outPath.empty()) {
        MergeResult result;
        result.error = "no output file was named";
        return result;
    }
    return Merge(banks, outPath, skipDuplicates, evenIfOpenElsewhere);
}

MergeResult ReviewMerge(std::span<const std::u16string> banks, bool skipDuplicates) {
    // The last argument has no effect, since Merge returns before the save when the path is empty.
    return Merge(banks, {}, skipDuplicates, false);
}
