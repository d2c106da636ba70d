// Pictures of results, as small standalone SVG documents written by our own code.
//
// A Plot describes one picture with its numbers; PlotSvg draws it. Three kinds:
//   - eigenvalues in the complex plane: one marker per value, equal scales on both axes, the
//     axes through 0, and the unit circle when every |lambda| lies within 100x of 1;
//   - singular values sigma_1 >= sigma_2 >= ... as bars on a log scale, with the tolerance
//     max(m, n) * 2^-64 * sigma_1 as a dashed line and the numerical rank it implies (how many
//     sigma_k exceed it);
//   - a heat map of a matrix: a diverging colour scale centred on 0 (blue below, white at 0,
//     red above, symmetric about 0 up to the largest finite |a_ij|) with a colour bar; past
//     200 rows or columns the entries are averaged in equal blocks, at most 200 x 200 cells,
//     and the picture says so.
// Scalars and dimensions have no picture: asking for one throws NoPicture with a sentence
// that says why.
#pragma once

#include "Rozurad2/Rozurad2.h"
#include "Unit1/Blocks.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Unit1 {

class Calculator;

// Why there is no picture, as a sentence for the error box or standard error (no full stop).
class NoPicture : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The most cells a heat map has along each side; larger matrices are averaged in blocks.
constexpr int32_t kHeatMapMaxCells = 200;

struct Plot {
    enum class Kind { ComplexPlane, SingularValues, HeatMap };
    Kind kind = Kind::HeatMap;
    // Names what is drawn: the block's title, with the factor for one of several ("Svd(A) U").
    std::string title;

    // ComplexPlane: the points re[k] + im[k] i, in the block's order.
    std::vector<long double> re, im;

    // SingularValues: sigma in descending order, of a rows x cols matrix; the tolerance and
    // the numerical rank.
    std::vector<long double> sigma;
    long double tolerance = 0;
    int32_t rank = 0;

    // SingularValues and HeatMap: the shape of the matrix.
    int32_t rows = 0, cols = 0;

    // HeatMap: cells[i][j] is the mean of the entries of the block of blockRows x blockCols
    // entries whose top left corner is (i * blockRows, j * blockCols); the last blocks of a
    // row or column may be smaller.
    int32_t blockRows = 1, blockCols = 1;
    std::vector<std::vector<long double>> cells;
};

// Which picture of a block: the one that suits it, or a heat map of one of its matrices.
enum class PlotStyle { Default, HeatMap };

// The picture of a block. By default: eigenvalues for a block with complex values, singular
// values for an SVD or a block with an unprinted "singular values" part, otherwise a heat map
// of its first matrix. part names one part by its label ("U", "singular values"): a matrix
// part is drawn as a heat map, complex values in the plane, singular values as bars.
// Throws NoPicture for a refused or cancelled block, one whose numbers were let go, a block
// with nothing to draw, an unknown part or a heat map of something that is not a matrix.
Plot PlotOfBlock(const ResultBlock& block, PlotStyle style = PlotStyle::Default,
                 const std::string& part = std::string());

// The picture of the newest block of calc (throws NoPicture when there is none).
Plot PlotOfLastBlock(const Calculator& calc, PlotStyle style = PlotStyle::Default,
                     const std::string& part = std::string());

// A heat map of the first rows x cols entries of m, titled title.
Plot HeatMapOf(const std::string& title, const Rozurad2::RCOMat& m, int32_t rows, int32_t cols);

// A heat map of the operand 'A' or 'B' as its pane reads now; a text that does not read
// throws CalcError, an empty pane NoPicture.
Plot PlotOfOperand(const Calculator& calc, char name);

// The SVG document (UTF-8). Labels use decimalSeparator; coordinates are always written
// with a point, whatever the C locale says.
std::string PlotSvg(const Plot& plot, char decimalSeparator);

} // namespace Unit1
