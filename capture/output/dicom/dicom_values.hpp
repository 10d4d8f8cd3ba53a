// The record texts as DICOM values: numbers of the measurement attributes,
// prism bases, decimal acuity, and text bounded and stripped of what would
// change the structure of an attribute (the value delimiter, control
// characters).
#pragma once

#include "calvetor/local_time.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace calvetor::capture::dicom {

// A record's number: "+1.25", "-.5", "12"; "Plano" is 0. Empty, "Sphere" or
// anything else that is not wholly a number gives none.
std::optional<double> MeasuredValue(const std::string& text);

// A cylinder power: none for "Sphere", empty or zero (no cylinder to record).
std::optional<double> CylinderPower(const std::string& text);

// The prism base of a record ("I", "O", "U", "D", or the word) as the
// enumerated value IN, OUT, UP or DOWN; none when unknown.
std::optional<std::string> PrismBase(const std::string& text);

// Visual acuity as a decimal: "0.80" stays, a Snellen fraction "20/25" or
// "6/7.5" becomes its row of the standard's conversion table (0.8) or, off
// the table's rows, its ratio; a lone number of 10 or more is the
// denominator of a 20-foot fraction ("40": 20/40). None for what is no
// acuity (empty, zero, over 4).
std::optional<double> DecimalAcuity(const std::string& text);

// Text for an attribute of at most `maxLength` characters: control
// characters and the value delimiter "\" become blanks, the instrument's
// padding is trimmed.
std::string BoundedText(const std::string& text, std::size_t maxLength);

// A person name: as BoundedText, and "=" (which starts another
// representation) becomes a blank too.
std::string PersonName(const std::string& text);

// "MM/dd/yyyy" as a DICOM date "yyyyMMdd"; "HH:mm:ss" as a time "HHmmss".
// Empty when the text is not of that form.
std::string DicomDate(const std::string& recordDate);
std::string DicomTime(const std::string& recordTime);
// The date of `time` as a DICOM date.
std::string DicomDate(const LocalDateTime& time);

} // namespace calvetor::capture::dicom
