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
    // Most characters: ideographs, kana and the like, and ASCII but blanks,
    // stay as they are (every case below lies outside these ranges).
    if ((c >= 0x3040 && c < 0xFF01) || (c > u' ' && c < 0x7F)) return c;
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

std::uint64_t GramAt(std::u16string_view text, std::size_t i) {
    return static_cast<std::uint64_t>(text[i]) << 32 | static_cast<std::uint64_t>(text[i + 1]) << 16 | text[i + 2];
}

// Spreads a gram's bits over the table's index bits.
std::size_t SlotOf(std::uint64_t gram, std::size_t mask) {
    return static_cast<std::size_t>((gram * 0x9E3779B97F4A7C15ull) >> 24) & mask;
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
    // Never longer than the content: written in place, then cut to size.
    std::u16string out(content.size(), u'\0');
    char16_t* const begin = out.data();
    char16_t* dst = begin;
    bool pendingSpace = false;
    for (char16_t c : content) {
        const char16_t u = Unified(c);
        if (u == 0) {
            pendingSpace = dst != begin;
            continue;
        }
        if (pendingSpace) *dst++ = u' ';
        pendingSpace = false;
        *dst++ = u;
    }
    out.resize(static_cast<std::size_t>(dst - begin));
    const std::size_t number = LeadingNumberLength(out);
    if (number > 0) out.erase(0, out.size() - TrimmedStart(std::u16string_view(out).substr(number)).size());
    return out;
}

std::uint32_t DuplicateIndex::idOf(std::uint64_t gram) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = SlotOf(gram, mask);; s = (s + 1) & mask) {
        if (slots_[s].gram == gram) return slots_[s].id;
        if (slots_[s].gram == kNoGram) return UINT32_MAX;
    }
}

DuplicateIndex::DuplicateIndex(std::span<const std::u16string> contents)
    : DuplicateIndex(contents, WithoutPostings{}) {
    indexPrefixes();
}

DuplicateIndex::DuplicateIndex(std::span<const std::u16string> contents, WithoutPostings) {
    normalized_.reserve(contents.size());
    gramStart_.reserve(contents.size() + 1);
    std::size_t total = 0;
    for (const std::u16string& c : contents) total += c.size();
    grams_.reserve(total);

    // Each distinct gram gets a dense id as it is first met (one look-up per
    // gram of a text); its count, the last entry that had it and its rank are
    // then arrays. A gram twice in a text counts once.
    slots_.assign(1024, GramSlot{kNoGram, 0});
    std::size_t used = 0;
    std::vector<std::uint64_t> gramOfId;
    std::vector<std::uint32_t> count;
    std::vector<std::uint32_t> lastEntry;  // id -> 1 + the last position that had it
    for (std::size_t i = 0; i < contents.size(); ++i) {
        gramStart_.push_back(static_cast<std::uint32_t>(grams_.size()));
        normalized_.push_back(NormalizeForDuplicates(contents[i]));
        const std::u16string_view text = normalized_.back();
        for (std::size_t at = 0; at + 2 < text.size(); ++at) {
            const std::uint64_t gram = GramAt(text, at);
            if (2 * (used + 1) > slots_.size()) {  // keep the table at most half full
                std::vector<GramSlot> old(slots_.size() * 2, GramSlot{kNoGram, 0});
                old.swap(slots_);
                const std::size_t mask = slots_.size() - 1;
                for (const GramSlot& slot : old) {
                    if (slot.gram == kNoGram) continue;
                    std::size_t s = SlotOf(slot.gram, mask);
                    while (slots_[s].gram != kNoGram) s = (s + 1) & mask;
                    slots_[s] = slot;
                }
            }
            const std::size_t mask = slots_.size() - 1;
            std::size_t s = SlotOf(gram, mask);
            while (slots_[s].gram != gram && slots_[s].gram != kNoGram) s = (s + 1) & mask;
            if (slots_[s].gram == kNoGram) {
                slots_[s] = {gram, static_cast<std::uint32_t>(gramOfId.size())};
                ++used;
                gramOfId.push_back(gram);
                count.push_back(0);
                lastEntry.push_back(0);
            }
            const std::uint32_t id = slots_[s].id;
            if (lastEntry[id] == i + 1) continue;
            lastEntry[id] = static_cast<std::uint32_t>(i + 1);
            ++count[id];
            grams_.push_back(id);  // an id for now; a rank below
        }
    }
    gramStart_.push_back(static_cast<std::uint32_t>(grams_.size()));
    // The texts stay where they are from here on: the map may point into them.
    firstOfText_.reserve(normalized_.size());
    for (std::size_t i = 0; i < normalized_.size(); ++i)
        if (!normalized_[i].empty()) firstOfText_.emplace(normalized_[i], i);

    // Rarest grams first (ties by the gram): their posting lists are short.
    std::vector<std::uint32_t> order(gramOfId.size());
    for (std::uint32_t id = 0; id < order.size(); ++id) order[id] = id;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return count[a] != count[b] ? count[a] < count[b] : gramOfId[a] < gramOfId[b];
    });
    rankOfId_.resize(order.size());
    for (std::size_t r = 0; r < order.size(); ++r) rankOfId_[order[r]] = static_cast<std::uint32_t>(r);
    // Each entry's ranks in ascending order without a sort per entry: the
    // entries are first listed rank after rank (a gram's count is the length
    // of its list), then each takes its ranks from the lists in rank order.
    std::vector<std::uint32_t> listStart(order.size() + 1, 0);
    for (std::size_t r = 0; r < order.size(); ++r) listStart[r + 1] = listStart[r] + count[order[r]];
    std::vector<std::uint32_t> entriesOfRank(grams_.size());
    std::vector<std::uint32_t> fill(listStart.begin(), listStart.end() - 1);
    for (std::size_t i = 0; i < normalized_.size(); ++i)
        for (std::uint32_t k = gramStart_[i]; k < gramStart_[i + 1]; ++k)
            entriesOfRank[fill[rankOfId_[grams_[k]]]++] = static_cast<std::uint32_t>(i);
    std::vector<std::uint32_t> next(gramStart_.begin(), gramStart_.end() - 1);
    for (std::size_t r = 0; r < order.size(); ++r)
        for (std::uint32_t p = listStart[r]; p < listStart[r + 1]; ++p)
            grams_[next[entriesOfRank[p]]++] = static_cast<std::uint32_t>(r);
}

