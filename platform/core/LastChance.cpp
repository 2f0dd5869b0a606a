// The text of the last-chance report, for an exception that escapes the program.
#include "LastChance.h"

#include <cxxabi.h>

String LastChanceText(const String &className, const String &module, const void *address, const String &message)
{
    const String hexAddress =
        QStringLiteral("%1").arg(reinterpret_cast<quintptr>(address), 16, 16, QLatin1Char('0')).toUpper();
    String text = QStringLiteral("Exception %1 in module %2 at %3.\n").arg(className, module, hexAddress);
    text += message;
    if (!message.isEmpty() && !message.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

String LastChanceReport(std::exception_ptr exception, const String &module)
{
    String className = QStringLiteral("Exception");
    String message;
    const void *address = nullptr;
    try {
        std::rethrow_exception(std::move(exception));
    } catch (const Exception &e) {
        className = e.ClassName();
        message = e.Message();
        address = e.Address();
    } catch (const std::exception &e) {
        className = TypeName(typeid(e));
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        // Only the type is left of a value that is no class of exceptions, a thrown int say.
        if (const std::type_info *type = abi::__cxa_current_exception_type())
            className = TypeName(*type);
    }
    return LastChanceText(className, module, address, message);
}
