// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "cli/AddressScan.h"

#include "cli/FleetRunner.h"
#include "cli/Interrupt.h"
#include "core/discovery/DeviceDiscover.h"
#include "core/net/HttpClient.h"

void CAddressScan::Run(DeviceDiscover& discover, const std::vector<std::string>& addresses,
                       const Found& found)
{
    // Queues one job per address on kParallel workers. Each job holds references to discover,
    // addresses and found, which stay valid because Wait blocks until the jobs end.
    CFleetRunner runner(kParallel);
    for (size_t index = 0; index < addresses.size(); ++index) {
        runner.Add([&discover, &addresses, &found, index] {
            // After a signal, jobs that have not started yet return at once.
            if (CliInterrupt::Requested()) {
                return;
            }
            DeviceInfo record;
            // An address that does not answer within kConnectTimeout, or answers without a serial,
            // is not reported.
            if (!discover.FetchDeviceInfo(addresses[index], record, kConnectTimeout) ||
                record.sn.empty()) {
                return;
            }
            record.ip = addresses[index];
            record.connectionType = CONNECTION_NETWORK;
            // The page has no name; the display announces it to this address.
            discover.AskName(record.ip, record.name);
            found(index, record);
        });
    }
    runner.Wait();
}

bool CAddressScan::Connects(const std::string& address)
{
    // The timeout is passed as its count of milliseconds, 1000.
    return CHttpClient::Connects("http://" + address + "/",
                                 static_cast<int>(kConnectTimeout.count()));
}
