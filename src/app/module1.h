#pragma once
// The variables every window shares. One instance per program run, owned by the main window.
#include <string>

namespace kv {

struct Module1 {
    std::string ProjectFile;       // the open project's varnholt.prj, empty while none is open
    std::string ProgramDir;        // the Engine's folder, in double quotes when it holds a blank
    std::string DataFile;          // current data file (command line, file commands, simulator)
    std::string ModelInputFile;    // Engine input file being written or run
    std::string ModelListingFile;  // Engine listing of the current run
    int BatchMode = 0;             // 1 when started with "infile,outfile,nyrs"
    int SimulatedData = 0;         // 1 after the simulator wrote its data
    int GridColumns = 8;           // columns of the results table
    double YearCount = 0;          // capture years of the current data
    double ModelCounter = 0;       // highest model number of the project
};

}  // namespace kv
