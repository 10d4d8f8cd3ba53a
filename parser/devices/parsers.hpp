// The model parsers. Each takes the framed message and fills the records of
// the clsCalvetor it is given; the answer is "Was OK" or a failure text.
#pragma once

#include <string>

namespace calvetor {

class clsCalvetor;

std::string ParseNV310Data(clsCalvetor& parser, const std::string& message);
std::string ParseNV610Data(clsCalvetor& parser, const std::string& message, bool isNV810);
std::string ParseFocimexData(clsCalvetor& parser, const std::string& message, bool isPro);
std::string ParseTQ410Data(clsCalvetor& parser, const std::string& message);
std::string ParseTQ415Data(clsCalvetor& parser, const std::string& message);
std::string ParseMX300Data(clsCalvetor& parser, const std::string& message);
std::string ParseCalvetor4Data(clsCalvetor& parser, const std::string& message);
std::string ParseCalvetor4HXData(clsCalvetor& parser, const std::string& message);
std::string ParseCBAK2Data(clsCalvetor& parser, const std::string& message);
std::string ParseUDexData(clsCalvetor& parser, const std::string& message);
std::string ParseWM610Data(clsCalvetor& parser, const std::string& message, bool isWM810);
std::string ParseRefraxData(clsCalvetor& parser, const std::string& message);
std::string ParseAutoPhorData(clsCalvetor& parser, const std::string& message, bool isOptavist500);
std::string ParsePhorQrxData(clsCalvetor& parser, const std::string& message);
std::string ParseVisiquantData(clsCalvetor& parser, const std::string& message);

} // namespace calvetor
