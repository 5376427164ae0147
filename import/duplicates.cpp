#include "import/duplicates.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\u00A0' ||
           c == u'\u3000' || (c >= u'\u2000' && c <= u'\u200B');
}

// The one form a character takes for comparing; 0 for white space.
char16_t Unified(char16_t c) {
    if (c >= u'\uFF01' && c <= u'\uFF5E') return static_cast<char16_t>(c - 0xFEE0);  // full-width ASCII
    if (IsSpace(c)) return 0;
    switch (c) {
    case u'、': return u',';
    case u'。': return u'.';
    case u'…': return u'.';
    case u'“': case u'”': case u'「': case u'」': case u'『': case u'』': return u'"';
    case u'‘': case u'’': return u'\'';
    case u'【': case u'〔': return u'[';
    case u'】': case u'〕': return u']';
    case u'《': case u'〈': return u'<';
    case u'》': case u'〉': return u'>';
    case u'—': case u'–': return u'-';
    default: return c;
    }
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// ① to ⒛ and ❶ to ➓: numbers written as one character.
bool IsNumberCharacter(char16_t c) { return (c >= 0x2460 && c <= 0x249B) || (c >= 0x2776 && c <= 0x2793); }

// Length of the question number that `text` (normalised) starts with, 0
// when it starts with none: "12." "12," "12)" "12:" (but not "1.5"), "(12)",
// or one number character.
std::size_t LeadingNumberLength(std::u16string_view text) {
    if (text.empty()) return 0;
    if (IsNumberCharacter(text[0])) return 1;
    constexpr std::size_t kMaxDigits = 4;
    if (text[0] == u'(') {
        std::size_t k = 1;
        while (k < text.size() && k <= kMaxDigits && IsDigit(text[k])) ++k;
        return k > 1 && k < text.size() && text[k] == u')' ? k + 1 : 0;
    }
    std::size_t k = 0;
    while (k < text.size() && k < kMaxDigits && IsDigit(text[k])) ++k;
    if (k == 0 || k >= text.size()) return 0;
    const char16_t mark = text[k];
    if (mark != u'.' && mark != u',' && mark != u')' && mark != u':') return 0;
    if (mark == u'.' && k + 1 < text.size() && IsDigit(text[k + 1])) return 0;  // a decimal number
    return k + 1;
}

std::u16string_view TrimmedStart(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    return text;
}

std::uint64_t GramAt(const std::u16string& text, std::size_t i) {
    return static_cast<std::uint64_t>(text[i]) << 32 | static_cast<std::uint64_t>(text[i + 1]) << 16 | text[i + 2];
}

// The distinct 3-grams of a text.
std::vector<std::uint64_t> GramsOf(const std::u16string& text) {
    std::vector<std::uint64_t> grams;
    if (text.size() < 3) return grams;
    grams.reserve(text.size() - 2);
    for (std::size_t i = 0; i + 2 < text.size(); ++i) grams.push_back(GramAt(text, i));
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

// How many of a set's first grams must be indexed and probed so that any
// two sets with a Jaccard similarity of at least the threshold share one.
std::size_t PrefixLength(std::size_t size) {
    if (size == 0) return 0;
    const auto needed = static_cast<std::size_t>(std::ceil(kSimilarThreshold * static_cast<double>(size) - 1e-9));
    return size - needed + 1;
}

bool SimilarEnough(std::size_t common, std::size_t either) {
    return static_cast<double>(common) >= kSimilarThreshold * static_cast<double>(either) - 1e-9;
}

}  // namespace

std::u16string NormalizeForDuplicates(std::u16string_view content) {
    std::u16string out;
    out.reserve(content.size());
    bool pendingSpace = false;
    for (char16_t c : content) {
        const char16_t u = Unified(c);
        if (u == 0) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += u' ';
        pendingSpace = false;
        out += u;
    }
    const std::size_t number = LeadingNumberLength(out);
    if (number > 0) out.erase(0, out.size() - TrimmedStart(std::u16string_view(out).substr(number)).size());
    return out;
}

DuplicateIndex::DuplicateIndex(std::span<const std::u16string> contents) {
    entries_.reserve(contents.size());
    // Each distinct gram gets a dense id as it is first met (one hash look-up
    // per gram of a text); its count and rank are then arrays.
    std::vector<std::uint64_t> gramOfId;
    std::vector<std::uint32_t> count;
    std::size_t total = 0;
    for (const std::u16string& c : contents) total += c.size();
    idOfGram_.reserve(total / 2 + 16);
    for (std::size_t i = 0; i < contents.size(); ++i) {
        Entry entry;
        entry.normalized = NormalizeForDuplicates(contents[i]);
        if (!entry.normalized.empty()) firstOfText_.emplace(entry.normalized, i);
        const std::vector<std::uint64_t> grams = GramsOf(entry.normalized);
        entry.grams.reserve(grams.size());
        for (std::uint64_t g : grams) {
            const auto [it, isNew] = idOfGram_.emplace(g, static_cast<std::uint32_t>(gramOfId.size()));
            if (isNew) {
                gramOfId.push_back(g);
                count.push_back(0);
            }
            ++count[it->second];
            entry.grams.push_back(it->second);  // an id for now; a rank below
        }
        entries_.push_back(std::move(entry));
    }

    // Rarest grams first (ties by the gram): their posting lists are short.
    std::vector<std::uint32_t> order(gramOfId.size());
    for (std::uint32_t id = 0; id < order.size(); ++id) order[id] = id;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return count[a] != count[b] ? count[a] < count[b] : gramOfId[a] < gramOfId[b];
    });
    rankOfId_.resize(order.size());
    for (std::size_t r = 0; r < order.size(); ++r) rankOfId_[order[r]] = static_cast<std::uint32_t>(r);
    postings_.resize(order.size());

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::vector<std::uint32_t>& ranks = entries_[i].grams;
        for (std::uint32_t& id : ranks) id = rankOfId_[id];
        std::sort(ranks.begin(), ranks.end());
        const std::size_t prefix = PrefixLength(ranks.size());
        for (std::size_t k = 0; k < prefix; ++k)
            postings_[ranks[k]].push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k)});
    }
}

