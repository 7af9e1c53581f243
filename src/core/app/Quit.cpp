// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "core/app/Quit.h"

#include "core/app/Log.h"
#include "core/app/TaskPool.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/net/DeviceRefresh.h"
#include "core/net/HttpClient.h"
#include "core/net/RequestQueue.h"

void FinishDisplayWork(DeviceDiscover& discovery, std::chrono::milliseconds drain)
{
    DropQueuedRefreshes();
    DeviceRequestQueue& queue = DeviceRequestQueue::Instance();
    // The deadline is taken once, from this call: with the default drain, Finish may wait until
    // 1500 ms from now and no longer.
    if (!queue.Finish(std::chrono::steady_clock::now() + drain)) {
        LOG_INFO << "display requests still under way at exit were given up";
    }
    // Exchanges are cancelled before the queue and the pool shut down, so that their joins do not
    // wait on a display that no longer answers.
    CHttpClient::CancelAll();
    discovery.Stop();
    queue.Shutdown();
    TaskPool::Instance().Shutdown();
}
