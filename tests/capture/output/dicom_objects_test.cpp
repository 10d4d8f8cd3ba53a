// DICOM objects from recorded messages: every record kind that has a DICOM
// home becomes its object, valid under dciodvfy, with the worklist's patient;
// stored in one association to a real archive (Orthanc) and read back.
#include "output/dicom/archive_store.hpp"
#include "output/dicom/dicom_values.hpp"
#include "output/dicom/measurement_objects.hpp"
#include "output/dicom/message_records.hpp"
#include "output/dicom/object_files.hpp"
#include "output/dicom/worklist_query.hpp"
#include "settings/parser_library.hpp"
#include "support/dicom_test_servers.hpp"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace calvetor::capture::testing {
namespace {

using namespace dicom;

const std::string kCorpusFolder = CALVETOR_SOURCE_DIR "/tests/corpus/";
constexpr const char* kCallingAe = "CALVETOR1";

// MeasuredValue takes a signed decimal, with or without a digit before the point and with spaces
// around it, and reads "Plano" as zero; a word, an empty text, a second point or a trailing unit
// gives no number. CylinderPower also gives none for "Sphere" and for a zero power. PrismBase
// reads "I", "o", "Up" and "D" regardless of case or length, and rejects other letters.
TEST(DicomValues, RecordTextsBecomeTheirNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    for (const Case& c : std::vector<Case>{{"+1.25", 1.25},
                                           {"-.5", -0.5},
                                           {"Plano", 0.0},
                                           {" 12 ", 12.0},
                                           {"Sphere", std::nullopt},
                                           {"", std::nullopt},
                                           {"1.2.3", std::nullopt},
                                           {"12mm", std::nullopt}}) {
        // Streaming the text names the failing case in the output.
        EXPECT_EQ(MeasuredValue(c.text), c.value) << c.text;
    }
    EXPECT_EQ(CylinderPower("Sphere"), std::nullopt);
    EXPECT_EQ(CylinderPower("0.00"), std::nullopt);
    EXPECT_EQ(CylinderPower("-0.50"), -0.5);
    EXPECT_EQ(PrismBase("I"), "IN");
    EXPECT_EQ(PrismBase("o"), "OUT");
    EXPECT_EQ(PrismBase("Up"), "UP");
    EXPECT_EQ(PrismBase("D"), "DOWN");
    EXPECT_EQ(PrismBase("X"), std::nullopt);
}

// Fractions map to decimals on the acuity table's rows rather than to the raw quotient: 20/30
// would be 0.667 but expects 0.63, and 6/7.5 lands on the same 0.8 as 20/25. A lone 0.50 is read
// as a decimal, while 40.00 is read as the denominator of 20/40 and gives 0.5.
TEST(DicomValues, AcuityBecomesDecimalOnTheTablesRows) {
    struct Case {
        const char* text;
        std::optional<double> decimal;
    };
    for (const Case& c : std::vector<Case>{{"20/25", 0.8},
                                           {"20/20", 1.0},
                                           {"20/30", 0.63},
                                           {"20/15", 1.25},
                                           {"6/7.5", 0.8},
                                           {"20/200", 0.1},
                                           {"0.50", 0.5},
                                           {"40.00", 0.5}, // the denominator alone
                                           {"20/0", std::nullopt},
                                           {"0", std::nullopt},
                                           {"", std::nullopt},
                                           {"9", std::nullopt}}) {
        EXPECT_EQ(DecimalAcuity(c.text), c.decimal) << c.text;
    }
}

// BoundedText turns the value separator and each line break character into a space before cutting
// to the limit, so "A\B\r\nC" becomes "A B  C", with two spaces for CR and LF. PersonName does the
// same for '=' and the backslash. DicomDate needs two digits each for month and day and gives an
// empty text otherwise; DicomTime drops the colons.
TEST(DicomValues, TextFromOutsideCannotAddValuesOrRunPastItsAttribute) {
    EXPECT_EQ(BoundedText("A\\B\r\nC", 64), "A B  C");
    EXPECT_EQ(BoundedText(std::string(100, 'x'), 16), std::string(16, 'x'));
    EXPECT_EQ(PersonName("Doe^Jane=ideographic\\x"), "Doe^Jane ideographic x");
    EXPECT_EQ(DicomDate("07/04/2026"), "20260704");
    EXPECT_EQ(DicomDate("7/4/2026"), "");
    EXPECT_EQ(DicomTime("14:05:09"), "140509");
}

// ---- Objects from recorded messages

struct RecordedMessage {
    // Corpus subfolder that parse() reads the message from.
    const char* model;
    const char* file;
    // Compared as a whole vector, so both the count and the order of objects are checked.
    std::vector<std::string> modalities; // in the order they are built
};

// Parses corpus messages through the parser library and builds objects with fixed site and device
// values; folder_ receives every written object file.
class DicomObjects : public ::testing::Test {
  protected:
    // Reads the records from the parser object after the parse, whatever text the parse returned.
    MessageRecords parse(const std::string& model, const std::string& file) {
        data::Object parser = library_.create("CalvetorData.clsCalvetor");
        parser.parse(model, readFile(kCorpusFolder + model + "/" + file));
        LibraryParserObject object(parser);
        return ReadMessageRecords(object);
    }

