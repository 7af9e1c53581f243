// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "core/device/GroupItem.h"
#include "core/device/GroupStore.h"
#include "core/util/StoreLock.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QString;
class QWidget;

// What a call of the group store gave, as it comes back from the store's lane
// (CDeviceRequests::RunOnStore), with the lock's reason when it failed.
template <typename Result> struct GroupStoreOutcome
{
    Result result;
    std::string lockFailure;
};

// Runs a call of the group store on the store's lane and keeps its outcome.
template <typename Call> auto CallGroupStore(Call call)
{
    auto result = call();
    return GroupStoreOutcome<decltype(result)>{std::move(result), CStoreLock::WaitWatch::Failure()};
}

// A new group or cascade as the store took it, or why it did not.
struct GroupCreation
{
    CGroupStore::Update update = CGroupStore::Update::Failed;
    GroupItem record;
    std::string refusal;
};

// On the store's lane: makes the record there (a new cascade's name depends
// on what is stored) and stores it under the store's rules
// (CGroupSetup::Create, with `known` serials that may not be names).
GroupStoreOutcome<GroupCreation> CreateInGroupStore(const std::function<GroupItem()>& make,
                                                    const std::vector<std::string>& known);

// Tells the user that groups.json could not be written, so the change just
// made to a group or cascade is not kept: the lock's reason when another
// process held the store too long or the wait for it was cancelled, else
// that the folder could not be written.
void ShowGroupStoreError(QWidget* parent, const std::string& lockFailure = {});
// Tells the user why the store's rules refused a new or renamed group or
// cascade; `what` starts the sentence ("The group was not created").
void ShowGroupRefusal(QWidget* parent, const QString& what, const std::string& refusal);
