/*
 * Sorts code points into those shown as themselves and those that are not: ASCII by a plain range
 * test, values above 0x10FFFF by refusal, the rest by the general category Qt reports.
 */
#include "disk/record/printable.h"

#include <QChar>

namespace ondrel {

bool is_printable(char32_t code_point)
{
    if (code_point < 0x80)
        return code_point >= 0x20 && code_point < 0x7F;
    if (code_point > 0x10FFFF)
        return false;
    switch (QChar::category(static_cast<uint>(code_point))) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

}  // namespace ondrel
