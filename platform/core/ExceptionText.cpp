// An exception's message as the error box shows it.
#include "ExceptionText.h"

String ExceptionBoxText(const String &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
