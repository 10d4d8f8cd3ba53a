// clsCalvetor's entry point: model check, empty input, header and records.
#include "core/calvetor.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

namespace calvetor {
namespace {

using EntryTest = testing::LibraryTest;

TEST_F(EntryTest, RejectsModelIdsNotInTheList) {
    clsCalvetor parser;
    for (const std::string model : {"nv-310", "", "NV-310 ", "NV310"})
        EXPECT_EQ(parser.ParseInputDataStream(model, "x"), model + "---Invalid device name");
}

} // namespace
} // namespace calvetor
