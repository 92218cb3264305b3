// Model names: control characters are found and named, every other byte is accepted.
#include <gtest/gtest.h>

#include "enginefiles/model_name.h"

namespace {

TEST(ModelNameTest, ControlCharactersAreRefusedAndNamed) {
    struct Case {
        std::string name;
        const char* named;  // nullptr: accepted
        const char* blanked;
    };
    // "m1\r\n" holds two control characters, and the message names the first. The length given to
    // std::string keeps the zero byte inside the name, where a plain literal would end at it.
    // Blanking puts one blank for one byte, so the length stays.
    const Case cases[] = {
        {"phi(t) p(.)", nullptr, "phi(t) p(.)"},
        {"", nullptr, ""},
        {"m;'\"x", nullptr, "m;'\"x"},
        {"Mod\xC3\xA8le \xE9t\xE9", nullptr, "Mod\xC3\xA8le \xE9t\xE9"},  // UTF-8 and Latin-1 letters
        {"a\tb", "a TAB", "a b"},
        {"m1\r\n", "a carriage return", "m1  "},
        {"m\n", "a line feed", "m "},
        {"m\x7F", "a DEL character", "m "},
        {std::string("a\0b", 3), "the control character 00 (hexadecimal)", "a b"},
        {"\x1B[31m", "the control character 1B (hexadecimal)", " [31m"},
        {"x\x1F", "the control character 1F (hexadecimal)", "x "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kv::Status checked = kv::checkModelName(c.name);
        if (c.named == nullptr) {
            EXPECT_TRUE(checked.ok());
        } else {
            ASSERT_FALSE(checked.ok());
            // With position 0, rfind matches at the start or not at all; the wording after the
            // full stop is left free.
            EXPECT_EQ(checked.error().message.rfind(std::string("The model name holds ") + c.named + ".", 0), 0u)
                << checked.error().message;
        }
        EXPECT_EQ(kv::controlCharactersAsBlanks(c.name), c.blanked);
        // Blanking has to cover whatever the check refuses, or a blanked name would be refused
        // again.
        EXPECT_TRUE(kv::checkModelName(kv::controlCharactersAsBlanks(c.name)).ok());
    }
}

}  // namespace