void DuplicateIndex::indexPrefixes() {
    // Postings laid out rank after rank: first how many each rank has, then
    // each entry's prefix put in place (in index order along a rank).
    postingStart_.assign(rankOfId_.size() + 1, 0);
    for (std::size_t i = 0; i < normalized_.size(); ++i) {
        const std::span<const std::uint32_t> ranks = gramsOf(i);
        const std::size_t prefix = PrefixLength(ranks.size());
        for (std::size_t k = 0; k < prefix; ++k) ++postingStart_[ranks[k] + 1];
    }
    for (std::size_t r = 0; r < rankOfId_.size(); ++r) postingStart_[r + 1] += postingStart_[r];
    postings_.resize(postingStart_.back());
    std::vector<std::uint32_t> fill(postingStart_.begin(), postingStart_.end() - 1);
    for (std::size_t i = 0; i < normalized_.size(); ++i) {
        const std::span<const std::uint32_t> ranks = gramsOf(i);
        const std::size_t prefix = PrefixLength(ranks.size());
        for (std::size_t k = 0; k < prefix; ++k)
            postings_[fill[ranks[k]]++] = {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k)};
    }
}

DuplicateIndex::Scratch DuplicateIndex::scratch() const {
    return {std::vector<std::uint32_t>(normalized_.size(), 0), std::vector<std::uint32_t>(rankOfId_.size(), 0), 0};
}

DuplicateMatch DuplicateIndex::find(std::u16string_view content, std::size_t before) const {
    const std::u16string normalized = NormalizeForDuplicates(content);
    if (normalized.empty()) return {};
    // Grams the index has never seen are rarer than all it has: they come
    // first in the prefix and lead to no candidate.
    std::vector<std::uint64_t> grams;
    if (normalized.size() >= 3) grams.reserve(normalized.size() - 2);
    for (std::size_t i = 0; i + 2 < normalized.size(); ++i) grams.push_back(GramAt(normalized, i));
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    std::size_t unknown = 0;
    std::vector<std::uint32_t> ranks;
    ranks.reserve(grams.size());
    for (std::uint64_t g : grams) {
        const std::uint32_t id = slots_.empty() ? UINT32_MAX : idOf(g);
        if (id == UINT32_MAX)
            ++unknown;
        else
            ranks.push_back(rankOfId_[id]);
    }
    std::sort(ranks.begin(), ranks.end());
    Scratch s = scratch();
    return match(normalized, ranks, unknown, before, s);
}

