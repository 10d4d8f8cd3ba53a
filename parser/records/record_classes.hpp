// The nine record classes. Each enum lists the class's setters in slot order;
// parsers call set(clsLMData::SPSphere, rightOD, text) and the like.
#pragma once

#include "record.hpp"

namespace calvetor {

// Gives each record class a static classSchema(), defined in the schemas file, and a default
// constructor that hands that schema to Record, so all instances of one class share a single
// table.
#define CALVETOR_RECORD_CLASS(Class)                                                               \
    static const RecordSchema& classSchema();                                                      \
    Class() : Record(classSchema()) {}

class clsIOPData : public Record {
  public:
    // Enumerator values are slot indices: classSchema() lists the setters in this same order, so a
    // new setter must go in at the same position in both places, or every later slot would be
    // matched against the wrong table entry.
    enum Setter { IOP, IOPg, IOPcc, CH, CRF, WfScore };
    CALVETOR_RECORD_CLASS(clsIOPData)
};

class clsKMData : public Record {
  public:
    enum Setter { KM_mm_R1, KM_mm_R2, KM_D_R1, KM_D_R2, KM_FlatAXIS, KM_SteepAXIS, KM_CYL };
    CALVETOR_RECORD_CLASS(clsKMData)
};

class clsKMPeriphData : public Record {
  public:
    enum Setter {
        KMPeriph_RVert,
        KMPeriph_RHorz,
        KMPeriph_RSuperior,
        KMPeriph_RInferior,
        KMPeriph_RNasal,
        KMPeriph_RTemporal,
        KMPeriph_EccVert,
        KMPeriph_EccHorz
    };
    CALVETOR_RECORD_CLASS(clsKMPeriphData)
};

class clsARData : public Record {
  public:
    enum Setter { Axis, Cylinder, PupilDist, Sphere, VertexDist };
    CALVETOR_RECORD_CLASS(clsARData)
};

class clsLMData : public Record {
  public:
    // Holds separate SP and CL sphere, cylinder and axis setters; the schema marks all six as
    // raising HasData, while SphEquivalent is not marked.
    enum Setter {
        LensType,
        PupilDist,
        SphEquivalent,
        SPSphere,
        SPCylinder,
        SPAxis,
        CLSphere,
        CLCylinder,
        CLAxis,
        Addition1,
        Addition2,
        UVTransmit,
        HPrism,
        HBase,
        VPrism,
        VBase
    };
    CALVETOR_RECORD_CLASS(clsLMData)
};

class clsAuPhData : public Record {
  public:
    enum Setter {
        AccommRange,
        Addition,
        Axis,
        BlurPoint,
        Cylinder,
        HBase,
        HPrism,
        HBaseNear,
        HPrismNear,
        PupilDist,
        PupilDistEye,
        Sphere,
        VBase,
        VBaseNear,
        VertexDist,
        VisAcuityCC,
        VisAcuityCCEye,
        VisAcuitySC,
        VisAcuitySCEye,
        VPrism,
        VPrismNear
    };
    // HasNearPrsData below reads secondFlag(); in classSchema() only HPrismNear and VPrismNear
    // carry RaisesFlag::Second, and the schema names the flag HasNearPrsData.
    CALVETOR_RECORD_CLASS(clsAuPhData)
    bool HasNearPrsData() const { return secondFlag(); }
};

class clsPachyData : public Record {
  public:
    enum Setter { CorThick, IOPcorr };
    CALVETOR_RECORD_CLASS(clsPachyData)
};

class clsQrxData : public Record {
  public:
    enum Setter {
        AccommRange,
        Addition,
        Axis,
        Cylinder,
        // Named with a Setter suffix because the class also declares member functions called
        // HasSubjData, and an enumerator in the same class scope cannot share that name.
        HasSubjDataSetter,
        HBase,
        HPrism,
        PupilDist,
        PupilDistEye,
        Sphere,
        VBase,
        VertexDist,
        VisAcuityCC,
        VisAcuityCCEye,
        VisAcuitySC,
        VisAcuitySCEye,
        VisAcuityNCC,
        VisAcuityNCCEye,
        VisAcuityNSC,
        VisAcuityNSCEye,
        VPrism
    };
    CALVETOR_RECORD_CLASS(clsQrxData)
    bool HasSubjData() const { return secondFlag(); }
    void HasSubjData(bool value) { setFlag(HasSubjDataSetter, value); }
};

class clsBinocData : public Record {
  public:
    enum Setter {
        ConvergBlur,
        ConvergBreak,
        ConvergRec,
        DivergBlur,
        DivergBreak,
        DivergRec,
        FusedXCyl,
        InfraLeftBreak,
        InfraLeftRec,
        InfraRightBreak,
        InfraRightRec,
        NearNRA,
        NearPRA,
        PhoriaHorzPrs,
        PhoriaHorzPrsBase,
        PhoriaVertPrs,
        PhoriaVertPrsBase,
        SupraLeftBreak,
        SupraLeftRec,
        SupraRightBreak,
        SupraRightRec
    };
    CALVETOR_RECORD_CLASS(clsBinocData)
};

#undef CALVETOR_RECORD_CLASS

} // namespace calvetor
