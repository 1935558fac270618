#pragma once
// A comma-decimal locale for the life of the object, in C (built with localedef when the machine
// has no German locale) and in C++: texts that must not follow the user's locale are tested under it.

#include "tests/Support/TestSupport.h"

#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>

namespace pluff::test {

class CommaLocale {
public:
    CommaLocale() {
        struct Comma : std::numpunct<char> {
            char do_decimal_point() const override { return ','; }
            char do_thousands_sep() const override { return '.'; }
            std::string do_grouping() const override { return "\3"; }
        };
        previousCpp_ = std::locale::global(std::locale(std::locale::classic(), new Comma));
        // Build a German C locale when the machine has none installed.
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
            static pluff::test::ScratchDir dir;
            std::string command = "localedef -i de_DE -f UTF-8 '" + (dir.path() / "de_DE.UTF-8").string() +
                                  "' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                setenv("LOCPATH", dir.path().c_str(), 1);
                std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
            }
        }
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        std::locale::global(previousCpp_);
    }
    bool cLocaleIsComma() const { return std::localeconv()->decimal_point[0] == ','; }

private:
    std::locale previousCpp_;
};

} // namespace pluff::test
