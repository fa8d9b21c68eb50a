// One row of the CSV scan form, `line,point,x,y,z`, as the batch reader (parseCsvScan) and the
// live stream both read it: the same fast readers, the same numbers to the bit, the same words
// for what is wrong.
#ifndef LP_IO_CSV_ROW_H
#define LP_IO_CSV_ROW_H

#include <string>
#include <string_view>

namespace lp_io {

struct CsvRow {
    int line = 0, point = 0;
    double x = 0, y = 0, z = 0;
};

// Reads the row that starts at p and ends with '\n' before end (a '\r' before it, blanks around
// fields are taken): five fields, finite x, y and z. Moves p past the line end; false when the
// row is not that (p is then left anywhere in it, csvRowProblem says why).
bool readCsvRow(const char*& p, const char* end, CsvRow& row);

// What is wrong with the fields of a row readCsvRow refused (without its line end), naming the
// field and its text; "" when the fields are good. hasLineEnd: false for the input's last row
// that has no line end, so that a cut row is told as such.
std::string csvRowProblem(std::string_view row, bool hasLineEnd);

}  // namespace lp_io

#endif  // LP_IO_CSV_ROW_H
