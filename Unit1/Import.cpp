#include "Unit1/Import.h"

#include "Unit1/Errors.h"
#include "Unit1/Pane.h"

#include <algorithm>
#include <vector>

namespace Unit1 {

namespace {

// Each element keeps the line it started on, so Finish can point its refusals at the right line
// after the rows are built.
struct Element {
    std::string text;
    int line;
};
using Row = std::vector<Element>;

bool Blank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

// What a refusal shows for a character: itself in quotes, or its name.
std::string Shown(char ch) {
    if (ch == '\n') return "the end of the line";
    return std::string("'") + ch + "'";
}

[[noreturn]] void Refuse(int line, const std::string& what) {
    throw CalcError(Printf("Line %d: %s", line, what.c_str()));
}

// A scanner over the whole text that knows the line of every position.
class Scanner {
  public:
    explicit Scanner(std::string_view t) : t_(t) {}
    bool AtEnd() const { return i_ >= t_.size(); }
    // Returning '\0' at the end lets callers compare without checking AtEnd first, since every
    // comparison with a real character then fails.
    char Peek() const { return AtEnd() ? '\0' : t_[i_]; }
    size_t Pos() const { return i_; }
    int Line() const { return LineAt(i_); }
    int LineAt(size_t pos) const {
        return 1 + static_cast<int>(std::count(
                       t_.begin(), t_.begin() + static_cast<long>(std::min(pos, t_.size())), '\n'));
    }
    void Next() { ++i_; }
    // Skips blanks; line breaks too unless keepBreaks.
    void SkipBlanks(bool keepBreaks = false) {
        while (!AtEnd() && Blank(t_[i_]) && !(keepBreaks && t_[i_] == '\n')) ++i_;
    }
    // Consumes word only on an exact match at the cursor; otherwise the cursor stays put, so
    // alternatives can be tried in turn.
    bool Take(std::string_view word) {
        if (t_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    // The text up to the first of the stop characters (or the end).
    std::string_view Until(std::string_view stops) {
        // The cursor stops on the stop character, leaving it for the caller to inspect.
        const size_t start = i_;
        while (!AtEnd() && stops.find(t_[i_]) == std::string_view::npos) ++i_;
        return t_.substr(start, i_ - start);
    }
    std::string_view Rest() const { return t_.substr(std::min(i_, t_.size())); }

  private:
    std::string_view t_;
    size_t i_ = 0;
};

// Octave/MATLAB: [1 2; 3 4] or [1, 2; 3, 4]; a line break ends a row like ";".
std::vector<Row> ReadOctave(Scanner& s) {
    const int open = s.Line();
    s.Next(); // '['
    std::vector<Row> rows;
    Row row;
    // Stays set after a ',' until the next element, so a comma before ';', a line break or ']' is
    // refused.
    bool afterComma = false;
    auto endRow = [&] {
        if (afterComma) Refuse(s.Line(), "an element is missing after ','");
        // An empty row, as from ";;", a blank line or a break right after '[', is dropped rather
        // than kept.
        if (!row.empty()) rows.push_back(std::move(row));
        row.clear();
    };
    for (;;) {
        // Line breaks are kept here so the branch below can treat them as row ends.
        s.SkipBlanks(true);
        // Reports the line of the '[' itself, since the end of the text says nothing about where
        // the matrix began.
        if (s.AtEnd()) Refuse(open, "the '[' opened here is not closed by ']'");
        const char ch = s.Peek();
        if (ch == ']') {
            endRow();
            s.Next();
            break;
        }
        if (ch == ';' || ch == '\n') {
            endRow();
            s.Next();
        } else if (ch == ',') {
            // A comma needs an element before it on the same row, so "[,1]" and "[1,,2]" are
            // refused.
            if (row.empty() || afterComma) Refuse(s.Line(), "an element is missing before ','");
            afterComma = true;
            s.Next();
        } else if (ch == '[' || ch == '(' || ch == ')') {
            Refuse(s.Line(), "unexpected " + Shown(ch) + " inside the matrix");
        } else {
            const int line = s.Line();
            // An element runs to the next blank, separator or bracket, so "[1 -2]" yields "1" and
            // "-2". Its text is checked as a number only later, in Finish.
            row.push_back({std::string(s.Until(" \t\r\n,;[]()")), line});
            afterComma = false;
        }
    }
    return rows;
}

// Python/NumPy: [[1, 2], [3, 4]], a trailing comma allowed after the last element or row.
std::vector<Row> ReadNested(Scanner& s) {
    const int open = s.Line();
    s.Next(); // outer '['
    std::vector<Row> rows;
    for (;;) {
        // Unlike the Octave reader, this one treats line breaks as plain blanks; only brackets and
        // commas carry structure.
        s.SkipBlanks();
        if (s.AtEnd()) Refuse(open, "the '[' opened here is not closed by ']'");
        if (s.Peek() == ']') {
            s.Next();
            break;
        }
        if (s.Peek() != '[')
            Refuse(s.Line(), "expected '[' to begin a row, found " + Shown(s.Peek()));
        const int rowOpen = s.Line();
        s.Next();
        Row row;
        for (;;) {
            s.SkipBlanks();
            if (s.AtEnd()) Refuse(rowOpen, "the '[' of this row is not closed by ']'");
            if (s.Peek() == ']') {
                s.Next();
                break;
            }
            if (s.Peek() == '[' || s.Peek() == ',')
                Refuse(s.Line(), "unexpected " + Shown(s.Peek()) + " inside a row");
            const int line = s.Line();
            // Elements stop only at ',' or a bracket, so blanks inside one stay in its text. "[[1
            // 2]]" gives the single element "1 2", which Finish then refuses.
            row.push_back({std::string(Trim(s.Until(",[]"))), line});
            s.SkipBlanks();
            // At most one comma is consumed. A second one meets the check above and is refused,
            // while a comma followed by ']' is the allowed trailing comma.
            if (s.Peek() == ',') s.Next();
        }
        if (row.empty()) Refuse(rowOpen, "an empty row");
        rows.push_back(std::move(row));
        s.SkipBlanks();
        if (s.Peek() == ',') {
            s.Next();
        } else if (s.Peek() != ']' && !s.AtEnd()) {
            Refuse(s.Line(), "expected ',' or ']' after a row, found " + Shown(s.Peek()));
        }
    }
    return rows;
}

// A LaTeX matrix: the body of \begin{bmatrix} ... \end{bmatrix} (or pmatrix, vmatrix, matrix,
// ...), or a bare body; rows end with \\, elements are separated by &.
std::vector<Row> ReadLatex(std::string_view text) {
    Scanner whole(text);
    std::string_view body = text;
    size_t bodyStart = 0;
    const size_t begin = text.find("\\begin{");
    if (begin != std::string_view::npos) {
        const size_t nameStart = begin + 7;
        const size_t nameEnd = text.find('}', nameStart);
        if (nameEnd == std::string_view::npos)
            Refuse(whole.LineAt(begin), "'\\begin{' without its closing '}'");
        const std::string name(text.substr(nameStart, nameEnd - nameStart));
        // The environment name must end in "matrix": bmatrix, pmatrix and matrix itself pass,
        // array does not.
        if (name.size() < 6 || name.compare(name.size() - 6, 6, "matrix") != 0)
            Refuse(whole.LineAt(begin), "the environment '" + name + "' is not a matrix");
        const std::string end = "\\end{" + name + "}";
        // Only the body between \begin and the matching \end is read; text outside the environment
        // is not.
        const size_t endAt = text.find(end, nameEnd);
        if (endAt == std::string_view::npos)
            Refuse(whole.LineAt(begin), "\\begin{" + name + "} is not closed by " + end);
        // Without this check, a second matrix after the \end would be dropped without notice.
        const size_t again = text.find("\\begin{", endAt);
        if (again != std::string_view::npos)
            Refuse(whole.LineAt(again), "a second matrix begins here; paste one matrix at a time");
        bodyStart = nameEnd + 1;
        body = text.substr(bodyStart, endAt - bodyStart);
    }
    std::vector<Row> rows;
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t stop = body.find("\\\\", pos);
        if (stop == std::string_view::npos) stop = body.size();
        const std::string_view rowText = body.substr(pos, stop - pos);
        const size_t first = rowText.find_first_not_of(" \t\r\n");
        // The line is that of the row's first non-blank character, so a row starting after a line
        // break reports its own line, not the one before.
        const int line =
            whole.LineAt(bodyStart + pos + (first == std::string_view::npos ? 0 : first));
        if (!Trim(rowText).empty()) {
            Row row;
            size_t cell = 0;
            for (;;) {
                size_t amp = rowText.find('&', cell);
                if (amp == std::string_view::npos) amp = rowText.size();
                const std::string_view item = Trim(rowText.substr(cell, amp - cell));
                // An empty cell, as in "1 & & 2" or with a trailing '&', is refused.
                if (item.empty()) Refuse(line, "an element is missing between '&'");
                row.push_back({std::string(item), line});
                if (amp == rowText.size()) break;
                cell = amp + 1;
            }
            rows.push_back(std::move(row));
        }
        pos = stop + 2;
    }
    return rows;
}

// Splits at each '\n'. A final break yields a last empty line, and the empty text yields one empty
// line. A '\r' stays in its line and is removed later by Trim.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Lines of fields separated by delim; blank lines are skipped. A field in double quotes, as
// spreadsheets write them, loses its quotes.
std::vector<Row> ReadDelimited(std::string_view text, char delim) {
    std::vector<Row> rows;
    const auto lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Line numbers are the 1-based index into Lines, so they count the skipped blank lines
        // too.
        const int line = static_cast<int>(i) + 1;
        if (Trim(lines[i]).empty()) continue;
        Row row;
        size_t start = 0;
        for (;;) {
            size_t end = lines[i].find(delim, start);
            if (end == std::string_view::npos) end = lines[i].size();
            std::string_view field = Trim(lines[i].substr(start, end - start));
            // Quotes are removed only after splitting, and only when the field both starts and
            // ends with one.
            if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
                field = Trim(field.substr(1, field.size() - 2));
            // A doubled or trailing delimiter gives an empty field and is refused; the message
            // names a tab as \t.
            if (field.empty())
                Refuse(line, std::string("an element is missing between '") +
                                 (delim == '\t' ? "\\t" : std::string(1, delim)) + "'");
            row.push_back({std::string(field), line});
            if (end == lines[i].size()) break;
            start = end + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The pane's own text: items separated by blanks.
std::vector<Row> ReadPaneText(std::string_view text) {
    std::vector<Row> rows;
    const auto lines = Lines(text);
    std::vector<std::string_view> items;
    std::string storage;
    for (size_t i = 0; i < lines.size(); ++i) {
        SplitItems(lines[i], items, storage);
        // A line that gives no items is skipped, as blank lines are in the delimited reader.
        if (items.empty()) continue;
        Row row;
        for (auto item : items) row.push_back({std::string(item), static_cast<int>(i) + 1});
        rows.push_back(std::move(row));
    }
    return rows;
}

// Parses every element with decimal mark sep, only to learn whether the reading not taken would
// also have been a matrix of numbers.
bool AllNumbers(const std::vector<Row>& rows, char sep) {
    long double v;
    for (const Row& r : rows)
        for (const Element& e : r)
            if (!TryStrToExtended(e.text, sep, v)) return false;
    return true;
}

// True when there is at least one row and every row has the first row's length. It is used with
// AllNumbers to decide the note.
bool Balanced(const std::vector<Row>& rows) {
    for (const Row& r : rows)
        if (r.size() != rows.front().size()) return false;
    return !rows.empty();
}

// Elements checked (numbers of the pane's syntax with decimal mark `mark`, rows as long as the
// first) and written as pane text with the locale's separator.
ImportResult Finish(const std::vector<Row>& rows, char mark, char sep, const char* format) {
    // Reached when a reader returns no rows, as "[]" or "[;]" do.
    if (rows.empty()) throw CalcError("The text holds no matrix");
    ImportResult r;
    r.format = format;
    r.rows = static_cast<int>(rows.size());
    r.cols = static_cast<int>(rows.front().size());
    long double v;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // Rows are checked in order, so the first row whose length differs is reported, at the
        // line of its first element.
        if (row.size() != rows.front().size())
            Refuse(row.front().line,
                   Printf("this row has %d element%s, but the first row has %d",
                          static_cast<int>(row.size()), row.size() == 1 ? "" : "s", r.cols));
        for (size_t j = 0; j < row.size(); ++j) {
            const Element& e = row[j];
            if (!TryStrToExtended(e.text, mark, v))
                Refuse(e.line, "'" + e.text + "' is not a number");
            std::string number = e.text;
            // Bracketed and LaTeX text is read with '.' and written with the locale's separator.
            // Under a decimal comma, "[1.5 2]" becomes the pane text "1,5 2".
            if (mark != sep) std::replace(number.begin(), number.end(), mark, sep);
            // Elements are joined by single blanks and rows by line breaks, with no break after
            // the last row.
            if (j) r.paneText += ' ';
            r.paneText += number;
        }
        if (i + 1 < rows.size()) r.paneText += '\n';
    }
    return r;
}

} // namespace

ImportResult ImportMatrix(std::string_view text, char sep) {
    // Positions and lines count from the text as given.
    const std::string_view body = text;
    // A text of blanks alone is refused before any reader runs.
    if (Trim(text).empty()) throw CalcError("The text holds no matrix");
    Scanner s(text);
    s.SkipBlanks();
    // A NumPy call wrapper is accepted with or without its module prefix; the closing ')' is then
    // required below.
    const bool wrapped = s.Take("np.array(") || s.Take("numpy.array(") || s.Take("array(");
    s.SkipBlanks();
    if (wrapped || s.Peek() == '[') {
        if (s.Peek() != '[')
            Refuse(s.Line(), "expected '[' after 'array(', found " + Shown(s.Peek()));
        // A copy of the scanner looks past the '[' and any blanks, so the real cursor stays on the
        // '[' that each reader expects. "[[1, 2]]" and "[ [1]]" go to the nested reader, "[1 2; 3
        // 4]" to the Octave one.
        Scanner look = s;
        look.Next();
        look.SkipBlanks();
        const bool nested = look.Peek() == '[';
        std::vector<Row> rows = nested ? ReadNested(s) : ReadOctave(s);
        s.SkipBlanks();
        if (wrapped) {
            if (s.Peek() != ')')
                Refuse(s.Line(), "expected ')' to close 'array(', found " +
                                     (s.AtEnd() ? std::string("the end") : Shown(s.Peek())));
            s.Next();
            s.SkipBlanks();
        }
        // Only the Octave reading allows a closing ';', as in "[1 2];".
        if (!nested && s.Peek() == ';') s.Next(); // an Octave statement's end
        s.SkipBlanks();
        // Anything else after the matrix, such as a second matrix, is refused.
        if (!s.AtEnd()) Refuse(s.Line(), "unexpected " + Shown(s.Peek()) + " after the matrix");
        // Bracketed text always uses '.' as its decimal mark, whatever the locale.
        return Finish(rows, '.', sep, nested ? "numpy" : "octave");
    }
    if (body.find("\\begin{") != std::string_view::npos ||
        body.find('&') != std::string_view::npos || body.find("\\\\") != std::string_view::npos)
        return Finish(ReadLatex(body), '.', sep, "latex");
    // Any ']' left here is refused, since a bracketed matrix must start the text.
    if (body.find(']') != std::string_view::npos)
        Refuse(Scanner(body).LineAt(body.find(']')), "']' without a matching '['");
    // A tab anywhere makes the text TSV; otherwise a ';' makes it semicolon-separated. In both
    // cases the numbers use the locale's decimal mark.
    if (body.find('\t') != std::string_view::npos)
        return Finish(ReadDelimited(body, '\t'), sep, sep, "tsv");
    if (body.find(';') != std::string_view::npos)
        return Finish(ReadDelimited(body, ';'), sep, sep, "semicolon");
    // Without commas, blank-separated pane text is the only reading left.
    if (body.find(',') == std::string_view::npos)
        return Finish(ReadPaneText(body), sep, sep, "pane");
    // Commas, and nothing else to separate by: with a decimal comma they are decimal commas,
    // with a decimal point they separate elements. Where the other reading would also have
    // given a matrix, the result says which one was taken.
    const auto asPane = ReadPaneText(body);
    std::vector<Row> asCsv;
    // Under a decimal comma, a failing comma split only rules out the CSV reading, so asCsv stays
    // empty and no note is made. Under a decimal point, that split is the reading taken, so its
    // error stands.
    try {
        asCsv = ReadDelimited(body, ',');
    } catch (const CalcError&) {
        if (sep != ',') throw;
    }
    if (sep == ',') {
        // Under a decimal comma, "1,2" is the single element 1,2. Since the comma split would give
        // the numbers 1 and 2, the note says which reading was taken.
        ImportResult r = Finish(asPane, sep, sep, "pane");
        if (Balanced(asCsv) && AllNumbers(asCsv, '.'))
            r.note = "Read the commas as decimal commas, as this locale writes numbers; separate "
                     "elements by blanks, tabs or ';' to mean several";
        return r;
    }
    // Under a decimal point the comma split is taken. The note is added when every blank-separated
    // item would also read as a number with a decimal comma.
    ImportResult r = Finish(asCsv, sep, sep, "csv");
    if (Balanced(asPane) && AllNumbers(asPane, ','))
        r.note = "Read the commas as separators between elements, as this locale writes a "
                 "decimal point";
    return r;
}

} // namespace Unit1
