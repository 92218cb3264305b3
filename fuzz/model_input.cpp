// The desktop's readers of an Engine input: the model part a builder replaces, the PIM rows, the
// structure a model set compares, the places of NAME= and PROC STOP, and the rewrites of the Run
// command and of an analysis input. Places lie within the text; an input whose NOVAR was taken
// out no longer says NOVAR; a name put in is the name the input then gives.
#include "enginefiles/analysis_input.h"
#include "enginefiles/input_places.h"
#include "enginefiles/model_set.h"
#include "enginefiles/run_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kv::fuzz::asText(data, size);

    const kv::InputPlaces places = kv::findInputPlaces(text);
    if (places.nameBegin) FUZZ_CHECK(*places.nameBegin <= text.size());
    if (places.stopBegin) FUZZ_CHECK(*places.stopBegin < places.stopEnd && places.stopEnd <= text.size());
    for (const auto& [begin, end] : places.novarWords) FUZZ_CHECK(begin < end && end <= text.size());

    if (auto model = kv::readInputModel(text, "fuzz.inp")) {
        FUZZ_CHECK(model->rows.size() == 11);
        FUZZ_CHECK(model->pimBegin < model->stopBegin && model->stopBegin < text.size());
    }
    (void)kv::readPimRows(text, "fuzz.inp");
    (void)kv::readModelStructure(text);

    if (auto without = kv::withoutNovar(text)) FUZZ_CHECK(!kv::saysNovar(*without));
    (void)kv::withNpar(std::string(text), text.size(), 7);

    if (auto prepared = kv::prepareRunText(text, "m1")) {
        const kv::InputPlaces after = kv::findInputPlaces(*prepared);
        FUZZ_CHECK(after.nameBegin.has_value() && after.stopBegin.has_value());
    }
    return 0;
}
