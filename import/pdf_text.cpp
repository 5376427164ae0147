#include "import/pdf_text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

namespace {

// A gap between two words wider than this many text heights is a tab: the
// white between table cells, options set in columns, a name and its score.
constexpr double kTabGap = 1.5;
// A gap wider than this many text heights is a blank even where the PDF
// doesn't say so.
constexpr double kBlankGap = 0.25;
// Headers and footers sit in this part of the page's height, at its top and bottom.
constexpr double kMarginBand = 0.1;

double Height(const PdfBox& b) { return b.y1 - b.y0; }
double CentreY(const PdfBox& b) { return (b.y0 + b.y1) / 2; }
double CentreX(const PdfBox& b) { return (b.x0 + b.x1) / 2; }

bool Finite(const PdfBox& b) {
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

PdfBox Ordered(PdfBox b) {
    if (b.x0 > b.x1) std::swap(b.x0, b.x1);
    if (b.y0 > b.y1) std::swap(b.y0, b.y1);
    return b;
}

void Extend(PdfBox& into, const PdfBox& b) {
    into.x0 = std::min(into.x0, b.x0);
    into.y0 = std::min(into.y0, b.y0);
    into.x1 = std::max(into.x1, b.x1);
    into.y1 = std::max(into.y1, b.y1);
}

// A word as the rebuild uses it: text without control characters, a sound box.
struct Word {
    PdfBox box;
    std::u16string text;
    bool spaceAfter = false;
};

std::vector<Word> CleanWords(const PdfPage& page) {
    std::vector<Word> words;
    words.reserve(page.words.size());
    for (const PdfWord& w : page.words) {
        if (!Finite(w.box)) continue;
        Word word{Ordered(w.box), w.text, w.spaceAfter};
        for (char16_t& c : word.text)
            if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) c = u' ';
        const std::size_t first = word.text.find_first_not_of(u" \u3000");
        if (first == std::u16string::npos) continue;
        word.text = word.text.substr(first, word.text.find_last_not_of(u" \u3000") - first + 1);
        words.push_back(std::move(word));
    }
    return words;
}

struct Row {
    std::vector<const Word*> words;
    PdfBox box;
};

// Words on one baseline, top to bottom: a word joins the row it overlaps by
// half the lower height (a raised exponent joins its line).
std::vector<Row> RowsOf(std::vector<const Word*> words) {
    std::sort(words.begin(), words.end(), [](const Word* a, const Word* b) {
        const double ca = CentreY(a->box), cb = CentreY(b->box);
        return ca != cb ? ca < cb : a->box.x0 < b->box.x0;
    });
    std::vector<Row> rows;
    for (const Word* w : words) {
        if (!rows.empty()) {
            Row& row = rows.back();
            const double overlap = std::min(row.box.y1, w->box.y1) - std::max(row.box.y0, w->box.y0);
            if (overlap >= 0.5 * std::min(Height(row.box), Height(w->box))) {
                row.words.push_back(w);
                Extend(row.box, w->box);
                continue;
            }
        }
        rows.push_back({{w}, w->box});
    }
    for (Row& row : rows)
        std::stable_sort(row.words.begin(), row.words.end(),
                         [](const Word* a, const Word* b) { return a->box.x0 < b->box.x0; });
    return rows;
}

// A row's words as one line: blanks where the PDF has them or the gap is
// wide, a tab where it is wider still. A word drawn twice at one place (a
// bold effect) is read once.
std::u16string RowText(const Row& row) {
    double height = 0;
    for (const Word* w : row.words) height = std::max(height, Height(w->box));
    std::u16string text;
    const Word* previous = nullptr;
    double right = 0;
    for (const Word* w : row.words) {
        if (previous) {
            if (w->text == previous->text && std::abs(w->box.x0 - previous->box.x0) < 0.3 * height) continue;
            const double gap = w->box.x0 - right;
            if (gap >= kTabGap * height)
                text += u'\t';
            else if (previous->spaceAfter || gap >= kBlankGap * height)
                text += u' ';
        }
        text += w->text;
        right = previous ? std::max(right, w->box.x1) : w->box.x1;
        previous = w;
    }
    return text;
}

PdfLine LineOf(const Row& row, std::int32_t page) { return {RowText(row), page, row.box}; }

bool IsOptionLabel(std::u16string_view text) {
    if (text.size() < 2) return false;
    const char16_t letter = text[0] >= u'ａ' && text[0] <= u'ｚ' ? text[0] - u'ａ' + u'a'
                            : text[0] >= u'Ａ' && text[0] <= u'Ｚ' ? text[0] - u'Ａ' + u'A'
                                                                : text[0];
    const char16_t mark = text[1];
    return ((letter >= u'A' && letter <= u'H') || (letter >= u'a' && letter <= u'h')) &&
           (mark == u'.' || mark == u'．' || mark == u'、' || mark == u':' || mark == u'：' || mark == u')' ||
            mark == u'）');
}

struct Gutter {
    double left = 0, right = 0;
};

// The white strip between two columns: in the middle half of the page, as
// wide as a gutter, crossed by no more than a few words (titles across both
// columns), with text on both sides over a long stretch of the page. Cells
// of an option table are not columns: there the right side's rows all
// start with a later option's label.
bool FindGutter(const std::vector<Row>& rows, double width, Gutter& gutter) {
    if (rows.size() < 6 || !(width > 0) || !std::isfinite(width)) return false;
    constexpr int kBins = 400;
    const double bin = width / kBins;
    std::vector<int> cover(kBins + 1, 0);
    const auto binOf = [bin](double x) {
        return static_cast<int>(std::clamp(x / bin, 0.0, static_cast<double>(kBins)));
    };
    for (const Row& row : rows)
        for (const Word* w : row.words) {
            ++cover[binOf(std::floor(w->box.x0 / bin) * bin)];
            --cover[binOf(std::ceil(w->box.x1 / bin) * bin)];
        }
    for (int b = 1; b <= kBins; ++b) cover[b] += cover[b - 1];
    const int allowed = 2 + static_cast<int>(rows.size() / 10);
    int bestStart = 0, bestLength = 0;
    for (int b = kBins / 4, start = -1; b <= 3 * kBins / 4; ++b) {
        const bool clear = cover[b] <= allowed && b < 3 * kBins / 4;
        if (clear && start < 0) start = b;
        if (!clear && start >= 0) {
            if (b - start > bestLength) bestStart = start, bestLength = b - start;
            start = -1;
        }
    }
    if (bestLength * bin < std::max(6.0, 0.015 * width)) return false;
    gutter = {bestStart * bin, (bestStart + bestLength) * bin};

    std::size_t left = 0, right = 0, run = 0, longest = 0, labelled = 0, unlabelled = 0, shortCells = 0;
    bool rightHasA = false;
    for (const Row& row : rows) {
        bool crosses = false, hasLeft = false;
        std::size_t firstRight = row.words.size();
        for (std::size_t k = 0; k < row.words.size(); ++k) {
            const Word* w = row.words[k];
            if (w->box.x1 > gutter.left && w->box.x0 < gutter.right) crosses = true;
            if (w->box.x1 <= gutter.left) hasLeft = true;
            if (w->box.x0 >= gutter.right && firstRight == row.words.size()) firstRight = k;
        }
        run = crosses ? 0 : run + 1;
        longest = std::max(longest, run);
        if (crosses) continue;
        left += hasLeft;
        if (firstRight == row.words.size()) continue;
        ++right;
        const std::u16string& first = row.words[firstRight]->text;
        if (IsOptionLabel(first)) {
            ++labelled;
            rightHasA = rightHasA || first[0] == u'A' || first[0] == u'a' || first[0] == u'Ａ';
            continue;
        }
        // The first cell on the right: its words up to a gap as wide as a tab.
        ++unlabelled;
        std::size_t characters = 0;
        for (std::size_t k = firstRight; k < row.words.size(); ++k) {
            const Word* w = row.words[k];
            if (k > firstRight && w->box.x0 - row.words[k - 1]->box.x1 >= kTabGap * Height(row.box)) break;
            for (char16_t c : w->text) characters += c != u' ';
        }
        shortCells += characters <= 3;
    }
    if (left < 3 || right < 3 || longest < std::max<std::size_t>(4, rows.size() / 2)) return false;
    // Options in cells: the right side's rows start with a later option.
    if (2 * labelled >= right && !rightHasA) return false;
    // A grid (a key's 题号 and 答案 rows, an answer sheet): its cells are short.
    if (unlabelled > 0 && 10 * shortCells >= 6 * unlabelled) return false;
    return true;
}

// One page's lines in reading order: rows across the gutter where they
// cross it, else each stretch of the columns left column first.
std::vector<PdfLine> PageLines(const PdfPage& page, std::int32_t index, const std::vector<Word>& words) {
    std::vector<const Word*> all;
    all.reserve(words.size());
    for (const Word& w : words) all.push_back(&w);
    std::vector<Row> rows = RowsOf(all);
    std::vector<PdfLine> lines;
    Gutter gutter;
    if (!FindGutter(rows, page.width, gutter)) {
        for (const Row& row : rows) lines.push_back(LineOf(row, index));
        return lines;
    }
    const double middle = (gutter.left + gutter.right) / 2;
    std::vector<const Word*> leftWords, rightWords;
    const auto flush = [&] {
        for (const Row& row : RowsOf(std::move(leftWords))) lines.push_back(LineOf(row, index));
        for (const Row& row : RowsOf(std::move(rightWords))) lines.push_back(LineOf(row, index));
        leftWords.clear();
        rightWords.clear();
    };
    for (const Row& row : rows) {
        const bool crosses = std::any_of(row.words.begin(), row.words.end(), [&](const Word* w) {
            return w->box.x1 > gutter.left && w->box.x0 < gutter.right;
        });
        if (crosses) {
            flush();
            lines.push_back(LineOf(row, index));
            continue;
        }
        for (const Word* w : row.words) (CentreX(w->box) < middle ? leftWords : rightWords).push_back(w);
    }
    flush();
    return lines;
}

// A line's text for comparing page furniture: no blanks, every run of
// digits one "#", so that "第 3 页" matches "第12页". A line that starts
// with a question's number keeps its digits: "1．…" and "11．…" are two.
std::u16string FurnitureKey(std::u16string_view text) {
    std::u16string key;
    std::size_t digitsFirst = 0;
    while (digitsFirst < text.size() && text[digitsFirst] >= u'0' && text[digitsFirst] <= u'9') ++digitsFirst;
    const bool numbered = digitsFirst > 0 && digitsFirst < text.size() &&
                          (text[digitsFirst] == u'.' || text[digitsFirst] == u'．' || text[digitsFirst] == u'、');
    bool digits = false;
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t') continue;
        const bool digit = (c >= u'0' && c <= u'9') || (c >= u'０' && c <= u'９');
        if (digit && !numbered) {
            if (!digits) key += u'#';
            digits = true;
            continue;
        }
        digits = false;
        key += c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    }
    return key;
}

