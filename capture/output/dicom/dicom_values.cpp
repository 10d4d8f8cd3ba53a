#include "dicom_values.hpp"

#include "calvetor/single_byte_text.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace calvetor::capture::dicom {
namespace {

// The decimal rows of the standard's visual acuity conversion table; a
// Snellen fraction within a twentieth of a line (log units) takes its row.
constexpr std::array<double, 17> kAcuityRows{2.0,  1.6, 1.25, 1.0,   0.8, 0.63, 0.5,   0.4, 0.32,
                                             0.25, 0.2, 0.16, 0.125, 0.1, 0.08, 0.063, 0.05};
constexpr double kRowTolerance = 0.05;
constexpr double kMostAcuity = 4.0;
constexpr double kSmallestDenominator = 10.0;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A plain decimal number, optionally signed: the whole text, nothing else.
std::optional<double> plainNumber(const std::string& text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    bool digits = false;
    bool point = false;
    for (; at < text.size(); ++at) {
        if (isDigit(text[at])) {
            digits = true;
        } else if (text[at] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

// The digits of a "12/34/5678" or "12:34:56" text, in the order of the
// (start, length) pieces; empty when the text is not of that form.
std::string digitsOf(const std::string& text, char separator,
                     const std::array<std::size_t, 6>& pieces) {
    const std::string value = trim(text);
    const std::size_t length = separator == '/' ? 10 : 8;
    if (value.size() != length || value[2] != separator || value[5] != separator) return "";
    std::string digits;
    for (std::size_t piece = 0; piece < pieces.size(); piece += 2)
        digits += value.substr(pieces[piece], pieces[piece + 1]);
    for (const char c : digits)
        if (!isDigit(c)) return "";
    return digits;
}

// A Snellen fraction as its row of the table, or its ratio off the rows.
std::optional<double> snellen(double distance, double letters) {
    if (distance <= 0.0 || letters <= 0.0) return std::nullopt;
    const double ratio = distance / letters;
    for (const double row : kAcuityRows)
        if (std::abs(std::log10(ratio) - std::log10(row)) < kRowTolerance) return row;
    return ratio;
}

} // namespace

std::optional<double> MeasuredValue(const std::string& text) {
    const std::string value = trim(text);
    if (equalsNoCase(value, "Plano")) return 0.0;
    return plainNumber(value);
}

std::optional<double> CylinderPower(const std::string& text) {
    const std::optional<double> power = MeasuredValue(text);
    if (!power || *power == 0.0) return std::nullopt;
    return power;
}

std::optional<std::string> PrismBase(const std::string& text) {
    const std::string base = upperCase(trim(text));
    if (base.empty()) return std::nullopt;
    switch (base.front()) {
    case 'I':
        return "IN";
    case 'O':
        return "OUT";
    case 'U':
        return "UP";
    case 'D':
        return "DOWN";
    default:
        return std::nullopt;
    }
}

std::optional<double> DecimalAcuity(const std::string& text) {
    const std::string value = trim(text);
    const std::size_t slash = value.find('/');
    std::optional<double> decimal;
    if (slash == std::string::npos) {
        decimal = plainNumber(value);
        // A lone denominator of a 20-foot chart ("40" for 20/40), as some
        // instruments send it: no decimal acuity reaches it.
        if (decimal && *decimal >= kSmallestDenominator) decimal = snellen(20.0, *decimal);
    } else {
        const std::optional<double> distance = plainNumber(value.substr(0, slash));
        const std::optional<double> letters = plainNumber(value.substr(slash + 1));
        if (distance && letters) decimal = snellen(*distance, *letters);
    }
    if (!decimal || *decimal <= 0.0 || *decimal > kMostAcuity) return std::nullopt;
    return decimal;
}

std::string BoundedText(const std::string& text, std::size_t maxLength) {
    std::string bounded = text;
    for (char& c : bounded)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f' || c == '\\') c = ' ';
    bounded = trim(bounded);
    if (bounded.size() > maxLength) bounded = trim(bounded.substr(0, maxLength));
    return bounded;
}

std::string PersonName(const std::string& text) {
    constexpr std::size_t kPersonNameLength = 64;
    std::string name = text;
    for (char& c : name)
        if (c == '=') c = ' ';
    return BoundedText(name, kPersonNameLength);
}

std::string DicomDate(const std::string& recordDate) {
    // MM/dd/yyyy: the year first, then month and day.
    return digitsOf(recordDate, '/', {6, 4, 0, 2, 3, 2});
}

std::string DicomDate(const LocalDateTime& time) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", time.year % 10000, time.month % 100,
                  time.day % 100);
    return date;
}

std::string DicomTime(const std::string& recordTime) {
    return digitsOf(recordTime, ':', {0, 2, 3, 2, 6, 2});
}

} // namespace calvetor::capture::dicom
