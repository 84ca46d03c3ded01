// The status marker that leads the converter's console lines (U+25A0 in
// UTF-8), written out here so that the tests state the texts they expect
// independently of the program's own constant.
#pragma once

#include <string>

namespace converter::test_text {

inline const std::string kMarker = "\xE2\x96\xA0";

}  // namespace converter::test_text