bool IsPageNumber(std::u16string_view key) {
    static constexpr std::u16string_view kForms[] = {
        u"#",      u"-#-",        u"—#—",         u"#/#",          u"第#页",        u"第#页共#页",
        u"第#页(共#页)", u"第#页（共#页）", u"第#页,共#页",     u"第#页，共#页",     u"共#页第#页",      u"page#",
        u"page#of#", u"#of#",      u"p.#",        u"-#/#-",        u"第#页/共#页",
    };
    return std::find(std::begin(kForms), std::end(kForms), key) != std::end(kForms);
}

bool InMargin(const PdfBox& box, double height) {
    if (!(height > 0)) return false;
    const double centre = CentreY(box);
    return centre < kMarginBand * height || centre > (1 - kMarginBand) * height;
}

// Drops header and footer lines: from the top and from the bottom edge of
// a page, as long as they sit in its margin, a page number, or a line that
// comes back at the same place in the margin of at least half the pages
// (two at least). What follows the first line of the page's own is kept,
// however alike the pages are below it.
std::int64_t DropFurniture(std::vector<std::vector<PdfLine>>& pages, std::span<const PdfPage> source) {
    struct Place {
        std::int32_t page;
        double y, x;
    };
    std::map<std::u16string, std::vector<Place>> seen;
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (const PdfLine& line : pages[p])
            if (InMargin(line.box, source[p].height))
                seen[FurnitureKey(line.text)].push_back({static_cast<std::int32_t>(p), CentreY(line.box),
                                                         CentreX(line.box)});
    const std::size_t needed = std::max<std::size_t>(2, (pages.size() + 1) / 2);
    std::int64_t dropped = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const double width = source[p].width, height = source[p].height;
        std::vector<PdfLine>& lines = pages[p];
        const auto furniture = [&](const PdfLine& line, bool top) {
            const double centre = CentreY(line.box);
            if (!(top ? centre < kMarginBand * height : centre > (1 - kMarginBand) * height)) return false;
            const std::u16string key = FurnitureKey(line.text);
            if (IsPageNumber(key)) return true;
            const auto at = seen.find(key);
            if (at == seen.end() || at->second.size() < needed) return false;
            std::size_t pagesThere = 0;
            std::int32_t last = -1;
            for (const Place& place : at->second)
                if (place.page != last && std::abs(place.y - CentreY(line.box)) <= 0.01 * height + 2 &&
                    std::abs(place.x - CentreX(line.box)) <= 0.05 * width) {
                    ++pagesThere;
                    last = place.page;
                }
            return pagesThere >= needed;
        };
        std::vector<std::size_t> byHeight(lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k) byHeight[k] = k;
        std::stable_sort(byHeight.begin(), byHeight.end(),
                         [&](std::size_t a, std::size_t b) { return lines[a].box.y0 < lines[b].box.y0; });
        std::vector<bool> drop(lines.size(), false);
        for (std::size_t k = 0; k < byHeight.size() && furniture(lines[byHeight[k]], true); ++k)
            drop[byHeight[k]] = true;
        for (std::size_t k = byHeight.size(); k > 0 && !drop[byHeight[k - 1]] && furniture(lines[byHeight[k - 1]], false);
             --k)
            drop[byHeight[k - 1]] = true;
        std::vector<PdfLine> kept;
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (!drop[k]) kept.push_back(std::move(lines[k]));
        dropped += static_cast<std::int64_t>(lines.size() - kept.size());
        lines = std::move(kept);
    }
    return dropped;
}

