// The project-file reader. A project read, saved and read again gives the same rows and model
// counter (a CR inside a cell is saved as a blank, since it would end the line; in the "#" cell,
// where it ends the number, the cell is cut there).
#include <string>
#include <vector>

#include "common/textfile.h"
#include "fuzz_check.h"
#include "project/project_file.h"
#include "project/table_row.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kv::ProjectContents read = kv::parseProjectLines(kv::splitLines(kv::fuzz::asText(data, size)));
    FUZZ_CHECK(read.leftoverLines < kv::kGridColumns);
    const kv::ProjectContents again = kv::parseProjectLines(kv::splitLines(kv::projectFileText(read.rows)));
    FUZZ_CHECK(again.leftoverLines == 0);
    FUZZ_CHECK(again.rows.size() == read.rows.size());
    FUZZ_CHECK(again.modelCounter == read.modelCounter);
    for (std::size_t r = 0; r < read.rows.size(); ++r) {
        FUZZ_CHECK(again.rows[r].size() == read.rows[r].size());
        for (std::size_t c = 0; c < read.rows[r].size(); ++c) {
            std::string cell = read.rows[r][c];
            if (c == kv::kColNumber) cell = cell.substr(0, cell.find('\r'));
            for (char& ch : cell)
                if (ch == '\r') ch = ' ';
            FUZZ_CHECK(again.rows[r][c] == cell);
        }
    }
    return 0;
}
