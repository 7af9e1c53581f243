#include "gui/main/WebAddresses.h"

#include "core/app/Constants.h"

#include <cstdlib>

namespace {

QString Setting(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    QString address = QString::fromUtf8(value != nullptr && value[0] != '\0' ? value : fallback);
    while (address.endsWith('/')) {
        address.chop(1);
    }
    return address;
}

} // namespace

QString CWebAddresses::Site()
{
    return Setting("LUMADESK_SITE_URL", "http://www.korvane.com");
}

QString CWebAddresses::UpdateService()
{
    return Setting("LUMADESK_UPDATE_URL", "http://update.korvane.com");
}

QString CWebAddresses::Manual()
{
    return Site() + QStringLiteral("/manual/%1/").arg(APP_VERSION);
}

QString CWebAddresses::Download()
{
    return Site() + "/download/";
}

QString CWebAddresses::UpdateCheck()
{
    return UpdateService() + "/checkupdate?ver=" + APP_VERSION;
}