// The version a heading names: "期中考试（B 卷）" gives 'B', else 0.
char16_t VersionOf(std::u16string_view heading) {
    for (std::size_t at = heading.find(u'卷'); at != std::u16string_view::npos; at = heading.find(u'卷', at + 1)) {
        if (at + 1 >= heading.size() || (heading[at + 1] != u'）' && heading[at + 1] != u')')) continue;
        std::size_t k = at;
        while (k > 0 && heading[k - 1] == u' ') --k;
        if (k < 2) continue;
        const char16_t letter = heading[k - 1];
        std::size_t open = k - 1;
        while (open > 0 && heading[open - 1] == u' ') --open;
        if (open == 0 || (heading[open - 1] != u'（' && heading[open - 1] != u'(')) continue;
        if (letter >= u'A' && letter <= u'D') return letter;
        if (letter >= u'Ａ' && letter <= u'Ｄ') return static_cast<char16_t>(letter - u'Ａ' + u'A');
    }
    return 0;
}

bool EndsWith(std::u16string_view text, std::u16string_view end) {
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWith(std::u16string_view text, std::u16string_view start) {
    return text.size() >= start.size() && text.substr(0, start.size()) == start;
}

enum class Part { Questions, AnswerSheet, Key };

// A line of fields for the student to fill in: "姓名：______ 班级：______".
bool OnlyFields(std::u16string_view text) {
    bool any = false;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
        if (at == text.size()) break;
        std::size_t colon = at;
        while (colon < text.size() && text[colon] != u'：' && text[colon] != u':' && colon - at <= 6) ++colon;
        if (colon == text.size() || colon == at || colon - at > 6) return false;
        std::size_t end = colon + 1;
        while (end < text.size() && text[end] == u'_') ++end;
        if (end - colon < 4 || (end < text.size() && text[end] != u' ' && text[end] != u'\t')) return false;
        any = true;
        at = end;
    }
    return any;
}