    // Institution, station, an empty third value, the device's maker, model, serial and version,
    // then the patient.
    ObjectContext context(const Patient& patient) const {
        return {"Eye Clinic", "REFRACTION1", "", {"Calvetor", "NV-310", "SN42", "1.0"}, patient};
    }

    ParserLibrary library_;
    TempFolder folder_;
};

// Name, ID, birth date, sex, study instance UID and accession; the first worklist step below
// schedules these same values, and the archive test reads them back from stored files.
const Patient kPatient{"Doe^Jane", "P-1001", "19700101", "F", "1.2.826.0.1.3680043.10.9.1", "ACC7"};

// Keeps build order so the comparison with RecordedMessage::modalities also checks order.
std::vector<std::string> modalitiesOf(const std::vector<MeasurementObject>& objects) {
    std::vector<std::string> modalities;
    for (const MeasurementObject& object : objects)
        modalities.push_back(object.modality);
    return modalities;
}

// DioptrixQrx yields 13 objects with AR and VA repeated, so objects follow records one by one
// rather than one per kind.
const std::vector<RecordedMessage> kRecordedMessages{
    {"NV-310", "both-eyes.msg", {"LEN"}},
    {"WM-810", "both-eyes.msg", {"AR", "KER"}},
    {"Visiquant", "all-blocks.msg", {"LEN", "AR", "KER", "SRF", "VA", "VA"}},
    {"DioptrixQrx",
     "all-blocks.msg",
     {"LEN", "AR", "KER", "AR", "VA", "VA", "VA", "VA", "SRF", "VA", "VA", "VA", "VA"}},
    {"TQ-410", "bracket-both-eyes.msg", {"SR"}},
    {"uDex", "five-and-six-tokens.msg", {"SR"}},
};

// Every file written for every message must give an empty error list from the validator; without
// it the test skips rather than passes.
TEST_F(DicomObjects, EveryRecordKindBecomesItsValidObject) {
    const auto dciodvfy = installedProgram("dciodvfy");
    if (!dciodvfy) GTEST_SKIP() << "dciodvfy (dicom3tools) is not installed";
    for (const RecordedMessage& message : kRecordedMessages) {
        SCOPED_TRACE(std::string(message.model) + "/" + message.file);
        const std::vector<MeasurementObject> objects =
            BuildMeasurementObjects(parse(message.model, message.file), context(kPatient));
        EXPECT_EQ(modalitiesOf(objects), message.modalities);
        // Files from all messages go into the same folder_.
        for (const std::string& path : WriteObjectFiles(objects, folder_.path()))
            EXPECT_EQ(validatorErrors(*dciodvfy, path), std::vector<std::string>()) << path;
    }
}

// Without this case an empty error list could also mean the validator was never really run;
// removing a required attribute must produce errors.
TEST_F(DicomObjects, TheValidatorCatchesAnObjectWithoutItsSpherePower) {
    const auto dciodvfy = installedProgram("dciodvfy");
    if (!dciodvfy) GTEST_SKIP() << "dciodvfy (dicom3tools) is not installed";
    std::vector<MeasurementObject> objects =
        BuildMeasurementObjects(parse("NV-310", "both-eyes.msg"), context(kPatient));
    ASSERT_EQ(objects.size(), 1u);
    DcmItem* right = nullptr;
    ASSERT_TRUE(
        objects[0].file->getDataset()->findAndGetSequenceItem(DCM_RightLensSequence, right).good());
    // Deletes from the in-memory dataset before writing, so the file on disk lacks the attribute.
    ASSERT_TRUE(right->findAndDeleteElement(DCM_SpherePower).good());
    const std::string path = WriteObjectFiles(objects, folder_.path()).front();
    EXPECT_FALSE(validatorErrors(*dciodvfy, path).empty());
}

// A missing attribute leaves NaN, which never compares equal, so an absent value fails the
// EXPECT_EQ that uses it instead of passing as zero.
double number(DcmItem& item, const DcmTagKey& tag) {
    Float64 value = NAN;
    item.findAndGetFloat64(tag, value);
    return value;
}

// Throws when the sequence or its item is absent, so a missing item fails the test with the
// sequence's tag rather than dereferencing null.
DcmItem& itemOf(DcmItem& item, const DcmTagKey& sequence, int index = 0) {
    DcmItem* found = nullptr;
    if (item.findAndGetSequenceItem(sequence, found, index).bad() || found == nullptr)
        throw std::runtime_error("no item " + std::to_string(index) + " in " +
                                 sequence.toString().c_str());
    return *found;
}

// Gives an empty text when the attribute is absent.
std::string text(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    item.findAndGetOFString(tag, value);
    return value.c_str();
}

// ---- The archive and the worklist

class DicomArchive : public DicomObjects {
  protected:
    // Skipping in SetUp skips the test body too, so each archive test can dereference orthanc_
    // freely.
    void SetUp() override {
        orthanc_ = installedProgram("Orthanc");
        if (!orthanc_) GTEST_SKIP() << "Orthanc is not installed";
    }
    // The called node is the archive's title on the loopback address at the port the running
    // archive reports.
    StoreRequest requestFor(const OrthancArchive& archive, const std::vector<std::string>& files) {
        return {kCallingAe,
                {OrthancArchive::kAeTitle, "127.0.0.1",
                 static_cast<std::uint16_t>(archive.dicomPort())},
                files,
                30};
    }
    std::optional<std::string> orthanc_;
};

// One StoreObjectFiles call carries all six objects; the archive must then hold exactly as many
// instances, each with the worklist patient.
TEST_F(DicomArchive, AMessagesObjectsAreStoredInOneAssociationAndReadBackWithTheirValues) {
    OrthancArchive archive(*orthanc_, kCallingAe);
    const auto objects =
        BuildMeasurementObjects(parse("Visiquant", "all-blocks.msg"), context(kPatient));
    const StoreOutcome outcome =
        StoreObjectFiles(requestFor(archive, WriteObjectFiles(objects, folder_.path())));
    ASSERT_EQ(outcome.kind, StoreOutcome::Kind::Stored) << outcome.text;

    const std::vector<std::string> stored = archive.instances();
    ASSERT_EQ(stored.size(), objects.size());
    std::map<std::string, DcmFileFormat> byModality;
    for (const std::string& id : stored) {
        // Matches the exact key and value spacing of the archive's simplified tag text.
        EXPECT_NE(archive.simplifiedTags(id).find("\"PatientID\" : \"P-1001\""), std::string::npos);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(archive.instanceFile(id).c_str()).good());
        DcmDataset& dataset = *file.getDataset();
        EXPECT_EQ(text(dataset, DCM_PatientName), "Doe^Jane");
        EXPECT_EQ(text(dataset, DCM_AccessionNumber), "ACC7");
        EXPECT_EQ(text(dataset, DCM_StudyInstanceUID), kPatient.studyInstanceUid);
        // Later files overwrite earlier ones, so the two VA objects collapse to one; only LEN, KER
        // and SRF are examined below.
        byModality[text(dataset, DCM_Modality)] = file;
    }
    // The lensmeter: right -2.00 -0.75 x 015, add 2.50 and 1.25, 2.00 up;
    // left "Plano" and "Sphere" with 1.00 in.
    DcmDataset& lens = *byModality["LEN"].getDataset();
    DcmItem& right = itemOf(lens, DCM_RightLensSequence);
    // Exact comparison holds because the stored Float64 and the literal are both the nearest
    // double to the same decimal text.
    EXPECT_EQ(number(right, DCM_SpherePower), -2.0);
    EXPECT_EQ(number(itemOf(right, DCM_CylinderSequence), DCM_CylinderPower), -0.75);
    // CylinderAxis is read as Float32, so it is compared with a float literal.
    Float32 axis = 0;
    itemOf(right, DCM_CylinderSequence).findAndGetFloat32(DCM_CylinderAxis, axis);
    EXPECT_EQ(axis, 15.0F);
    EXPECT_EQ(number(itemOf(right, DCM_AddNearSequence), DCM_AddPower), 2.5);
    EXPECT_EQ(number(itemOf(right, DCM_AddIntermediateSequence), DCM_AddPower), 1.25);
    EXPECT_EQ(number(itemOf(right, DCM_PrismSequence), DCM_VerticalPrismPower), 2.0);
    EXPECT_EQ(text(itemOf(right, DCM_PrismSequence), DCM_VerticalPrismBase), "UP");
    DcmItem& left = itemOf(lens, DCM_LeftLensSequence);
    // "Plano" stores a zero sphere, and the "Sphere" cylinder leaves no cylinder sequence at all,
    // so looking it up must fail.
    EXPECT_EQ(number(left, DCM_SpherePower), 0.0);
    DcmElement* cylinder = nullptr;
    EXPECT_TRUE(left.findAndGetElement(DCM_CylinderSequence, cylinder).bad());
    EXPECT_EQ(number(itemOf(left, DCM_PrismSequence), DCM_HorizontalPrismPower), 1.0);
    EXPECT_EQ(text(itemOf(left, DCM_PrismSequence), DCM_HorizontalPrismBase), "IN");
    // The keratometer: flat 7.80 mm 43.27 D at 175, steep 7.65 mm 44.12 D at 85.
    DcmItem& cornea = itemOf(*byModality["KER"].getDataset(), DCM_KeratometryRightEyeSequence);
    EXPECT_EQ(number(itemOf(cornea, DCM_FlatKeratometricAxisSequence), DCM_RadiusOfCurvature), 7.8);
    EXPECT_EQ(number(itemOf(cornea, DCM_SteepKeratometricAxisSequence), DCM_KeratometricPower),
              44.12);
    EXPECT_EQ(number(itemOf(cornea, DCM_SteepKeratometricAxisSequence), DCM_KeratometricAxis),
              85.0);
    // The refractor head's final prescription and its acuity, 20/40 as 0.5.
    DcmDataset& subjective = *byModality["SRF"].getDataset();
    EXPECT_EQ(number(itemOf(subjective, DCM_SubjectiveRefractionRightEyeSequence), DCM_SpherePower),
              -1.25);
    // Pupillary distance sits on the dataset, not inside an eye's sequence.
    EXPECT_EQ(number(subjective, DCM_DistancePupillaryDistance), 64.0);
}

