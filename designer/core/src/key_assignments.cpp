/*
 * Resets every key element of the assignments: numbers to zero, delay flags off, and captions and
 * code strings to empty text.
 */
#include "designer/key_assignments.h"

namespace designer {

void KeyAssignments::clear() {
    FunctionType.fill(0);
    AutoRepeat.fill(0);
    TimeDelays.fill(false);
    Param.fill(0);
    for (std::string& s : Caption)
        s.clear();
    for (std::string& s : Codes)
        s.clear();
}

} // namespace designer