// A page of an answer sheet without its heading: most lines are rows of
// numbers and the boxes to fill (A B C D, 对 错).
bool LooksLikeAnswerSheet(const std::vector<PdfLine>& lines) {
    std::size_t rows = 0;
    for (const PdfLine& line : lines) {
        bool any = false, only = true;
        for (char16_t c : line.text) {
            if (c == u' ' || c == u'\t') continue;
            any = true;
            only = only && ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'D') || c == u'对' || c == u'错' ||
                            c == u'[' || c == u']' || c == u'√' || c == u'×');
        }
        rows += any && only;
    }
    return 2 * rows >= lines.size() && rows > 0;
}

struct KeptLine {
    PdfLine line;
    bool key = false;  // in an answer key's part
};

// A paper printed in versions, with answer sheets and keys: a page's
// heading starts a part ("…（B 卷）", "…答题卡", "…参考答案"); a page
// without one continues the part before it. Only the first version's
// questions and key are read; answer sheets never. `versions` gets the
// label of the version read and those of the versions left out, or nothing.
std::vector<KeptLine> KeepFirstVersion(std::vector<std::vector<PdfLine>>& pages, std::u16string& versions) {
    std::vector<KeptLine> kept;
    Part part = Part::Questions;
    char16_t version = 0, first = 0;
    std::u16string others;
    for (std::vector<PdfLine>& lines : pages) {
        if (!lines.empty()) {
            const std::u16string& heading = lines.front().text;
            const char16_t named = VersionOf(heading);
            if (EndsWith(heading, u"答题卡")) {
                part = Part::AnswerSheet;
            } else if (EndsWith(heading, u"参考答案")) {
                part = Part::Key;
            } else if (named || (part == Part::AnswerSheet && !LooksLikeAnswerSheet(lines))) {
                part = Part::Questions;
            }
            if (named) {
                version = named;
                if (!first) first = named;
            }
        }
        const bool otherVersion = first && version != first;
        if (otherVersion && others.find(version) == std::u16string::npos) others += version;
        if (part == Part::AnswerSheet || otherVersion) continue;
        for (PdfLine& line : lines) {
            // The key's letter counts are no answers; the student's fields no text.
            if (part == Part::Key && StartsWith(line.text, u"答案分布")) continue;
            if (OnlyFields(line.text)) continue;
            kept.push_back({std::move(line), part == Part::Key});
        }
    }
    versions = others.empty() ? others : first + others;
    return kept;
}

