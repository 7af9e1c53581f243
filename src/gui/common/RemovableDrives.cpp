// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "gui/common/RemovableDrives.h"

#include "core/util/GlobalUtils.h"

#include <utility>

namespace {

CRemovableDrives::Source& TestSource()
{
    // Empty until SetSource gives it a function; every call in the process shares it.
    static CRemovableDrives::Source source;
    return source;
}

} // namespace

QStringList CRemovableDrives::List()
{
    // A test's source, when set, gives the whole answer and the system is not asked.
    if (TestSource()) {
        return TestSource()();
    }
    QStringList drives;
    // Only each drive's root goes into the list; its label is dropped.
    for (const auto& [root, label] : CGlobalUtils::GetRemovableDrives()) {
        drives << QString::fromStdString(root);
    }
    return drives;
}

void CRemovableDrives::SetSource(Source source)
{
    TestSource() = std::move(source);
}
