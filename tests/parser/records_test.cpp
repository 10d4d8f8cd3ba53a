// The record classes: setter normalisation, flags, axis pairing and the
// one-row recordsets the output templates read.
#include "calvetor/runtime_error.hpp"
#include "records/record_classes.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

namespace calvetor {
namespace {

using Records = testing::LibraryTest;

// Reads a field from a freshly built recordset. If building fails (null) or the field is absent,
// it returns a marker naming the field, so the mismatch shows in the failure text and nothing is
// dereferenced through null.
std::string fieldValue(const Record& record, const std::string& name) {
    const auto recordset = record.recordset();
    const RecordsetField* field = recordset ? recordset->find(name) : nullptr;
    return field == nullptr ? "<no field " + name + ">" : field->value;
}

// An axis alone does not raise HasData. Sphere " 0.00" becomes "Plano", cylinder "0" becomes
// "Sphere", 1.25 gets a "+" sign, axis "7" is padded to "007", and a non-numeric axis "abc"
// becomes "180".
TEST_F(Records, AutorefractorNormalisesAndRaisesHasDataOnlyForSphereAndCylinder) {
    clsARData ar;
    ar.set(clsARData::Axis, rightOD, "7");
    EXPECT_FALSE(ar.HasData());
    ar.set(clsARData::Sphere, rightOD, " 0.00");
    ar.set(clsARData::Cylinder, leftOS, "0");
    ar.set(clsARData::Sphere, leftOS, "1.25");
    ar.set(clsARData::Axis, leftOS, "abc");
    EXPECT_TRUE(ar.HasData());
    EXPECT_EQ(fieldValue(ar, "AxisOD"), "007");
    EXPECT_EQ(fieldValue(ar, "SphereOD"), "Plano");
    EXPECT_EQ(fieldValue(ar, "CylinderOS"), "Sphere");
    EXPECT_EQ(fieldValue(ar, "SphereOS"), "+1.25");
    EXPECT_EQ(fieldValue(ar, "AxisOS"), "180");
}

// Surrounding spaces and a leading "+" are removed. Every zero form and the empty string store "".
// An addition never raises HasData, so each case builds a fresh record.
TEST_F(Records, AdditionDropsPlusSignsAndBlanksZero) {
    const std::pair<const char*, const char*> cases[] = {
        {"+2.00", "2.00"}, {"+0.00", ""}, {"", ""}, {" +1.75 ", "1.75"}, {"0", ""},
    };
    for (const auto& [given, stored] : cases) {
        clsLMData lm;
        lm.set(clsLMData::Addition1, rightOD, given);
        EXPECT_EQ(fieldValue(lm, "adddiopter1OD"), stored) << given;
        EXPECT_FALSE(lm.HasData());
    }
}

// Acuity "0" stores "" and a fraction is kept after trimming. Neither acuity nor near prism raises
// HasData, while near prism raises the separate HasNearPrsData.
TEST_F(Records, VisualAcuityBlanksZeroAndKeepsFractions) {
    clsAuPhData auph;
    auph.set(clsAuPhData::VisAcuitySCEye, leftOS, "0");
    auph.set(clsAuPhData::VisAcuitySCEye, rightOD, " 20/25 ");
    EXPECT_EQ(fieldValue(auph, "VisAcuityOS_SC"), "");
    EXPECT_EQ(fieldValue(auph, "VisAcuityOD_SC"), "20/25");
    EXPECT_FALSE(auph.HasData());
    EXPECT_FALSE(auph.HasNearPrsData());
    auph.set(clsAuPhData::HPrismNear, rightOD, "1.00");
    EXPECT_TRUE(auph.HasNearPrsData());
    EXPECT_FALSE(auph.HasData());
}

// A corrected pressure fills IOP only for the same eye and only while IOP is empty. When IOP was
// set first, 15 stays and 17 goes only to IOPCC_OD. CH alone does not raise HasData.
TEST_F(Records, CorrectedPressureFillsAnEmptyPressureOfTheSameEye) {
    clsIOPData fresh;
    fresh.set(clsIOPData::IOPcc, rightOD, "17");
    EXPECT_EQ(fieldValue(fresh, "IOP_OD"), "17");
    EXPECT_EQ(fieldValue(fresh, "IOP_OS"), "");

    clsIOPData measured;
    measured.set(clsIOPData::IOP, rightOD, "15");
    measured.set(clsIOPData::IOPcc, rightOD, "17");
    EXPECT_EQ(fieldValue(measured, "IOP_OD"), "15");
    EXPECT_EQ(fieldValue(measured, "IOPCC_OD"), "17");

    clsIOPData biomechanics;
    biomechanics.set(clsIOPData::CH, leftOS, "10.2");
    EXPECT_FALSE(biomechanics.HasData());
}

// Each case starts from flat 45 and then applies its setter. Setting either axis rewrites the
// other at 90 degrees: flat 175 gives steep 085, flat 5 gives 095, flat 0 is stored as 180 with
// steep 090, steep 10 gives flat 100. "" clears both. A fractional axis keeps its text while its
// pair is rounded to even: 91.5 - 90 = 1.5 gives 002, and 90.5 - 90 = 0.5 gives 0, shown as 180.
// HasData stays true even when both are cleared.
TEST_F(Records, KeratometryAxesArePairedAtRightAngles) {
    struct AxisCase {
        clsKMData::Setter setter;
        const char* given;
        const char* flat;
        const char* steep;
    };
    const AxisCase cases[] = {
        {clsKMData::KM_FlatAXIS, "175", "175", "085"},
        {clsKMData::KM_FlatAXIS, "5", "005", "095"},
        {clsKMData::KM_FlatAXIS, "90", "090", "180"},
        {clsKMData::KM_FlatAXIS, "180", "180", "090"},
        {clsKMData::KM_FlatAXIS, "0", "180", "090"},
        {clsKMData::KM_FlatAXIS, "", "", ""},
        {clsKMData::KM_SteepAXIS, "10", "100", "010"},
        {clsKMData::KM_FlatAXIS, "90.5", "90.5", "180"},
        {clsKMData::KM_FlatAXIS, "91.5", "91.5", "002"},
    };
    for (const auto& c : cases) {
        clsKMData km;
        km.set(clsKMData::KM_FlatAXIS, rightOD, "45");
        km.set(c.setter, rightOD, c.given);
        EXPECT_EQ(fieldValue(km, "AXIS_Flat_OD"), c.flat) << c.given;
        EXPECT_EQ(fieldValue(km, "AXIS_Steep_OD"), c.steep) << c.given;
        EXPECT_TRUE(km.HasData());
    }
}

// The base letter is stored but does not raise HasData. The scalar NearNRA, set without an eye,
// does.
TEST_F(Records, BinocularBaseLettersDoNotCountAsData) {
    clsBinocData binoc;
    binoc.set(clsBinocData::PhoriaHorzPrsBase, VisionTest_Far, "I");
    EXPECT_FALSE(binoc.HasData());
    EXPECT_EQ(fieldValue(binoc, "FarPhorHorzB"), "I");
    binoc.set(clsBinocData::NearNRA, "+2.00");
    EXPECT_TRUE(binoc.HasData());
}

// HasSubjData changes only through its own setter; a data setter neither sets nor clears it, and
// clearing it leaves HasData true.
TEST_F(Records, SubjectiveFlagIsSetAndClearedOnlyByItsOwnSetter) {
    clsQrxData qrx;
    qrx.HasSubjData(true);
    qrx.set(clsQrxData::Sphere, rightOD, "-1.00");
    EXPECT_TRUE(qrx.HasSubjData());
    qrx.HasSubjData(false);
    EXPECT_FALSE(qrx.HasSubjData());
    EXPECT_TRUE(qrx.HasData());
}

// Only 0 and 1 name an eye. Each other index throws before anything is stored, so HasData stays
// false.
TEST_F(Records, AnIndexOtherThanTheTwoEyesIsASubscriptErrorAndStoresNothing) {
    clsLMData lm;
    for (long index : {2L, -1L, 7L}) {
        try {
            lm.set(clsLMData::SPSphere, index, "1.00");
            FAIL() << "index " << index << " accepted";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(error.number(), errors::kSubscriptOutOfRange);
        }
    }
    EXPECT_FALSE(lm.HasData());
}

// A field that names an eye its setter does not hold is a subscript error
// of the recordset, never a read beyond the record's values.
TEST_F(Records, AFieldReadByAnIndexOutsideItsSetterFailsTheRecordsetAndIsLogged) {
    // A one-setter schema whose ValueNext field differs from ValueOD only by the index 2. The
    // direct text(0, 2) call uses that same index.
    static const RecordSchema schema{"clsTestData",
                                     "TestDataRecordset",
                                     "",
                                     {{"Value", true, Normalise::None, RaisesFlag::HasData}},
                                     {{"ValueOD", 0, 0, 10}, {"ValueNext", 0, 2, 10}}};
    const Record record(schema);
    try {
        record.text(0, 2);
        FAIL() << "index 2 read";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.number(), errors::kSubscriptOutOfRange);
    }
    // Building the recordset catches the same error, returns null and logs it under the recordset
    // name, not the class name.
    EXPECT_EQ(record.recordset(), nullptr);
    EXPECT_NE(errorLog().find(" Error in: TestDataRecordset\r\n      Error Num=9  "),
              std::string::npos)
        << errorLog();
}

// LensType takes no eye and SPSphere needs one; the wrong form throws and stores nothing.
TEST_F(Records, AnEyeIndexOnAScalarSetterOrNoneOnAPerEyeSetterIsRefused) {
    clsLMData lm;
    EXPECT_THROW(lm.set(clsLMData::LensType, rightOD, "SF"), RuntimeError);
    EXPECT_THROW(lm.set(clsLMData::SPSphere, "1.00"), RuntimeError);
    EXPECT_FALSE(lm.HasData());
    EXPECT_EQ(fieldValue(lm, "LensType"), "");
}

// createRecord finds a record by class name. Each recordset has one row with every value empty,
// varchar fields in template order, size 1 for base-letter fields and 10 for all others. These
// sizes bound what a later set may store.
TEST_F(Records, FreshRecordsetsHoldOneEmptyRowInTemplateOrder) {
    struct Expected {
        std::shared_ptr<Record> record;
        std::size_t count;
        const char* first;
        const char* last;
    };
    const Expected cases[] = {
        {createRecord("clsIOPData"), 12, "IOP_OD", "CRF_OS"},
        {createRecord("clsKMData"), 14, "R1_mm_OD", "CYLINDER_OS"},
        {createRecord("clsKMPeriphData"), 16, "R_VERT_OD", "ECCEN_HORZ_OS"},
        {createRecord("clsARData"), 8, "PupilDist", "AxisOS"},
        {createRecord("clsLMData"), 30, "LensType", "horzbaseOS"},
        {createRecord("clsAuPhData"), 37, "SphereOD", "VisAcuity_CC"},
        {createRecord("clsPachyData"), 4, "CORTHICK_OD", "IOPCORR_OS"},
        {createRecord("clsQrxData"), 34, "SphereOD", "VisAcuity_NCC"},
        {createRecord("clsBinocData"), 39, "NearNRA", "NearSupLRec"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.record, nullptr);
        const auto recordset = c.record->recordset();
        ASSERT_NE(recordset, nullptr);
        const auto& fields = recordset->fields();
        ASSERT_EQ(fields.size(), c.count) << c.record->schema().className;
        EXPECT_EQ(fields.front().name, c.first);
        EXPECT_EQ(fields.back().name, c.last);
        for (const auto& field : fields) {
            EXPECT_EQ(field.value, "") << field.name;
            EXPECT_EQ(field.type, kVarCharType);
            const bool isBase = field.name.find("Base") != std::string::npos ||
                                field.name.find("base") != std::string::npos ||
                                field.name.ends_with("VertB") || field.name.ends_with("HorzB");
            EXPECT_EQ(field.definedSize, isBase ? 1 : 10) << field.name;
        }
        EXPECT_FALSE(c.record->HasData());
    }
}

// Each recordset is a copy taken at the call, so a later set does not change an earlier one.
TEST_F(Records, RecordsetsAreIndependentSnapshots) {
    clsPachyData pachy;
    pachy.set(clsPachyData::CorThick, rightOD, "545");
    const auto first = pachy.recordset();
    pachy.set(clsPachyData::CorThick, rightOD, "550");
    const auto second = pachy.recordset();
    EXPECT_EQ(first->find("CORTHICK_OD")->value, "545");
    EXPECT_EQ(second->find("CORTHICK_OD")->value, "550");
}

// Eleven characters exceed the field size of 10, so the recordset is null and the error is logged.
// "BU" fails the same way in a base field of size 1.
TEST_F(Records, AValueLongerThanItsFieldFailsTheRecordsetAndIsLogged) {
    clsIOPData iop;
    iop.set(clsIOPData::IOP, rightOD, "12345678901");
    EXPECT_EQ(iop.recordset(), nullptr);
    EXPECT_NE(errorLog().find(" Error in: IOPDataRecordset\r\n      Error Num=-2147217887  "),
              std::string::npos)
        << errorLog();

    clsLMData lm;
    lm.set(clsLMData::VBase, leftOS, "BU");
    EXPECT_EQ(lm.recordset(), nullptr);
}

} // namespace
} // namespace calvetor