// The cells of a line, split at blanks and tabs.
std::vector<std::u16string> Cells(std::u16string_view text) {
    std::vector<std::u16string> cells;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
        const std::size_t end = text.find_first_of(u" \t", at);
        const std::size_t stop = end == std::u16string_view::npos ? text.size() : end;
        if (stop > at) cells.emplace_back(text.substr(at, stop - at));
        at = stop;
    }
    return cells;
}

// The number an explanation of the key starts with ("12. B 解析：…"), or -1.
long EntryNumber(std::u16string_view text) {
    long n = 0;
    std::size_t k = 0;
    while (k < text.size() && k < 5 && text[k] >= u'0' && text[k] <= u'9') n = n * 10 + (text[k++] - u'0');
    if (k == 0 || k == 5 || k >= text.size()) return -1;
    return text[k] == u'.' || text[k] == u'．' || text[k] == u'、' ? n : -1;
}

// An answer key printed as a grid, a "题号" row over an "答案" row, becomes
// one "12．B" line a question, in the grid's order; where the key explains
// a question ("12. B 解析：…" and the lines that go on from it), those
// lines stand in its place. The heading becomes "参考答案". Other lines stay
// before the entries. A key without a grid is left as it is.
void RewriteKey(std::vector<PdfLine>& part) {
    std::vector<std::pair<std::u16string, std::u16string>> grid;  // number, answer
    std::vector<bool> inGrid(part.size(), false);
    for (std::size_t k = 0; k + 1 < part.size(); ++k) {
        const std::vector<std::u16string> numbers = Cells(part[k].text), answers = Cells(part[k + 1].text);
        if (numbers.size() < 2 || numbers.size() != answers.size() || numbers[0] != u"题号" || answers[0] != u"答案")
            continue;
        for (std::size_t c = 1; c < numbers.size(); ++c) grid.emplace_back(numbers[c], answers[c]);
        inGrid[k] = inGrid[k + 1] = true;
        ++k;
    }
    if (grid.empty()) return;
    std::map<long, std::vector<PdfLine>> explained;
    std::vector<PdfLine> rest;
    long current = -1;
    for (std::size_t k = 1; k < part.size(); ++k) {
        if (inGrid[k]) {
            current = -1;
            continue;
        }
        const long n = EntryNumber(part[k].text);
        if (n >= 0 && !explained.contains(n)) current = n;
        if (current >= 0)
            explained[current].push_back(std::move(part[k]));
        else
            rest.push_back(std::move(part[k]));
    }
    std::vector<PdfLine> out;
    PdfLine heading = std::move(part[0]);
    heading.text = u"参考答案";
    out.push_back(std::move(heading));
    for (PdfLine& line : rest) out.push_back(std::move(line));
    const std::int32_t page = out.front().page;
    const PdfBox box = out.front().box;
    for (const auto& [number, answer] : grid) {
        const auto at = explained.find(EntryNumber(number + u"."));
        if (at != explained.end()) {
            for (PdfLine& line : at->second) out.push_back(std::move(line));
            explained.erase(at);
            continue;
        }
        out.push_back({number + u"．" + answer, page, box});
    }
    for (auto& [n, lines] : explained)
        for (PdfLine& line : lines) out.push_back(std::move(line));
    part = std::move(out);
}

