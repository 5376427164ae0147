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
    struct Entry {
        std::u16string normalized;
        std::vector<std::uint32_t> grams;  // ranks of its distinct 3-grams, ascending
    };
    std::vector<std::uint32_t> ranksOf(const std::u16string& normalized, std::size_t& unknown) const;
    DuplicateMatch match(const std::u16string& normalized, const std::vector<std::uint32_t>& ranks,
                         std::size_t unknown, std::size_t before) const;

    std::vector<Entry> entries_;
    std::unordered_map<std::u16string, std::size_t> firstOfText_;  // normalised text -> first position
    std::unordered_map<std::uint64_t, std::uint32_t> idOfGram_;  // gram -> dense id
    std::vector<std::uint32_t> rankOfId_;                         // id -> rank, rarest first
    struct Posting {
        std::uint32_t entry;  // position in the index, ascending along a list
        std::uint32_t at;     // where the gram stands in that entry's ranks
    };
    std::vector<std::vector<Posting>> postings_;  // rank -> the entries with it in their prefix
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