DuplicateMatch DuplicateIndex::findEarlier(std::size_t position) const {
    if (normalized_[position].empty()) return {};
    Scratch s = scratch();
    return match(normalized_[position], gramsOf(position), 0, position, s);
}

DuplicateMatch DuplicateIndex::match(std::u16string_view normalized, std::span<const std::uint32_t> ranks,
                                     std::size_t unknown, std::size_t before, Scratch& scratch) const {
    DuplicateMatch best;
    const auto same = firstOfText_.find(normalized);
    if (same != firstOfText_.end() && same->second < before) return {DuplicateKind::Same, same->second, 1.0};

    const std::size_t size = ranks.size() + unknown;
    const std::size_t prefix = PrefixLength(size);
    if (prefix <= unknown || ranks.empty()) return best;
    const std::uint32_t stamp = ++scratch.stamp;
    for (std::uint32_t r : ranks) scratch.holds[r] = stamp;
    for (std::size_t k = 0; k + unknown < prefix && k < ranks.size(); ++k) {
        const Posting* const end = postings_.data() + postingStart_[ranks[k] + 1];
        for (const Posting* posting = postings_.data() + postingStart_[ranks[k]]; posting != end; ++posting) {
            const std::uint32_t candidate = posting->entry;
            if (candidate >= before) break;  // the lists are in index order
            if (scratch.seen[candidate] == stamp) continue;
            scratch.seen[candidate] = stamp;
            const std::span<const std::uint32_t> other = gramsOf(candidate);
            // Sets of very different sizes can't be similar enough.
            const std::size_t small = std::min(size, other.size()), large = std::max(size, other.size());
            if (!SimilarEnough(small, large)) continue;
            // Similar enough needs common >= t / (1 + t) * (|x| + |y|) grams.
            // This is the first gram the two share (an earlier one would
            // have been met first, in both prefixes), so only the grams from
            // here on in both can be common: those of the other from here on
            // that this text holds. The count stops as soon as those left
            // can't reach what is needed.
            const auto needed = static_cast<std::size_t>(std::ceil(
                kSimilarThreshold / (1 + kSimilarThreshold) * static_cast<double>(size + other.size()) - 1e-9));
            const std::size_t ownLeft = ranks.size() - k;
            std::size_t otherLeft = other.size() - posting->at;
            if (std::min(ownLeft, otherLeft) < needed) continue;
            // Every gram of the other that this text lacks lowers the most
            // that can be common by one; more than `spare` of them fail.
            const std::size_t spare = otherLeft - needed;
            std::size_t missing = 0;
            const std::uint32_t* g = other.data() + posting->at;
            const std::uint32_t* const gEnd = other.data() + other.size();
            for (; g != gEnd && missing <= spare; ++g) missing += scratch.holds[*g] != stamp;
            if (missing > spare) continue;
            const std::size_t common = otherLeft - missing;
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

// All similar pairs at once, each found from the larger of its two texts:
// the texts are taken from fewest grams to most, each probes those taken
// before it, then puts its own prefix into the lists. A text never meets
// a larger one, so a shorter prefix of it suffices: two sets with a Jaccard
// similarity of at least t, the smaller of size s, share at least
// 2t / (1 + t) * s grams. Each later text keeps the most similar earlier one
// (the first of equals), which is what a search of the earlier ones finds.
std::vector<DuplicatePair> FindDuplicates(std::span<const std::u16string> contents) {
    if (contents.size() < 2) return {};  // no pair: no index to build
    const DuplicateIndex index(contents, DuplicateIndex::WithoutPostings{});
    const std::size_t n = index.normalized_.size();
    auto sizeOf = [&](std::size_t i) { return static_cast<std::size_t>(index.gramStart_[i + 1] - index.gramStart_[i]); };
    auto indexedLength = [](std::size_t size) {
        if (size == 0) return std::size_t{0};
        const auto needed = static_cast<std::size_t>(
            std::ceil(2 * kSimilarThreshold / (1 + kSimilarThreshold) * static_cast<double>(size) - 1e-9));
        return size - std::min(needed, size) + 1;
    };

    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return sizeOf(a) < sizeOf(b); });

    // The lists, rank after rank, filled in the order the texts are taken,
    // so along a list the sizes grow; `lowest` skips those now too small.
    struct Posting {
        std::uint32_t entry;
        std::uint32_t at;    // where the gram stands in that entry's ranks
        std::uint32_t size;  // how many grams that entry has
    };
    const std::size_t ranks = index.rankOfId_.size();
    std::vector<std::uint32_t> start(ranks + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::span<const std::uint32_t> grams = index.gramsOf(i);
        const std::size_t length = indexedLength(grams.size());
        for (std::size_t k = 0; k < length; ++k) ++start[grams[k] + 1];
    }
    for (std::size_t r = 0; r < ranks; ++r) start[r + 1] += start[r];
    std::vector<Posting> postings(start.back());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    std::vector<std::uint32_t> lowest(start.begin(), start.end() - 1);

    // Similar enough needs common >= t / (1 + t) * (|x| + |y|) grams: that
    // bound for each sum of sizes, worked out once.
    std::size_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, sizeOf(i));
    std::vector<std::uint32_t> neededFor(2 * largest + 1);
    for (std::size_t sum = 0; sum < neededFor.size(); ++sum)
        neededFor[sum] = static_cast<std::uint32_t>(
            std::ceil(kSimilarThreshold / (1 + kSimilarThreshold) * static_cast<double>(sum) - 1e-9));

    std::vector<DuplicateMatch> best(n);
    DuplicateIndex::Scratch scratch = index.scratch();
    for (const std::uint32_t x : order) {
        const std::span<const std::uint32_t> grams = index.gramsOf(x);
        const std::size_t size = grams.size();
        if (size == 0) continue;
        const std::uint32_t stamp = ++scratch.stamp;
        for (std::uint32_t r : grams) scratch.holds[r] = stamp;
        const std::size_t prefix = PrefixLength(size);
        for (std::size_t k = 0; k < prefix; ++k) {
            const std::uint32_t rank = grams[k];
            std::uint32_t& low = lowest[rank];
            while (low < fill[rank] && !SimilarEnough(postings[low].size, size)) ++low;
            for (std::uint32_t p = low; p < fill[rank]; ++p) {
                const Posting& posting = postings[p];
                const std::uint32_t y = posting.entry;
                if (scratch.seen[y] == stamp) continue;
                scratch.seen[y] = stamp;
                // This is the first gram the two share (an earlier one would
                // have been met first, in both prefixes), so only the grams
                // from here on in both can be common: those of the other from
                // here on that this text holds. Similar enough needs
                // common >= t / (1 + t) * (|x| + |y|) grams.
                const std::size_t otherSize = posting.size;
                const std::size_t needed = neededFor[size + otherSize];
                const std::size_t otherLeft = otherSize - posting.at;
                if (std::min(size - k, otherLeft) < needed) continue;
                const std::size_t spare = otherLeft - needed;
                std::size_t missing = 0;
                const std::span<const std::uint32_t> other = index.gramsOf(y);
                for (std::size_t g = posting.at; g < other.size() && missing <= spare; ++g)
                    missing += scratch.holds[other[g]] != stamp;
                if (missing > spare) continue;
                const std::size_t common = otherLeft - missing;
                const std::size_t either = size + otherSize - common;
                if (!SimilarEnough(common, either)) continue;
                const double similarity = static_cast<double>(common) / static_cast<double>(either);
                const std::uint32_t later = std::max(x, y), earlier = std::min(x, y);
                DuplicateMatch& kept = best[later];
                if (kept.kind == DuplicateKind::None || similarity > kept.similarity ||
                    (similarity == kept.similarity && earlier < kept.index))
                    kept = {DuplicateKind::Similar, earlier, similarity};
            }
        }
        const std::size_t length = indexedLength(size);
        for (std::size_t k = 0; k < length; ++k)
            postings[fill[grams[k]]++] = {x, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(size)};
    }

    std::vector<DuplicatePair> pairs;
    for (std::size_t i = 1; i < n; ++i) {
        const std::u16string& text = index.normalized_[i];
        if (text.empty()) continue;
        const auto same = index.firstOfText_.find(text);
        if (same != index.firstOfText_.end() && same->second < i)
            pairs.push_back({i, {DuplicateKind::Same, same->second, 1.0}});
        else if (best[i].kind != DuplicateKind::None)
            pairs.push_back({i, best[i]});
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