// The same files fail while the archive is stopped and are stored once it is started again; WM-810
// gives two objects, so exactly two instances show that the failed attempt left nothing behind.
TEST_F(DicomArchive, AnArchiveThatCannotBeReachedFailsForARetryWhichDelivers) {
    OrthancArchive archive(*orthanc_, kCallingAe);
    const auto files = WriteObjectFiles(
        BuildMeasurementObjects(parse("WM-810", "both-eyes.msg"), context(kPatient)),
        folder_.path());
    archive.stop();
    StoreOutcome outcome = StoreObjectFiles(requestFor(archive, files));
    EXPECT_EQ(outcome.kind, StoreOutcome::Kind::Failed);
    EXPECT_FALSE(outcome.text.empty());
    archive.start();
    outcome = StoreObjectFiles(requestFor(archive, files));
    EXPECT_EQ(outcome.kind, StoreOutcome::Kind::Stored) << outcome.text;
    EXPECT_EQ(archive.instances().size(), 2u);
}

TEST_F(DicomArchive, AnArchiveThatRejectsTheCallerFailsWithoutStoring) {
    // The archive accepts only another calling title, so the association with kCallingAe is
    // refused and nothing may be stored.
    OrthancArchive archive(*orthanc_, "SOMEONEELSE");
    const auto files = WriteObjectFiles(
        BuildMeasurementObjects(parse("NV-310", "both-eyes.msg"), context(kPatient)),
        folder_.path());
    const StoreOutcome outcome = StoreObjectFiles(requestFor(archive, files));
    EXPECT_EQ(outcome.kind, StoreOutcome::Kind::Failed);
    EXPECT_TRUE(archive.instances().empty());
}

