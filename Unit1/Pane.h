// The pane line model and the matrix text parser.
//
// A pane is a list of lines. A row of a matrix is a line that holds at least one item; empty
// lines and lines of blanks only are skipped both when counting and when reading, so row i is
// the i-th item-bearing line. The column count is the item count of the last row; a row with
// more items than that is refused, a row with fewer leaves 0 in its missing elements.
#pragma once

#include "Rozurad2/Rozurad2.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Unit1 {

// A multi-line text pane: the A and B panes and the result pane.
class TextPane {
  public:
    // Replaces the whole text. Lines are separated by LF, CR LF or a lone CR (old Macintosh
    // files, some clipboards); a line break at the very end opens no further line.
    void SetText(std::string_view text);
    // The whole text, every line followed by eol.
    std::string Text(std::string_view eol = "\n") const;

    int32_t LineCount() const { return static_cast<int32_t>(lines_.size()); }
    const std::string& Line(int32_t i) const { return lines_[static_cast<size_t>(i)]; }
    const std::vector<std::string>& Lines() const { return lines_; }

    void Clear() { lines_.clear(); }
    void AppendLine(std::string line) { lines_.push_back(std::move(line)); }
    // Replaces the last line by itself followed by more (appends a line when there is none).
    void ExtendLastLine(std::string_view more);
    // Keeps the first count lines and drops the rest.
    void Truncate(int32_t count) { lines_.resize(static_cast<size_t>(count)); }
    void ReplaceLine(int32_t i, std::string line) {
        lines_[static_cast<size_t>(i)] = std::move(line);
    }

  private:
    std::vector<std::string> lines_;
};

// The operand texts of the calculator: the A and B panes, the coefficient field and the
// precision field.
struct Workspace {
    TextPane A, B;
    std::string X = "1";
    std::string Precision = "3";
};

// Splits one line into its items: characters 1..32 separate; an item that begins with a
// double quote runs to the next single double quote (a doubled quote stands for one), and a
// missing closing quote makes the item the rest of the line.
void SplitItems(std::string_view line, std::vector<std::string_view>& items, std::string& storage);
int32_t LineItemCount(std::string_view line);
bool LineHasItem(std::string_view line);

int32_t PaneRowCount(const TextPane& pane);
int32_t PaneColCount(const TextPane& pane);

// Converts one item to an 80-bit value; throws CalcError "'%s' is not a valid floating point
// value" when the text is not a number. sep is the locale's decimal separator.
long double StrToExtended(std::string_view text, char sep);
// The same without throwing: false when the text is not a number.
bool TryStrToExtended(std::string_view text, char sep, long double& value);

// Visits the rows of a pane: fn(i, items) for every item-bearing line, i counted from 0.
// Throws the "Row %d of matrix %s has ..." error for a row longer than the last row, before
// any of its items is converted.
class PaneRows {
  public:
    PaneRows(const TextPane& pane, const char* name);
    int32_t Rows() const { return rows_; }
    int32_t Cols() const { return cols_; }
    template <class Fn> void ForEach(Fn fn) const {
        std::vector<std::string_view> items;
        std::string storage;
        int32_t i = 0;
        for (const auto& line : pane_.Lines()) {
            if (!LineHasItem(line)) continue;
            SplitItems(line, items, storage);
            CheckLength(i, static_cast<int32_t>(items.size()));
            fn(i, items);
            ++i;
        }
    }

  private:
    void CheckLength(int32_t row, int32_t count) const;
    const TextPane& pane_;
    const char* name_;
    int32_t rows_, cols_;
};

// Whether ReadPaneMatrix stores the elements as typed or negated (the difference command
// reads -B this way).
enum class ReadSign { AsTyped, Negated };

// Converts one row's items into row[0 .. items.size()), left to right, as typed or negated; the
// first item that is not a number throws as StrToExtended does.
void ReadRowItems(const std::vector<std::string_view>& items, long double* row, char sep,
                  ReadSign sign = ReadSign::AsTyped);

// Sizes M to the pane's rows x cols, clears it and fills it item by item, rows top to bottom.
// name ("A" or "B") appears in the error for an over-long row.
void ReadPaneMatrix(const TextPane& pane, Rozurad2::RCOMat& M, char sep, const char* name,
                    ReadSign sign = ReadSign::AsTyped);

} // namespace Unit1
