/*
 * Checks the model table against the lookups built on it. It covers id and display-name round
 * trips, which models take input documents, and whether the parser library knows each model's
 * equipment name. It also checks how a variant suffix is cut and how connection types map to and
 * from their names.
 */
#include "calvetor/calvetor_data.hpp"
#include "settings/connection_types.hpp"
#include "settings/model_table.hpp"

#include <gtest/gtest.h>

#include <set>

namespace calvetor::capture {
namespace {

TEST(ModelTable, LooksUpIdsAndDisplayNamesExactly) {
    EXPECT_EQ(kModelTable.size(), 21u);
    std::set<std::string_view> ids, names;
    for (const ModelInfo& model : kModelTable) {
        ids.insert(model.id);
        names.insert(model.displayName);
        // The round trip only holds if each display name belongs to one model, which the set sizes
        // below also check.
        EXPECT_EQ(DisplayToModelId(ModelIdToDisplay(model.id)), model.id);
    }
    EXPECT_EQ(ids.size(), 21u);
    EXPECT_EQ(names.size(), 21u);

    EXPECT_EQ(ModelIdToDisplay("Optavist500"), "Optavist 500+");
    EXPECT_EQ(DisplayToModelId("NV810(RS232)"), "NV-810(RS232)");
    EXPECT_EQ(ModelIdToDisplay("nv-310"), "???");
    EXPECT_EQ(DisplayToModelId("NV-310"), "???");
}

TEST(ModelTable, OnlyTheFourRefractorHeadsTakeInputDocuments) {
    std::set<std::string_view> inputCapable;
    for (const ModelInfo& model : kModelTable)
        if (IsInputCapableModel(model.id)) inputCapable.insert(model.id);
    EXPECT_EQ(inputCapable, (std::set<std::string_view>{"Visiquant", "Optavist500",
                                                        "AutoDioptrixMS", "DioptrixQrx"}));
    EXPECT_FALSE(IsInputCapableModel("visiquant"));
    EXPECT_FALSE(IsInputCapableModel(""));
}

// A model added to this table but not to the library's would give a channel
// whose every message fails.
TEST(ModelTable, EveryModelIsOneTheLibraryParses) {
    const auto library = data::Library::load(CALVETOR_BIN_DIR "/libCalvetorData.so");
    const auto parser = library->create("CalvetorData.clsCalvetor");
    ASSERT_TRUE(parser);
    for (const ModelInfo& model : kModelTable) {
        const std::string equipName = EquipNameOf(model.id);
        // The library answers an unknown equipment name with that name plus the invalid-device
        // text. Any other answer to the dummy message "x" means it knows the model.
        EXPECT_NE(parser->parse(equipName, "x"), equipName + "---Invalid device name");
    }
}

TEST(ModelTable, EquipNameCutsTheVariantSuffix) {
    const std::pair<const char*, const char*> cases[] = {
        {"NV-810(USB)", "NV-810"},
        {"WM-810 (RS232)", "WM-810"},
        {"NV-310", "NV-310"},
        {"(USB)", "(USB)"},
        {"", ""},
    };
    // Only a trailing parenthesised variant is cut, together with any blank before it. A name that
    // is nothing but the suffix stays whole.
    for (const auto& [deviceName, equipName] : cases)
        EXPECT_EQ(EquipNameOf(deviceName), equipName) << deviceName;
}

TEST(ConnectionTypes, NamesReadAndWrite) {
    EXPECT_EQ(ConnectionTypeName(kLocalFile), "Local File");
    EXPECT_EQ(ConnectionTypeName(kEcp), "ECP");
    // An unknown type number reads as Local File. Names match case-sensitively, so "ecp" also
    // falls back to Local File.
    EXPECT_EQ(ConnectionTypeName(7), "Local File");
    EXPECT_EQ(ConnectionTypeFromName("ECP"), kEcp);
    EXPECT_EQ(ConnectionTypeFromName("Local File"), kLocalFile);
    EXPECT_EQ(ConnectionTypeFromName("ecp"), kLocalFile);
}

} // namespace
} // namespace calvetor::capture