// The line a picture sits beside: the last line above it that shares its
// columns, else the first such line below it, else the page's first line.
// `lines` are the page's lines by their place in the text (from 1).
std::int64_t LineOfPicture(const std::vector<std::pair<const PdfLine*, std::int64_t>>& lines, const PdfBox& picture) {
    std::int64_t above = -1, below = -1;
    double aboveY = -INFINITY;
    for (const auto& [line, number] : lines) {
        const PdfBox& box = line->box;
        if (box.x1 < picture.x0 || box.x0 > picture.x1) continue;
        if (box.y0 <= picture.y0) {
            if (box.y0 >= aboveY) aboveY = box.y0, above = number;
        } else if (below < 0) {
            below = number;
        }
    }
    return above >= 0 ? above : below >= 0 ? below : lines.front().second;
}

}  // namespace

PdfText RebuildPdfText(std::span<const PdfPage> source) {
    PdfText text;
    std::vector<std::vector<PdfLine>> pages(source.size());
    bool anyText = false;
    for (std::size_t p = 0; p < source.size(); ++p) {
        const std::vector<Word> words = CleanWords(source[p]);
        pages[p] = PageLines(source[p], static_cast<std::int32_t>(p), words);
        anyText = anyText || !pages[p].empty();
    }
    for (std::size_t p = 0; p < source.size(); ++p)
        if (pages[p].empty() && anyText) text.pagesWithoutText.push_back(static_cast<std::int32_t>(p));
    text.furniture = DropFurniture(pages, source);
    std::vector<KeptLine> kept = KeepFirstVersion(pages, text.versions);
    for (std::size_t k = 0; k < kept.size();) {
        if (!kept[k].key) {
            text.lines.push_back(std::move(kept[k++].line));
            continue;
        }
        std::vector<PdfLine> key;
        for (; k < kept.size() && kept[k].key; ++k) key.push_back(std::move(kept[k].line));
        RewriteKey(key);
        for (PdfLine& line : key) text.lines.push_back(std::move(line));
    }
    std::vector<std::vector<std::pair<const PdfLine*, std::int64_t>>> onPage(source.size());
    for (std::size_t k = 0; k < text.lines.size(); ++k)
        onPage[static_cast<std::size_t>(text.lines[k].page)].emplace_back(&text.lines[k],
                                                                          static_cast<std::int64_t>(k) + 1);
    for (std::size_t p = 0; p < source.size(); ++p) {
        if (onPage[p].empty()) continue;
        for (const PdfBox& raw : source[p].pictures) {
            if (!Finite(raw)) continue;
            const PdfBox picture = Ordered(raw);
            if (InMargin(picture, source[p].height) && Height(picture) < kMarginBand * source[p].height)
                continue;  // a logo in the header or footer
            text.pictureLines.push_back(LineOfPicture(onPage[p], picture));
        }
    }
    std::sort(text.pictureLines.begin(), text.pictureLines.end());
    return text;
}

std::u16string JoinedText(const PdfText& text) {
    std::u16string joined;
    for (const PdfLine& line : text.lines) {
        if (!joined.empty()) joined += u'\n';
        joined += line.text;
    }
    return joined;
}