std::vector<std::uint32_t> DuplicateIndex::ranksOf(const std::u16string& normalized, std::size_t& unknown) const {
    std::vector<std::uint32_t> ranks;
    unknown = 0;
    for (std::uint64_t g : GramsOf(normalized)) {
        const auto it = idOfGram_.find(g);
        if (it == idOfGram_.end())
            ++unknown;
        else
            ranks.push_back(rankOfId_[it->second]);
    }
    std::sort(ranks.begin(), ranks.end());
    return ranks;
}

DuplicateMatch DuplicateIndex::find(std::u16string_view content, std::size_t before) const {
    const std::u16string normalized = NormalizeForDuplicates(content);
    if (normalized.empty()) return {};
    // Grams the index has never seen are rarer than all it has: they come
    // first in the prefix and lead to no candidate.
    std::size_t unknown = 0;
    const std::vector<std::uint32_t> ranks = ranksOf(normalized, unknown);
    return match(normalized, ranks, unknown, before);
}

DuplicateMatch DuplicateIndex::findEarlier(std::size_t position) const {
    const Entry& entry = entries_[position];
    if (entry.normalized.empty()) return {};
    return match(entry.normalized, entry.grams, 0, position);
}

DuplicateMatch DuplicateIndex::match(const std::u16string& normalized, const std::vector<std::uint32_t>& ranks,
                                     std::size_t unknown, std::size_t before) const {
    DuplicateMatch best;
    const auto same = firstOfText_.find(normalized);
    if (same != firstOfText_.end() && same->second < before) return {DuplicateKind::Same, same->second, 1.0};

    const std::size_t size = ranks.size() + unknown;
    const std::size_t prefix = PrefixLength(size);
    std::vector<bool> seen(entries_.size(), false);
    for (std::size_t k = 0; k + unknown < prefix && k < ranks.size(); ++k) {
        for (const Posting& posting : postings_[ranks[k]]) {
            const std::uint32_t candidate = posting.entry;
            if (candidate >= before) break;  // the lists are in index order
            if (seen[candidate]) continue;
            seen[candidate] = true;
            const std::vector<std::uint32_t>& other = entries_[candidate].grams;
            // Sets of very different sizes can't be similar enough.
            const std::size_t small = std::min(size, other.size()), large = std::max(size, other.size());
            if (!SimilarEnough(small, large)) continue;
            // Similar enough needs common >= t / (1 + t) * (|x| + |y|) grams.
            // This is the first gram the two share (an earlier one would
            // have been met first, in both prefixes), so at most the grams
            // from here on in both can be common; the count stops as soon as
            // those left can't reach what is needed.
            const auto needed = static_cast<std::size_t>(std::ceil(
                kSimilarThreshold / (1 + kSimilarThreshold) * static_cast<double>(size + other.size()) - 1e-9));
            std::size_t common = 0;
            auto a = ranks.begin() + static_cast<std::ptrdiff_t>(k);
            auto b = other.begin() + posting.at;
            while (a != ranks.end() && b != other.end()) {
                const auto left = static_cast<std::size_t>(std::min(ranks.end() - a, other.end() - b));
                if (common + left < needed) break;
                if (*a < *b) {
                    ++a;
                } else if (*b < *a) {
                    ++b;
                } else {
                    ++common;
                    ++a;
                    ++b;
                }
            }
            const std::size_t either = size + other.size() - common;
            if (common < needed || !SimilarEnough(common, either)) continue;
            const double similarity = static_cast<double>(common) / static_cast<double>(either);
            if (best.kind == DuplicateKind::None || similarity > best.similarity ||
                (similarity == best.similarity && candidate < best.index))
                best = {DuplicateKind::Similar, candidate, similarity};
        }
    }
    return best;
}

std::vector<DuplicatePair> FindDuplicates(std::span<const std::u16string> contents) {
    const DuplicateIndex index(contents);
    std::vector<DuplicatePair> pairs;
    for (std::size_t i = 1; i < contents.size(); ++i) {
        const DuplicateMatch match = index.findEarlier(i);
        if (match.kind != DuplicateKind::None) pairs.push_back({i, match});
    }
    return pairs;
}

RowDuplicate FindDuplicateOf(std::u16string_view content, std::span<const BankRow> rows) {
    std::vector<std::u16string> contents;
    contents.reserve(rows.size());
    for (const BankRow& row : rows) contents.push_back(row.content);
    const DuplicateMatch match = DuplicateIndex(contents).find(content);
    if (match.kind == DuplicateKind::None) return {};
    return {match.kind, rows[match.index].id, match.similarity};
}
