// Finding questions that repeat each other. Two contents are the same when
// they are identical once normalised (NormalizeForDuplicates), and similar
// when the Jaccard similarity of their sets of character 3-grams (of the
// normalised texts) is at least kSimilarThreshold. No Qt here.
#pragma once

#include "bank/bank_file.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr double kSimilarThreshold = 0.9;

// Full-width letters, digits and punctuation become their ASCII forms;
// Chinese punctuation becomes the ASCII mark of the same use (，、→ ","
// 。→ "." “”→ '"' ……); every run of white space (line breaks, U+3000
// included) becomes one blank, none at either end; and a leading question
// number ("1." "1、" "(1)" "（1）" "①" "⑴" "⒈") is dropped.
std::u16string NormalizeForDuplicates(std::u16string_view content);

enum class DuplicateKind { None, Same, Similar };

struct DuplicateMatch {
    DuplicateKind kind = DuplicateKind::None;
    std::size_t index = 0;    // position of the matching text in the index
    double similarity = 0;    // 1 for the same text
};

struct DuplicatePair;

// An index over a list of contents (a bank's or an import's questions) that
// finds, for a text, one that is the same or else the most similar one.
// Similar texts are found with a prefix filter over 3-grams ordered from
// rarest to commonest, so a search looks at few candidates.
class DuplicateIndex {
public:
    explicit DuplicateIndex(std::span<const std::u16string> contents);

    // The first content the same as `content`, else the most similar one
    // (the first of equals); only contents at positions below `before`
    // count. Texts under three characters once normalised can only be the
    // same; an empty text matches nothing.
    DuplicateMatch find(std::u16string_view content, std::size_t before = SIZE_MAX) const;

    // The same for the content at `position` in the index, among those
    // before it: its normalised text and 3-grams are the index's own.
    DuplicateMatch findEarlier(std::size_t position) const;

private:
    friend std::vector<DuplicatePair> FindDuplicates(std::span<const std::u16string> contents);

    // Per search: which entries were met already and which ranks the text
    // holds, each marked with the search's stamp so nothing is cleared.
    struct Scratch {
        std::vector<std::uint32_t> seen;    // entry -> stamp of the last search that met it
        std::vector<std::uint32_t> holds;   // rank -> stamp of the last search whose text has it
        std::uint32_t stamp = 0;
    };
    Scratch scratch() const;
    // The texts and their ranked grams only, without the postings a search
    // reads: FindDuplicates joins the texts its own way.
    struct WithoutPostings {};
    DuplicateIndex(std::span<const std::u16string> contents, WithoutPostings);
    void indexPrefixes();
    std::span<const std::uint32_t> gramsOf(std::size_t position) const {
        return {grams_.data() + gramStart_[position], grams_.data() + gramStart_[position + 1]};
    }
    DuplicateMatch match(std::u16string_view normalized, std::span<const std::uint32_t> ranks, std::size_t unknown,
                         std::size_t before, Scratch& scratch) const;

    // Gram -> dense id: open addressing over a power-of-two table.
    struct GramSlot {
        std::uint64_t gram;
        std::uint32_t id;
    };
    static constexpr std::uint64_t kNoGram = ~std::uint64_t{0};
    std::uint32_t idOf(std::uint64_t gram) const;  // UINT32_MAX for a gram never met
    std::vector<GramSlot> slots_;

    std::vector<std::u16string> normalized_;  // position -> its normalised text
    std::vector<std::uint32_t> grams_;        // every entry's distinct gram ranks, ascending, one after another
    std::vector<std::uint32_t> gramStart_;    // position -> where its ranks start in grams_; one more at the end
    std::unordered_map<std::u16string_view, std::size_t> firstOfText_;  // normalised text -> first position
    std::vector<std::uint32_t> rankOfId_;                                // id -> rank, rarest first
    struct Posting {
        std::uint32_t entry;  // position in the index, ascending along a list
        std::uint32_t at;     // where the gram stands in that entry's ranks
    };
    std::vector<Posting> postings_;           // the entries with a rank in their prefix, rank after rank
    std::vector<std::uint32_t> postingStart_;  // rank -> where its entries start in postings_; one more at the end
};

// For each content that repeats an earlier one: its position, and the first
// earlier one that is the same, else the most similar earlier one.
struct DuplicatePair {
    std::size_t later = 0;
    DuplicateMatch match;
};
std::vector<DuplicatePair> FindDuplicates(std::span<const std::u16string> contents);

// Whether `content` is the same as, or similar to, a question of `rows`,
// and which: the id of that row. For a hint while a question is written.
struct RowDuplicate {
    DuplicateKind kind = DuplicateKind::None;
    std::int32_t id = 0;
    double similarity = 0;
};
RowDuplicate FindDuplicateOf(std::u16string_view content, std::span<const BankRow> rows);