// Three steps are scheduled: two for this station's calling title and a second step for the same
// patient under another title, so a query must filter by station as well as by patient ID and day.
TEST(DicomWorklist, TheScheduledPatientFillsPatientAndAccession) {
    const auto wlmscpfs = installedProgram("wlmscpfs");
    const auto dump2dcm = installedProgram("dump2dcm");
    if (!wlmscpfs || !dump2dcm) GTEST_SKIP() << "wlmscpfs or dump2dcm (dcmtk) is not installed";
    WorklistProvider provider(*wlmscpfs, *dump2dcm,
                              {{"Doe^Jane", "P-1001", "19700101", "F", "1.2.826.0.1.3680043.10.9.1",
                                "ACC7", kCallingAe, "20260704"},
                               {"Roe^Richard", "P-2002", "19800202", "M",
                                "1.2.826.0.1.3680043.10.9.2", "ACC8", kCallingAe, "20260704"},
                               {"Doe^Jane", "P-1001", "19700101", "F", "1.2.826.0.1.3680043.10.9.3",
                                "ACC9", "OTHER", "20260704"}});
    const Node node{WorklistProvider::kAeTitle, "127.0.0.1",
                    static_cast<std::uint16_t>(provider.port())};

    // Calling title, worklist node, patient ID, scheduled day and 30 as the last value.
    WorklistAnswer answer = FindScheduledPatients({kCallingAe, node, "P-1001", "20260704", 30});
    ASSERT_TRUE(answer.reached) << answer.failure;
    ASSERT_EQ(answer.patients.size(), 1u); // not the other station's step
    EXPECT_EQ(answer.patients[0].name, "Doe^Jane");
    EXPECT_EQ(answer.patients[0].birthDate, "19700101");
    EXPECT_EQ(answer.patients[0].sex, "F");
    EXPECT_EQ(answer.patients[0].studyInstanceUid, "1.2.826.0.1.3680043.10.9.1");
    EXPECT_EQ(answer.patients[0].accessionNumber, "ACC7");

    // An empty patient ID matches every patient, yet still returns only this station's two steps.
    answer = FindScheduledPatients({kCallingAe, node, "", "20260704", 30});
    EXPECT_EQ(answer.patients.size(), 2u);
    // A later day reaches the provider but finds nothing, which must stay distinct from an
    // unreachable provider.
    answer = FindScheduledPatients({kCallingAe, node, "P-1001", "20260705", 30});
    EXPECT_TRUE(answer.reached);
    EXPECT_TRUE(answer.patients.empty());
}

TEST(DicomWorklist, AProviderThatIsNotThereIsReportedNotAnswered) {
    // freePort gives a port with nothing listening, so the association cannot be opened.
    const Node nobody{"WORKLIST", "127.0.0.1", static_cast<std::uint16_t>(freePort())};
    const WorklistAnswer answer = FindScheduledPatients({kCallingAe, nobody, "P-1", "20260704", 5});
    EXPECT_FALSE(answer.reached);
    EXPECT_FALSE(answer.failure.empty());
}

} // namespace
} // namespace calvetor::capture::testing
