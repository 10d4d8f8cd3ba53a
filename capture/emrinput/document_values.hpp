// Reading the values of an input document: elements found by path below a
// parent, numbers by their leading number, and the refraction's own rules.
#pragma once

#include "emrinput/xml_document.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace calvetor::capture {

// The element at `path` ("Correction_Data/Sphere") below `parent`. A
// missing element is the platform's object error (RuntimeError 91).
XmlElement RequiredElement(const XmlElement& parent, std::string_view path);
// The element itself; the object error when there is none.
const XmlElement& RequiredElement(const std::optional<XmlElement>& element);
double RequiredNumber(const XmlElement& parent, std::string_view path);
// 0 when the element is missing.
double OptionalNumber(const XmlElement& parent, std::string_view path);
// "" when the element is missing.
std::string OptionalText(const XmlElement& parent, std::string_view path);

// Correction_Data/Sphere of an eye; a text beginning with "Plan" is 0.
double SphereOf(const XmlElement& eye);
// Correction_Data/Cylinder of an eye; a text beginning with "Sph" is 0.
double CylinderOf(const XmlElement& eye);
// Correction_Data/Axis of an eye; 180 is sent as 0.
double AxisOf(const XmlElement& eye);
// An axis right-aligned in `width` characters; 0 is written "0".
std::string FormatAxisValue(double axis, std::int16_t width);

// A text of the document copied into a command text: control characters
// (tabs, line breaks) become blanks so that the text cannot break the
// command's lines or framing.
std::string CommandText(std::string_view text);

} // namespace calvetor::capture
