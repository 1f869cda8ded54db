#pragma once

namespace koral {

// The sRGB colour profile (ICC version 2) the PDF files name as their output intent.
extern const unsigned char SrgbProfile[];
extern const int SrgbProfileSize;

} // namespace koral
