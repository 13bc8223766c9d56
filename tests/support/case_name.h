// Name generator of the parameterised tests: a row of a case table is named
// by its `name` field, every character outside [A-Za-z0-9] as '_', so the
// test's name reads as the case and is the same in every build.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& p)
{
    std::string n = p.param.name;
    for (char& ch : n)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')))
            ch = '_';
    return n;
}
