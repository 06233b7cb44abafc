#pragma once

// Writers of layout files, shared by the designer and the manager: one key record, and the
// bytes a text stream writes for the file's text. What they write, the readers of
// text_reader.h give back as it was.

#include "tavlo/text_reader.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavlo {

// The longest caption a record can hold, as written. Our earlier readers dropped the closing
// quote of a caption of the reader's full length, and the numbers behind it with it, so captions
// stay one shorter and every file we write reads the same in those. (A code string may be one
// longer: it ends its line, so what those readers dropped after it was the line end.)
constexpr std::size_t MaxCaptionField = MaxQuotedField - 1;

// One record, `key,layer,type,"caption",repeat,param,delays,"codes"`, and its line feed. The
// caption and the code string are written as given: the caller escapes and limits them.
std::string LayoutRecordLine(int key, int layer, int functionType, std::string_view caption,
                             int autoRepeat, std::string_view param, int timeDelays,
                             std::string_view codes);

// The bytes a text stream writes for `text`: every line feed, one inside a field too, becomes
// CR LF, which TextReader reads back as the line feed it was; a CR before it stays.
std::string TextFileBytes(std::string_view text);

} // namespace tavlo
