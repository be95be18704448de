// What a line on standard error holds: whatever bytes the names in a report
// hold (a member of a hostile archive, a host path), no control character
// reaches the terminal, so no name moves the cursor, clears the screen or
// splits one report over two lines.
#pragma once

#include <string>
#include <string_view>

namespace paksniff {

// `text` with every control byte written as the four characters \xHH (two
// lower-case hex digits): each byte from 0x00 to 0x1F and 0x7F, and, when
// `utf8` (the bytes go out as they are, which a reader takes as UTF-8),
// both bytes of each C1 control in UTF-8 (U+0080 to U+009F, C2 80 to
// C2 9F). Every other byte stays as it is.
std::string withVisibleControls(std::string_view text, bool utf8);

}  // namespace paksniff
