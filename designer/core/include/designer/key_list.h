#pragma once

// The printed key list of a layout: one job per layer, listing every key of the page with the
// name of its function kind and its caption.

#include "designer/document.h"
#include "vcl/services.h"

#include <array>
#include <string>

namespace designer {

// The second column for a function type: its KeyTypeNames entry, or the number itself for a
// type outside the table (only a file written elsewhere holds one).
std::string KeyTypeName(int functionType);

// Prints the key lists of layer 0 and layer 1 of the keys `present` on the page, `copies` times:
// with `collate` each job's listing whole in turn, else each sheet its copies before the next.
void PrintKeyList(const Document& doc, const std::array<bool, KeyNumbers>& present,
                  const vcl::FontChoice& font, int copies, bool collate, vcl::Printer& printer);

} // namespace designer
