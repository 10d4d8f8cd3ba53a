/*
 * Finds elements of an input document by path and reads their numbers and texts. It also holds the
 * sphere, cylinder and axis rules that the command builders apply to each eye. A missing required
 * element raises the object error, and the path form names the parent and the path.
 */
#include "document_values.hpp"

#include "app/text.hpp"
#include "calvetor/runtime_error.hpp"
#include "emrinput/command_value.hpp"

#include <algorithm>

namespace calvetor::capture {
namespace {

constexpr const char* kObjectNotSet = "Object variable or With block variable not set";

// The value of a correction element, or 0 when its text begins with `zeroWord`.
double correctionValue(const XmlElement& eye, std::string_view path, std::string_view zeroWord) {
    const std::string text = RequiredElement(eye, path).text();
    // Only the first characters, as many as the zero word has, are compared with equalsNoCase, so
    // "PLANO" makes the sphere 0. Any other text goes to ReadLeadingNumber.
    if (equalsNoCase(std::string_view(text).substr(0, zeroWord.size()), zeroWord)) return 0;
    return ReadLeadingNumber(text);
}

} // namespace

XmlElement RequiredElement(const XmlElement& parent, std::string_view path) {
    std::optional<XmlElement> element = parent.select(path);
    if (!element)
        throw RuntimeError(errors::kObjectNotSet, std::string(kObjectNotSet) + " (element " +
                                                      parent.nodeName() + "/" + std::string(path) +
                                                      " is missing)");
    return *element;
}

const XmlElement& RequiredElement(const std::optional<XmlElement>& element) {
    if (!element) throw RuntimeError(errors::kObjectNotSet, kObjectNotSet);
    return *element;
}

double RequiredNumber(const XmlElement& parent, std::string_view path) {
    return ReadLeadingNumber(RequiredElement(parent, path).text());
}

double OptionalNumber(const XmlElement& parent, std::string_view path) {
    return ReadLeadingNumber(OptionalText(parent, path));
}

std::string OptionalText(const XmlElement& parent, std::string_view path) {
    const std::optional<XmlElement> element = parent.select(path);
    return element ? element->text() : std::string();
}

double SphereOf(const XmlElement& eye) {
    return correctionValue(eye, "Correction_Data/Sphere", "Plan");
}

double CylinderOf(const XmlElement& eye) {
    return correctionValue(eye, "Correction_Data/Cylinder", "Sph");
}

double AxisOf(const XmlElement& eye) {
    const double axis = RequiredNumber(eye, "Correction_Data/Axis");
    // Only an exact 180 is mapped, so 179.6 is kept and rounds later when formatted.
    return axis == 180 ? 0 : axis;
}

std::string FormatAxisValue(double axis, std::int16_t width) {
    const std::string text = FormatCommandValue(axis, width, 0, false);
    if (!text.empty()) return text;
    // FormatCommandValue writes a non-negative value that rounds to 0 as an empty text. The
    // fallback pads a single "0" instead, so width 6 gives five blanks and "0".
    return std::string(static_cast<std::size_t>(std::max<int>(width - 1, 0)), ' ') + "0";
}

std::string CommandText(std::string_view text) {
    std::string result(text);
    std::replace_if(
        result.begin(), result.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }, ' ');
    return result;
}

} // namespace calvetor::capture
